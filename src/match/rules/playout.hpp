#pragma once
// A whole game on the turn engine alone, every seat a bot choosing by score: the same
// decisions the match scene takes, with nothing drawn, logged, timed or allocated.
#include <array>
#include <cstdint>

#include "match/rules/random.hpp"
#include "match/rules/turn_engine.hpp"

namespace ludo::rules {

struct PlayoutResult {
    uint64_t rolls = 0, moves = 0, captures = 0, turns = 0;
    std::array<int8_t, kSeats> place{};  // 1 = first; 0 = unranked (the last seat playing)
    bool finished = false;                // ended within the turn limit
    uint64_t digest = 0;
};

// Plays one game from the start position, seat 0 first; `match` is started here and left in
// its end state.
PlayoutResult Playout(Match& match, const RuleSet& rules, int seats, Random& random, uint64_t maxTurns = 100000);

}  // namespace ludo::rules
