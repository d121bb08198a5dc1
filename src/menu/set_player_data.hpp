#pragma once
// The matchmaking panel's own-player part: shows the local player's avatar before
// matchmaking starts and prepares the matchmaking screen.
#include <string>

#include "platform/script.hpp"

namespace ludo {

class Node;

class SetPlayerData : public Script {
public:
    Node* avatar = nullptr;
    Node* backButton = nullptr;

    // Shows the local player's avatar, then resets the matchmaking screen.
    void MatchPlayer();
    void setBackButton(bool shown);
};

}  // namespace ludo
