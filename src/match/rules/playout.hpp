#pragma once
// A whole game on the plain-data rules alone, every seat a bot choosing by score:
// the same rule functions the scene calls, with nothing drawn, logged or allocated.
#include <array>
#include <cstdint>

#include "match/rules/board_rules.hpp"

namespace ludo {
class Random;
}

namespace ludo::rules {

struct PlayoutResult {
    uint64_t rolls = 0, moves = 0, captures = 0, turns = 0;
    std::array<int8_t, kSeats> place{};  // 1 = first; 0 = unranked (the last seat playing)
    bool finished = false;                // ended within the turn limit
    uint64_t digest = 0;
};

// Plays one game from the start position; `board` is reset here and left in its end state.
PlayoutResult Playout(Board& board, const RuleSet& rules, int seats, Random& random, uint64_t maxTurns = 100000);

}  // namespace ludo::rules
