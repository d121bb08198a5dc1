#include "online/chat_service_script.hpp"

#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "match/room_messages.hpp"
#include "menu/set_player_data.hpp"
#include "menu/small_scripts.hpp"
#include "platform/device.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

namespace {
const std::string kAccepted = "accepted";
}

void ChatServiceScript::Awake() {
    if (!animator) animator = &node();
    GameController::Instance().invitationDialog = &node();
    listen();
}

void ChatServiceScript::OnDestroy() {
    // A client the device no longer holds may be gone already.
    if (listening_ && listening_ == device().realtime) listening_->removeListener(this);
    listening_ = nullptr;
    GameController& gc = GameController::Instance();
    // Another dialog may have put its own node here since Awake; that one must stay.
    if (gc.invitationDialog == &node()) gc.invitationDialog = nullptr;
}

void ChatServiceScript::listen() {
    platform::RealtimeClient* rt = device().realtime;
    // Returning for an unchanged client keeps the script from being added to it twice, since
    // listen() runs both in Awake and on every acceptance.
    if (rt == listening_) return;
    // The device gave up the client heard so far, which may be gone already: nothing to undo.
    listening_ = rt;
    if (rt) rt->addListener(this);
}

void ChatServiceScript::showInvitationDialog(int kind, const std::string& name, const std::string& id,
                                             const std::string& room, int) {
    if (engine().prefs().GetInt(StaticObjectStrings::PrivateRoomKey, 0) != 0) {
        Log("Invitations OFF");
        return;
    }
    GameController& gc = GameController::Instance();
    leftRoom = false;
    Joined = false;
    invitedBet = msg::ParseDecimal(id).value_or(gc.payoutCoins);
    if (payoutCoinsText) payoutCoinsText->text = GroupedCoins(invitedBet);
    if (rejectButton) rejectButton->SetActive(true);
    if (acceptButton) acceptButton->SetActive(true);
    if (okButton) okButton->SetActive(false);
    senderID = id;
    roomName = room;
    type = "invited";
    invitedType = kind == int(MyGameType::teamplay) ? MyGameType::teamplay : MyGameType::Private;
    const bool team = invitedType == MyGameType::teamplay;
    if (title) title->text = team ? "Team play invitation" : "Private room invitation";
    if (text) text->text = name + (team ? " invite you to team play." : " invite you to private room.");
    node().SetActive(true);
    node().bringToFront();
    if (animator && animator->hasClip("InvitationDialogShow")) animator->play("InvitationDialogShow");
}

void ChatServiceScript::close() {
    if (animator && animator->hasClip("InvitationDialogHide"))
        animator->play("InvitationDialogHide");  // the clip's end hides the dialog
    else
        node().SetActive(false);
}

void ChatServiceScript::answerInvitation(const std::string& a) {
    if (invitedType == MyGameType::teamplay)
        hideDialogTeamPlay(a);
    else
        hideDialog(a);
}

void ChatServiceScript::hideDialog(const std::string& a) { answer(a, MyGameType::Private); }
void ChatServiceScript::hideDialogTeamPlay(const std::string& a) { answer(a, MyGameType::teamplay); }

void ChatServiceScript::answer(const std::string& a, MyGameType kind) {
    close();
    // A refusal changes nothing: the room the player waits in, his match type and bet stay his.
    if (a != kAccepted) return;
    GameController& gc = GameController::Instance();
    // The device may have changed its client since Awake. Without this the return to the master
    // server would go unheard and the join would never follow.
    listen();
    platform::RealtimeClient* rt = device().realtime;
    if (rt && rt->inRoom()) {
        // Checked before anything is left, so a player who cannot pay keeps the room he is in.
        if (gc.myPlayerData.GetCoins() < invitedBet) return notEnoughCoins();
        gc.type = kind;
        gc.JoinedByID = true;
        // Set only when the client accepted the request to leave; otherwise a later connection to
        // the master server is ignored. The room name and bet wait in the fields meanwhile.
        if (rt->leaveRoom()) leftRoom = true;
        return;
    }
    gc.type = kind;
    gc.JoinedByID = true;
    JoinRoom(a);
}

void ChatServiceScript::notEnoughCoins() {
    GameController& gc = GameController::Instance();
    Log("Not enough coins for the bet of ", invitedBet);
    if (gc.dialog) {
        gc.dialog->SetActive(true);
        return;
    }
    // No coins dialog in this scene: the invitation itself says why nothing happens.
    if (text)
        text->text = "You need " + GroupedCoins(invitedBet) + " coins to join this room; you have " +
                     GroupedCoins(gc.myPlayerData.GetCoins()) + ".";
    if (acceptButton) acceptButton->SetActive(false);
    if (rejectButton) rejectButton->SetActive(false);
    if (okButton) okButton->SetActive(true);
    node().SetActive(true);
    if (animator && animator->hasClip("InvitationDialogShow")) animator->play("InvitationDialogShow");
}

void ChatServiceScript::onConnectedToMaster() {
    Device::Scope scope(device());
    // The client can reach the master server for other reasons, such as its first connection, so
    // only a room left for an invitation leads to a join, and only once.
    if (!leftRoom || Joined) return;
    Joined = true;
    JoinRoom(kAccepted);
}

void ChatServiceScript::JoinRoom(const std::string& a) {
    if (a != kAccepted) return;
    Log("Trying to join room: ", roomName);
    GameController& gc = GameController::Instance();
    gc.payoutCoins = invitedBet;
    // Needed here too: a player who was in no room has not been checked yet, and one who left a
    // room may have fewer coins by the time the client is back.
    if (gc.myPlayerData.GetCoins() < gc.payoutCoins) return notEnoughCoins();
    platform::RealtimeClient* rt = device().realtime;
    if (!rt || !rt->joinRoom(roomName)) {
        Log("Cannot join room: ", roomName, " (not connected)");
        return;
    }
    Log("Joined by id!");
    if (gc.matchPlayerObject)
        if (auto* panel = gc.matchPlayerObject->getScript<SetPlayerData>()) panel->MatchPlayer();
}

}  // namespace ludo
