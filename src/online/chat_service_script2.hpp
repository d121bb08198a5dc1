#pragma once
// The match's friend-request dialog: another player of the room has added the local player as
// a friend and offers him to add back. It uses nothing of the chat service.
#include <string>

#include "platform/script.hpp"

namespace ludo {

class Node;

class ChatServiceScript2 : public Script {
public:
    Node *text = nullptr, *acceptButton = nullptr, *rejectButton = nullptr, *addedFriendWindow = nullptr;
    Node* addedFriendText = nullptr;  // what the window says of the answer
    Node* animator = nullptr;         // its own node when unset
    std::string friendID, senderID, roomName, type;

    void Awake() override;
    void OnDestroy() override;

    void showInvitationDialog(const std::string& id, const std::string& displayText, const std::string& room);
    void accept();
    void hideDialog(const std::string& answer);

private:
    void close();
};

}  // namespace ludo
