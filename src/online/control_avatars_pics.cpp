#include "online/control_avatars_pics.hpp"

#include <algorithm>

#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/engine.hpp"
#include "online/usable.hpp"
#include "platform/node.hpp"

namespace ludo {

namespace {
// Accepts null, so a scene may leave out nodes that are only shown or hidden.
void show(Node* n, bool shown) {
    if (n) n->SetActive(shown);
}
platform::RealtimeClient* realtimeOf(const Script& s) { return s.device().realtime; }
}  // namespace

bool ControlAvatarsPics::isRoomCreator() {
    const GameController& gc = GameController::Instance();
    // The match type alone is not enough: a guest in a private room has the same type, and only
    // JoinedByID tells him from the creator.
    return (gc.type == MyGameType::Private || gc.type == MyGameType::teamplay) && !gc.JoinedByID;
}

void ControlAvatarsPics::Awake() { GameController::Instance().controlAvatars = this; }

void ControlAvatarsPics::OnDestroy() {
    auto& gc = GameController::Instance();
    // A newer screen may already have registered itself, and its pointer must survive the end of
    // this one.
    if (gc.controlAvatars == this) gc.controlAvatars = nullptr;
}

void ControlAvatarsPics::OnApplicationPause(bool paused) {
    // Queued messages are pushed out now, since a paused app may not get another chance to send
    // them.
    if (auto* rt = realtimeOf(*this)) rt->sendOutgoingCommands();
    Log(paused ? "Application pause" : "Application resume");
}

void ControlAvatarsPics::setStatus(const std::string& text) {
    if (statusText) statusText->text = text;
}

void ControlAvatarsPics::placeSlots() {
    if (slotSpacing <= 0) return;
    const int used = GameController::Instance().requiredPlayers <= 2 ? 1 : 3;
    for (size_t i = 0; i < 3; ++i) {
        const float x = (float(i) - float(used - 1) / 2) * slotSpacing;
        for (Node* n : {i < OppoProgressBar.size() ? OppoProgressBar[i] : nullptr, OppoAvatar[i], InviteToJoinButtons[i]})
            if (n) n->position.x = x;
    }
}

void ControlAvatarsPics::reset() {
    GameController& gc = GameController::Instance();
    const bool creator = isRoomCreator();
    SetUsable(startButtonPrivate, false);
    // Only a private room is started by hand; a random one starts when its seats are full.
    show(startButtonPrivate, gc.type == MyGameType::Private);
    if (auto* rt = realtimeOf(*this)) {
        if (creator) {
            // The creator may leave the app to share the code and keep his room.
            rt->setBackgroundKeepAlive(StaticObjectStrings::realtimeDisconnectTimeoutLong);
            Log("Timeout infinity");
        } else {
            rt->setBackgroundKeepAlive(StaticObjectStrings::realtimeDisconnectTimeout);
            Log("Timeout 0.2s");
        }
    }
    gc.requiredPlayers = gc.type == MyGameType::TwoPlayer ? 2 : StaticObjectStrings::isFourPlayerModeEnabled ? 4 : 2;
    placeSlots();
    if (creator) {
        show(RoomIDObject, true);
        if (RoomIDText) RoomIDText->text = "Fetching...";
    } else {
        show(RoomIDObject, false);
        Log("private room id off");
    }
    show(CancelButton, false);
    for (Node* b : InviteToJoinButtons) show(b, creator);
    for (Node* a : OppoAvatar) show(a, false);
    if (!StaticObjectStrings::isFourPlayerModeEnabled) {
        show(OppoAvatar[1], false);
        show(OppoAvatar[2], false);
        show(InviteToJoinButtons[1], false);
        show(InviteToJoinButtons[2], false);
    }
    show(FailedToJoinRoomWindow, false);
    show(longTimeMessage, false);
    show(cantPlayNowOppo, false);
    show(cancelGameButton, true);
    const bool team = gc.type == MyGameType::teamplay;
    show(teammatchPlayersCanvas, team);
    show(matchPlayersCanvas, !team);
    show(sharedContent, true);
    for (Node* bar : OppoProgressBar) show(bar, true);
    if ((gc.type == MyGameType::Private && gc.requiredPlayers == 2) || (team && gc.requiredPlayers == 4))
        for (size_t i = 1; i < OppoProgressBar.size(); ++i) show(OppoProgressBar[i], false);
    // A two-seat match waits for one opponent: the other two places would only say "Waiting..."
    // for nobody.
    if (gc.requiredPlayers == 2)
        for (size_t i = 1; i < OppoProgressBar.size(); ++i) show(OppoProgressBar[i], false);
    setStatus(creator ? "Creating your private room..." : "Looking for players...");
    // A wait past this is worth a word; the game scene replaces the screen long before in a
    // random search, while a private room waits for friends as long as its creator likes.
    CancelInvoke("showLongTimeMessage");
    Invoke("showLongTimeMessage", kLongWaitSeconds, [this] { showLongTimeMessage(); });
}

void ControlAvatarsPics::setCancelButton() {
    const GameController& gc = GameController::Instance();
    const bool own = gc.type == MyGameType::Private || gc.type == MyGameType::teamplay;
    show(CancelButton, own);
    // One way out at a time: leaving the room is the way out of a room of one's own.
    if (own) show(cancelGameButton, false);
}

void ControlAvatarsPics::updateRoomID(const std::string& id) {
    // Stored even when the scene has no text node for the code, so other code can still read it
    // from GameController.
    GameController::Instance().privateRoomID = id;
    if (RoomIDText) RoomIDText->text = id;
    if (isRoomCreator()) setStatus("Share the code or invite friends; press Start when they are here");
}

void ControlAvatarsPics::PlayerJoined(int index, const std::string& id) {
    GameController& gc = GameController::Instance();
    Log("PLAYJOINED");
    gc.currentPlayersCount++;
    if (index < 0 || index > 2) return;
    // He left before his record arrived: the increment balances the decrement made then.
    if (std::find(gc.opponentsIDs.begin(), gc.opponentsIDs.end(), id) == gc.opponentsIDs.end()) return;
    engine().playSound(playerJoin);
    // Somebody has come, so neither a pending nor a visible notice about the long wait fits any
    // more.
    CancelInvoke("showLongTimeMessage");
    hideLongTimeMessage();
    show(InviteToJoinButtons[size_t(index)], false);
    show(OppoAvatar[size_t(index)], true);
    // Without a picture of his own the player gets whatever the slot's image already shows.
    if (Node* img = OppoAvatarImage[size_t(index)]; img && !gc.opponentsAvatars[size_t(index)].empty())
        img->picture = gc.opponentsAvatars[size_t(index)];
    // The label is found by the slot's number, so slot 1 needs a child named "OppoName1" under its
    // avatar node.
    if (Node* label = OppoAvatar[size_t(index)] ? OppoAvatar[size_t(index)]->find("OppoName" + std::to_string(index))
                                                : nullptr)
        label->text = gc.opponentsNames[size_t(index)];
    Log("Current players count: ", gc.currentPlayersCount);
    if (gc.type == MyGameType::Private)
        setStatus(std::to_string(gc.currentPlayersCount) + " players in the room: press Start, or wait for more");
    BackendGameManager* m = gc.backendManager;
    auto* rt = realtimeOf(*this);
    // Only the master client goes on to wait or start; otherwise each device in the room would do
    // so for the same join.
    const bool master = rt && rt->inRoom() && rt->isMasterClient();
    // The count already includes the player who just joined. With 4 required, a count of 3 makes
    // the manager wait again and a count of 4 starts the match.
    if (gc.currentPlayersCount < gc.requiredPlayers) {
        if (master && m) {
            m->WaitForNewPlayer();
            Log("INVOKE PLAYJOINED");
        }
    } else if (master && m) {
        m->StartGame();
    }
}

void ControlAvatarsPics::PlayerDisconnected(int index) {
    GameController& gc = GameController::Instance();
    if (index < 0 || index > 2) return;
    engine().playSound(playerLeft);
    gc.currentPlayersCount--;
    // The slot is emptied rather than erased, so the other opponents keep their indexes. Clearing
    // the id is also what lets PlayerJoined notice a player who left before his join was handled.
    gc.opponentsIDs[size_t(index)].clear();
    gc.opponentsNames[size_t(index)].clear();
    gc.opponentsAvatars[size_t(index)].clear();
    // Guests never had invite buttons, so the freed slot offers one to the creator alone.
    if (isRoomCreator()) show(InviteToJoinButtons[size_t(index)], true);
    show(OppoAvatar[size_t(index)], false);
    Log("Current players count: ", gc.currentPlayersCount);
}

void ControlAvatarsPics::ShowJoinFailed(const std::string& message) {
    Log("Join failed: ", message);
    // joinFailedText_ is empty until ShowCreateFailed has replaced the window's text; before that
    // the scene's own text is still in place and needs no restoring.
    if (failedText && !joinFailedText_.empty()) failedText->text = joinFailedText_;
    CancelInvoke("showLongTimeMessage");
    show(FailedToJoinRoomWindow, true);
}

void ControlAvatarsPics::ShowCreateFailed(const std::string& message) {
    if (failedText) {
        // Saved only the first time. On a second failure the window already holds the previous
        // message, which would otherwise be kept as the original text.
        if (joinFailedText_.empty()) joinFailedText_ = failedText->text;
        failedText->text = message;
    }
    CancelInvoke("showLongTimeMessage");
    setStatus(message);
    show(FailedToJoinRoomWindow, true);
}

void ControlAvatarsPics::CancelWaitingForPlayer() {
    if (auto* rt = realtimeOf(*this)) rt->leaveRoom();
    show(matchPlayersCanvas, false);
    show(teammatchPlayersCanvas, false);
    show(sharedContent, false);
}

void ControlAvatarsPics::StartGamePrivate() {
    // The seats are not counted here, so a private match can start before requiredPlayers is
    // reached.
    if (BackendGameManager* m = GameController::Instance().backendManager) m->StartGame();
}

void ControlAvatarsPics::cancelMatching() {
    // Hidden at once so that a second press cannot restart the three seconds.
    show(cancelGameButton, false);
    CancelInvoke("showLongTimeMessage");
    setStatus("Cancelling unless someone has just joined...");
    // Leaving waits three seconds, so a player whose join is already on its way can still turn up
    // and keep the match alive.
    Invoke("cancelGameInvoke", 3.0f, [this] {
        auto* rt = realtimeOf(*this);
        // The local player is one of the members and is taken off: two members mean one opponent,
        // and the match goes on. Outside a room the result is 0.
        const int others = rt && rt->inRoom() ? int(rt->room().members.size()) - 1 : 0;
        Log("Length: ", others);
        if (foundPlayer || others > 0) {
            setStatus("Someone joined: the match goes on");
            return;
        }
        if (rt) rt->leaveRoom();
        show(matchPlayersCanvas, false);
        show(teammatchPlayersCanvas, false);
        show(sharedContent, false);
        // The short background limit set by reset() for guests and random searches ends with the
        // search.
        if (rt) rt->setBackgroundKeepAlive(StaticObjectStrings::realtimeDisconnectTimeoutLong);
        Log("Timeout 2");
    });
}

void ControlAvatarsPics::ShareCode() {
    const std::string code = RoomIDText ? RoomIDText->text : std::string();
    const std::string text = StaticObjectStrings::SharePrivateLinkMessage + " " + code + "\n\n" +
                             StaticObjectStrings::SharePrivateLinkMessage2 + " " +
                             StaticObjectStrings::storePageLink + StaticObjectStrings::AndroidPackageName;
    // Kept whether or not a share sheet is set, so the last text can be read back.
    lastShared = text;
    if (shareSheet) shareSheet(text);
}

void ControlAvatarsPics::showLongTimeMessage() {
    // The timer may fire after an opponent was found or while the screen is hidden, and the notice
    // would be wrong in both cases.
    if (!foundPlayer && node().activeInHierarchy()) show(longTimeMessage, true);
}

void ControlAvatarsPics::hideLongTimeMessage() { show(longTimeMessage, false); }

void ControlAvatarsPics::hideMessageBubble() {
    if (messageBubble && messageBubble->hasClip("HideBubble")) messageBubble->play("HideBubble");
}

void ControlAvatarsPics::playerDisconnected() {
    // Without a name this drops every pending step of the script, including a cancel still
    // counting down. It has to come before the Invoke below, which it would otherwise remove too.
    CancelInvoke();
    show(rightCoins, false);
    show(leftcoins, false);
    show(cantPlayNowOppo, true);
    if (auto* rt = realtimeOf(*this)) rt->leaveRoom();
    // The room is left at once, but the screen stays five more seconds so the player can read why
    // the match will not happen.
    Invoke("cancelGame", 5.0f, [this] {
        show(cantPlayNowOppo, false);
        show(matchPlayersCanvas, false);
        show(teammatchPlayersCanvas, false);
        show(sharedContent, false);
        if (auto* rt = realtimeOf(*this)) rt->setBackgroundKeepAlive(StaticObjectStrings::realtimeDisconnectTimeoutLong);
        Log("Timeout 1");
    });
}

}  // namespace ludo
