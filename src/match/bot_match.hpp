#pragma once
// A match of the local player against bots, set up as a room creator would: the
// bot seats, their names and avatars, the first seat and the shared bot script.
#include <array>
#include <cstdint>
#include <string>

#include "base/enums.hpp"

namespace ludo {

struct BotMatchOptions {
    int seats = 4;                      // 2, 3 or 4 (team play always has 4)
    MyGameType type = MyGameType::FourPlayer;
    MyGameMode mode = MyGameMode::Classic;
    std::array<int32_t, 3> rules{0, 0, 0};  // the custom-rules choices: opening value, home lock, blockades
    int32_t bet = 500;
    std::string botScript;              // the "bt" text; empty: drawn here
    std::string localId = "LOCAL";      // the local player's identifier when not logged in
    std::string localName = "You";
};

// Gives a player who has not logged in a local record with the guest's starting coins.
void EnsureLocalRecord();

// Fills the device's GameController for the match scene; false (and why) on bad options.
bool PrepareBotMatch(const BotMatchOptions& options, std::string* error);

}  // namespace ludo
