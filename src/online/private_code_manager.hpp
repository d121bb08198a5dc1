#pragma once
// The join-by-code panel of the game configuration screen: the player types a friend's
// 8-digit room code and joins that private room, if it is listed and he has the coins for
// its bet. Also the small check that shows the team room's code box only to its owner.
#include <functional>
#include <string>

#include "platform/script.hpp"

namespace ludo {

class Node;
class GameConfigrationController;

class PrivateCodeManager : public Script {
public:
    void OnEnable() override;

    Node* inputField = nullptr;    // the object carrying the code input
    Node* field = nullptr;         // the input itself; its text is what the player typed
    Node* joinButton = nullptr;
    Node* join = nullptr;
    Node* confirmationText = nullptr;
    GameConfigrationController* GameConfiguration = nullptr;
    // The configuration screen's start when no configuration screen is bound to the panel.
    std::function<void()> startGame;
    Node* failedDialog = nullptr;

    // The input changed (a key typed or deleted).
    void onValueChanged();
    void JoinByRoomID();
    // Sets the input's text as a keyboard would and reports the change.
    void type(const std::string& text);
};

// Team play: the room code box shows exactly while the local player owns the room.
class checkJoinAndCreate : public Script {
public:
    checkJoinAndCreate() { wantsUpdate = true; }
    void Update(float dt) override;
    Node* RoomID = nullptr;
};

}  // namespace ludo
