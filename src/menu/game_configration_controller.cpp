/*
 * Runs the screen where a match is set up, writing the chosen mode and bet straight into the
 * shared GameController, from which startGame and the later match take them. Each showing resets
 * the bet and the mode in OnEnable, and OnDisable puts the widgets back without touching the
 * stored choice. The four toggles form one group whose handlers lead to ChangeGameMode. The coin
 * helpers here also serve the starts made from the menu's tables.
 */
#include "menu/game_configration_controller.hpp"

#include "account/facebook_controller.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "match/rules/turn_engine.hpp"
#include "menu/how_to_play.hpp"
#include "menu/set_player_data.hpp"
#include "menu/small_scripts.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/device.hpp"
#include "platform/node.hpp"

namespace ludo {

namespace {
constexpr int kLastBid = int(StaticObjectStrings::bidValues.size()) - 1;
const Color kToggleOn{0, 121, 107, 255};
const Color kToggleOff{69, 90, 100, 255};

// The index must lie between 0 and kLastBid. Prizes come from the same rules function for two and
// four seats, so the text follows any change to it.
std::string bidHint(int index) {
    const int32_t bet = StaticObjectStrings::bidValues[size_t(index)];
    const rules::Prizes two = rules::PrizesFor(2, bet), four = rules::PrizesFor(4, bet);
    return UnbrokenCoins(bet) + " coins, paid when the match starts. The winner gets " + UnbrokenCoins(two.first) +
           " in a two-player match, " + UnbrokenCoins(four.first) + " of four (2nd: " + UnbrokenCoins(four.second) + ").";
}
}  // namespace

std::string UnbrokenCoins(int32_t coins) {
    std::string out;
    // Each space becomes the two UTF-8 bytes of a no-break space, so "10 000" grows from six bytes
    // to seven.
    for (char c : GroupedCoins(coins)) out += c == ' ' ? std::string("\xC2\xA0") : std::string(1, c);
    return out;
}

bool CoinsSuffice(int32_t coins, int32_t bet) { return coins >= bet; }

std::string NotEnoughCoinsText(int32_t coins, int32_t bet) {
    return "This bet needs " + UnbrokenCoins(bet) + " coins and you have " + UnbrokenCoins(coins) +
           ". Choose a lower bet.";
}

void ShowNotEnoughCoins(int32_t coins, int32_t bet) {
    auto& gc = GameController::Instance();
    // The dialog is registered by the menu's Start and cleared when the menu is destroyed; with
    // none registered, nothing is shown.
    if (!gc.dialog) return;
    if (Node* t = gc.dialog->find("NotEnoughCoinsText")) t->text = NotEnoughCoinsText(coins, bet);
    gc.dialog->SetActive(true);
    gc.dialog->bringToFront();
}

// The state lives in the node's "on" tag. A missing node or a missing tag counts as off.
bool GameConfigrationController::toggleOn(int index) const {
    Node* t = Toggles[size_t(index)];
    return t && t->tags.count("on") && t->tags.at("on") == "1";
}

void GameConfigrationController::setToggle(int index, bool on) {
    // One group: switching one on switches the others off, each telling its handler.
    auto set = [this](int i, bool value) {
        Node* t = Toggles[size_t(i)];
        // A toggle already in the wanted state is left alone and its handler is not called, so
        // callers cannot count on setToggle to apply a mode again.
        if (!t || toggleOn(i) == value) return;
        t->tags["on"] = value ? "1" : "0";
        t->color = value ? kToggleOn : kToggleOff;
        if (toggleHandlers_[size_t(i)]) toggleHandlers_[size_t(i)](value);
    };
    // The others go off first, which makes the newly chosen toggle's handler the last to run.
    // Switching one off with on = false does not pick a replacement.
    if (on)
        for (int i = 0; i < 4; ++i)
            if (i != index) set(i, false);
    set(index, on);
}

void GameConfigrationController::OnEnable() {
    auto& gc = GameController::Instance();
    for (int i = 0; i < 4; ++i) {
        const MyGameMode m = modes[size_t(i)];
        toggleHandlers_[size_t(i)] = [this, m](bool value) { ChangeGameMode(value, m); };
    }
    currentBidIndex = 0;
    // Writes the lowest bet into payoutCoins as well, so a bet left from an earlier showing does
    // not carry over.
    UpdateBid(true);
    // Whatever was chosen before, each showing starts at Classic with the custom panel closed.
    setToggle(0, true);
    // Set directly because Classic is usually on already, and then setToggle returns without
    // calling the handler.
    gc.mode = MyGameMode::Classic;
    ChangeGameMode(true, MyGameMode::Classic);
    static const std::array<const char*, 4> titles{"Two Players", "Four Players", "Private Room", "Team Play"};
    const int type = int(gc.type);
    if (type >= 0 && type < 4 && TitleText) TitleText->text = titles[size_t(type)];
    if ((gc.type == MyGameType::Private || gc.type == MyGameType::teamplay) && privateRoomJoin)
        privateRoomJoin->SetActive(true);
}

void GameConfigrationController::OnDisable() {
    // Dropped first, so the toggle changes below alter only the looks and the chosen mode stays in
    // GameController for the match.
    toggleHandlers_ = {};
    if (privateRoomJoin) privateRoomJoin->SetActive(false);
    currentBidIndex = 0;
    // False keeps payoutCoins at the bet the player chose, while the label goes back to the first
    // one.
    UpdateBid(false);
    setToggle(0, true);
    for (int i = 1; i < 4; ++i) setToggle(i, false);
}

void GameConfigrationController::UpdateBid(bool changeBidInGM) {
    const size_t i = size_t(currentBidIndex);
    if (bidText) bidText->text = StaticObjectStrings::bidValuesStrings[i];
    if (bidDescription) bidDescription->text = bidHint(currentBidIndex);
    if (changeBidInGM) GameController::Instance().payoutCoins = StaticObjectStrings::bidValues[i];
    if (MinusButton) MinusButton->interactable = currentBidIndex != 0;
    if (PlusButton) PlusButton->interactable = currentBidIndex != kLastBid;
}

void GameConfigrationController::IncreaseBid() {
    if (currentBidIndex >= kLastBid) return;
    ++currentBidIndex;
    UpdateBid(true);
}

void GameConfigrationController::DecreaseBid() {
    if (currentBidIndex - 1 < 0) return;
    --currentBidIndex;
    UpdateBid(true);
}

void GameConfigrationController::ChangeGameMode(bool isActive, MyGameMode mode) {
    // Switching off reaches here too and is ignored; the toggle switched on does the work.
    if (!isActive) return;
    GameController::Instance().mode = mode;
    if (modeDescription) modeDescription->text = ModeSummary(mode);
    if (mode == MyGameMode::custom) {
        if (Rulespenal) Rulespenal->SetActive(true);
        if (Playbutton) Playbutton->SetActive(false);
    } else {
        // The custom rules mean nothing to another mode, and Play must not stay hidden for it.
        if (Rulespenal) Rulespenal->SetActive(false);
        if (Playbutton) Playbutton->SetActive(true);
    }
}

void GameConfigrationController::startGame() {
    auto& gc = GameController::Instance();
    const int32_t coins = gc.myPlayerData.GetCoins();
    // Checked before any room or matchmaking begins, so a refused start changes nothing but the
    // dialog.
    if (!CoinsSuffice(coins, gc.payoutCoins)) {
        ShowNotEnoughCoins(coins, gc.payoutCoins);
        return;
    }
    if (gc.type == MyGameType::Private) {
        // A player who joined by code already has a room, so only the other case asks the backend
        // to create one. Both then open the matchmaking panel.
        if (gc.JoinedByID) {
            Log("Joined by id!");
        } else {
            Log("Joined and created");
            if (gc.backendManager) gc.backendManager->CreatePrivateRoom();
        }
        if (gc.matchPlayerObject)
            if (auto* panel = gc.matchPlayerObject->getScript<SetPlayerData>()) panel->MatchPlayer();
        return;
    }
    if (gc.facebookManager) gc.facebookManager->startRandomGame();
}

// With the flag cleared, a private start takes the branch that creates a room.
void GameConfigrationController::setCreatedProvateRoom() { GameController::Instance().JoinedByID = false; }

void GameConfigrationController::HideThisScreen() { node().SetActive(false); }

}  // namespace ludo
