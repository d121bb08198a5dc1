// Leaving the match, the windows over it and the keyboard: all showing and input; what the
// match decides is reached only through the same taps a player makes with the mouse.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "match/dice_manager.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/pown_controller.hpp"
#include "menu/keyboard_controls.hpp"
#include "menu/small_scripts.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "platform/same_text.hpp"

namespace ludo {

void GameUIControllerScript::AskToLeave(bool thenQuit) {
    if (FinishWindowActive) {
        if (thenQuit) engine().Quit();
        return;
    }
    // A player who has finished has nothing left to lose: Leave shows his result.
    if (iFinished) {
        if (thenQuit)
            engine().Quit();
        else
            LeaveGame(false);
        return;
    }
    if (!LeaveConfirmWindow) {
        LeaveGame(false);
        if (thenQuit) engine().Quit();
        return;
    }
    quitAfterLeave_ = thenQuit;
    const int32_t bet = GameController::Instance().payoutCoins;
    if (LeaveConfirmText)
        LeaveConfirmText->text = bet > 0 ? "You give up the match and your bet of " + GroupedCoins(bet) +
                                               " coins is not returned."
                                         : "You give up the match.";
    if (Node* b = LeaveConfirmWindow->find("LeaveConfirmButton")) b->text = thenQuit ? "Leave and quit" : "Leave";
    LeaveConfirmWindow->SetActive(true);
    if (thenQuit) engine().askBeforeClosing = false;
}

void GameUIControllerScript::ConfirmLeave() {
    if (LeaveConfirmWindow) LeaveConfirmWindow->SetActive(false);
    const bool quit = quitAfterLeave_;
    quitAfterLeave_ = false;
    LeaveGame(false);
    if (quit) engine().Quit();
}

void GameUIControllerScript::StayInMatch() {
    quitAfterLeave_ = false;
    if (LeaveConfirmWindow) LeaveConfirmWindow->SetActive(false);
}

size_t GameUIControllerScript::pickableInto(std::array<PownController*, 16>& out) const {
    if (!GameController::Instance().isMyTurn) return 0;
    size_t n = 0;
    // Lit pawns are the ones a tap moves; in team play they may be the partner's.
    for (const auto& position : PlayersPawns)
        for (PownController* p : position)
            if (p && p->node().interactable && p->node().activeInHierarchy() && p->node().clickable()) out[n++] = p;
    return n;
}

std::vector<PownController*> GameUIControllerScript::pickablePawns() const {
    std::array<PownController*, 16> lit;
    const size_t n = pickableInto(lit);
    return std::vector<PownController*>(lit.begin(), lit.begin() + std::ptrdiff_t(n));
}

// pickablePawns().size(), for the banner of every frame, with no list made.
size_t GameUIControllerScript::pickableCount() const {
    std::array<PownController*, 16> lit;
    return pickableInto(lit);
}

size_t GameUIControllerScript::keyboardFrame() {
    // Closing the window mid-match asks first, once; a second close while asked quits.
    // (The script's own flag first: the window's node is read only when it could matter.)
    const bool asking = quitAfterLeave_ && LeaveConfirmWindow && LeaveConfirmWindow->activeSelf();
    engine().askBeforeClosing = !playerObjects.empty() && !iFinished && !FinishWindowActive && !asking;

    std::array<PownController*, 16> lit;
    const std::span<PownController* const> pawns(lit.data(), pickableInto(lit));
    if (pawnFocus_ >= int(pawns.size())) pawnFocus_ = -1;
    // Most frames nothing is lit and no number shows: the pawns' marks are left as they are.
    const bool keysWanted = !pawns.empty();
    if (keysWanted || pawnKeysShown_)
    for (size_t p = 0; p < 4; ++p)
        for (size_t k = 0; k < 4; ++k) {
            Node* key = pawnKeys[p][k];
            PownController* pawn = PlayersPawns[p][k];
            if (!key || !pawn) continue;
            auto it = std::find(pawns.begin(), pawns.end(), pawn);
            const bool pickable = it != pawns.end() && pawns.size() > 1;
            key->SetActive(pickable);
            if (pickable) key->text = std::to_string(int(it - pawns.begin()) + 1);
            const bool focused = pickable && int(it - pawns.begin()) == pawnFocus_;
            auto& tags = pawn->node().tags;
            if (focused)
                tags.emplace("focus", "1");
            else
                tags.eraseFocus();
        }
    pawnKeysShown_ = keysWanted;
    if (pawns.empty()) pawnFocus_ = -1;

    const bool myTurn = GameController::Instance().isMyTurn && !iFinished;
    const char* noteText = myTurn ? "It is your turn and your clock runs: close this to play."
                                  : "The match goes on while this window is open.";
    // Only this writes the notes: they change when the turn does, not every frame.
    if (noteText == notesShown_) return pawns.size();
    notesShown_ = noteText;
    for (Node* note : matchNotes)
        if (note) note->text = noteText;
    return pawns.size();
}

void GameUIControllerScript::showTurnNote(const std::string& text, float seconds) {
    note_ = text;
    noteLeft_ = seconds;
    turnBannerFrame(0);
}

void GameUIControllerScript::turnBannerFrame(float dt, size_t pickable) {
    if (!TurnBanner) return;
    // The note's time is counted from the frames' own lengths: it schedules nothing, so the
    // match's timed calls run exactly as they would without it.
    if (noteLeft_ > 0) noteLeft_ -= dt;
    GameController& gc = GameController::Instance();
    // The text is two pieces (a name and what follows it) compared where they lie: most frames
    // show what the last one did, and then nothing is built or written.
    // The banner's own sentences, with their lengths known here rather than counted each frame.
    static constexpr std::string_view kNone = "", kRoll = "Your turn: click your dice or press Space",
                                      kPick = "Pick a lit pawn: click it or press its number",
                                      kFinished = "You have finished: watch the others or leave",
                                      kYours = "Your turn";
    std::string_view text, tail;
    const std::string_view* fixed = &kNone;  // the sentence when it is one of the banner's own, else null
    bool mine = false;
    PlayerObject* me = seat(myIndex);
    if (FinishWindowActive || playerObjects.empty()) {
    } else if (gc.isMyTurn && me && me->dice && me->dice->node().interactable &&
               me->dice->node().activeInHierarchy()) {
        fixed = &kRoll;
        mine = true;
    } else if ((pickable == kCountPickable ? pickableCount() : pickable) > 1) {
        fixed = &kPick;
        mine = true;
    } else if (noteLeft_ > 0) {
        text = note_;
        fixed = nullptr;
        mine = true;
    } else if (iFinished) {
        fixed = &kFinished;
    } else if (PlayerObject* current = seat(currentPlayerIndex); current && AllPlayersReady) {
        mine = SameText(current->id, myId);
        if (mine) {
            fixed = &kYours;
        } else {
            text = current->name;
            tail = " is playing";
            fixed = nullptr;
        }
    }
    if (fixed) text = *fixed;
    std::string& shown = TurnBanner->text;
    // Only this writes the banner, so a fixed sentence written last frame, in the same place,
    // is still there; a name or a note may have changed where it lies and is compared.
    if (!fixed || fixed != bannerFixed_ || shown.data() != bannerData_ || shown.size() != text.size()) {
        const std::string_view was = shown;
        if (was.size() != text.size() + tail.size() || !SameText(was.substr(0, text.size()), text) ||
            !SameText(was.substr(text.size()), tail)) {
            shown.assign(text);
            shown.append(tail);
        }
        bannerFixed_ = fixed;
        bannerData_ = shown.data();
    }
    if (TurnBanner->activeSelf() == TurnBanner->text.empty()) TurnBanner->SetActive(!TurnBanner->text.empty());
    TurnBanner->textColor = mine ? Color{255, 235, 59, 255} : Color{207, 216, 220, 255};
}

bool GameUIControllerScript::keyboardKey(Key key) {
    const std::vector<PownController*> pawns = pickablePawns();
    auto pick = [&](int i) {
        if (i < 0 || i >= int(pawns.size())) return false;
        pawnFocus_ = -1;
        return pawns[size_t(i)]->node().click();
    };
    switch (key) {
        case Key::Space:
        case Key::Enter: {
            PlayerObject* me = seat(myIndex);
            if (me && me->dice && GameController::Instance().isMyTurn) {
                Node& dice = me->dice->node();
                if (dice.interactable && dice.activeInHierarchy() && dice.click()) return true;
            }
            if (!pawns.empty()) return pick(std::max(pawnFocus_, 0));
            return key == Key::Space;  // Space never presses a focused control of the match
        }
        case Key::Digit1:
        case Key::Digit2:
        case Key::Digit3:
        case Key::Digit4:
            pick(int(key) - int(Key::Digit1));
            return true;
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down: {
            if (pawns.empty()) return false;
            const int step = key == Key::Right || key == Key::Down ? 1 : -1;
            const int n = int(pawns.size());
            pawnFocus_ = pawnFocus_ < 0 ? (step > 0 ? 0 : n - 1) : ((pawnFocus_ + step) % n + n) % n;
            keyboardFrame();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ludo
