#pragma once
// The menu's invitation dialog: a friend's invitation to his private room, with the bet, and
// the join that follows an acceptance. A player who accepts while waiting in another room
// leaves it first; the join then waits until the client is back on the master server.
#include <cstdint>
#include <string>

#include "base/enums.hpp"
#include "platform/realtime.hpp"
#include "platform/script.hpp"

namespace ludo {

class Node;

class ChatServiceScript : public Script, public platform::RealtimeListener {
public:
    Node *text = nullptr, *acceptButton = nullptr, *rejectButton = nullptr, *okButton = nullptr,
         *payoutCoinsText = nullptr, *title = nullptr;
    Node* animator = nullptr;  // its own node when unset
    std::string roomName, senderID, type;
    bool leftRoom = false, Joined = false;
    int32_t invitedBet = 0;  // the bet of the invitation shown last
    // The kind of room of the invitation shown last: Private or teamplay.
    MyGameType invitedType = MyGameType::Private;

    void Awake() override;
    void OnDestroy() override;

    // kind 0 is a private room (what the chat's invitations are), the value of teamplay a team
    // play room; id carries the invitation's bet.
    void showInvitationDialog(int kind, const std::string& name, const std::string& id, const std::string& room,
                              int tableNumber);
    // What the dialog's controls call: the answer goes the way of the invitation's kind.
    void answerInvitation(const std::string& answer);
    void hideDialog(const std::string& answer);
    void hideDialogTeamPlay(const std::string& answer);
    void JoinRoom(const std::string& answer);

    void onConnectedToMaster() override;

private:
    void answer(const std::string& answer, MyGameType kind);
    void close();
    void listen();
    void notEnoughCoins();
    platform::RealtimeClient* listening_ = nullptr;
};

}  // namespace ludo
