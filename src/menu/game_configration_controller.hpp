#pragma once
// The game configuration screen: kind of match, mode, bet, custom rules, and the start
// that checks the coins and begins online matchmaking or a private room.
#include "platform/script.hpp"

namespace ludo {

class GameConfigrationController : public Script {
public:
    // The screen's start: checks the coins against the bet, then starts matchmaking, creates
    // the private room, or opens the matchmaking screen for a player who joined by code.
    void startGame();
};

}  // namespace ludo
