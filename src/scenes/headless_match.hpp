#pragma once
// A whole match of the local player against bots on the virtual clock, through the
// real match scene: what `ludo --headless`, the bench and the tests run.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "match/bot_match.hpp"

namespace ludo {

struct HeadlessMatchOptions {
    BotMatchOptions match;
    uint64_t seed = 1;
    bool autoplay = true;        // the local seat taps by itself
    bool logging = false;        // build the game's log lines (kept in memory)
    bool logToStderr = false;
    std::FILE* transcript = nullptr;
    bool keepTranscript = false;
    double limitSeconds = 6 * 3600;  // virtual seconds before the match counts as stalled
    // Frames only at events; the outcome is the same, it only runs faster.
    bool eventFrames = false;
};

struct SeatResult {
    std::string id;
    bool bot = false;
    int place = 0;  // 0: not ranked (departed or still playing)
    int prize = 0;
};

struct HeadlessMatchResult {
    bool ended = false;     // every seat ranked or departed
    std::string error;
    std::vector<SeatResult> seats;
    int localSeat = 0;
    int32_t coinsBefore = 0, coinsAfter = 0;
    uint64_t digest = 0;    // final state
    double simulatedSeconds = 0;
    int turns = 0, rolls = 0;
    uint64_t frames = 0;
    std::vector<std::string> transcript;
    std::vector<uint64_t> turnDigests;
    std::vector<std::string> log;
};

HeadlessMatchResult RunHeadlessMatch(const HeadlessMatchOptions& options);

}  // namespace ludo
