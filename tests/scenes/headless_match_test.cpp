// Whole matches against bots end, in every mode, seat count and rule choice.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "scenes/headless_match.hpp"

namespace ludo::test {
namespace {

// Plays whole headless matches against bots and checks that each one ends, ranks its seats and
// settles the local player's coins. AllCases builds one row per combination of mode, table and
// rules, Describe turns a row into a test name, and the parameterised test plays that row for
// seeds 1 to kSeeds with fresh options each time. The tests after it cover event frames, a match
// stopped by its time limit and refused options.
struct SweepCase {
    MyGameMode mode;
    MyGameType type;
    int seats;
    std::array<int32_t, 3> rules;
};

std::string Describe(const ::testing::TestParamInfo<SweepCase>& info) {
    const SweepCase& c = info.param;
    std::string s = std::string(Name(c.mode)) + "_" + Name(c.type) + "_" + std::to_string(c.seats);
    // Only custom rows differ by their rules. Without these digits the eight custom rows of a
    // table would share one name, and GoogleTest needs unique names.
    if (c.mode == MyGameMode::custom)
        s += "_rules" + std::to_string(c.rules[0]) + std::to_string(c.rules[1]) + std::to_string(c.rules[2]);
    return s;
}

std::vector<SweepCase> AllCases() {
    std::vector<SweepCase> out;
    const std::pair<MyGameType, int> tables[] = {
        {MyGameType::TwoPlayer, 2}, {MyGameType::FourPlayer, 3}, {MyGameType::FourPlayer, 4}, {MyGameType::teamplay, 4}};
    for (MyGameMode m : {MyGameMode::Classic, MyGameMode::Master, MyGameMode::Quick})
        for (auto [t, n] : tables) out.push_back({m, t, n, {0, 0, 0}});
    // The bits of r are the three switches, highest first: r = 5 gives {1, 0, 1}. Eight values
    // over four tables add 32 rows to the 12 above.
    for (int r = 0; r < 8; ++r)
        for (auto [t, n] : tables) out.push_back({MyGameMode::custom, t, n, {r >> 2 & 1, r >> 1 & 1, r & 1}});
    return out;
}

// The stall check wants many seeds; the sanitizer build looks for memory faults, which a few
// dozen matches of each kind already exercise, at a tenth of the cost.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kSeeds = 40;
#else
constexpr uint64_t kSeeds = 200;
#endif

class EveryMatchEnds : public ::testing::TestWithParam<SweepCase> {};

TEST_P(EveryMatchEnds, ForEverySeed) {
    const SweepCase c = GetParam();
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
        HeadlessMatchOptions o;
        o.seed = seed;
        o.eventFrames = true;
        o.match.mode = c.mode;
        o.match.type = c.type;
        o.match.seats = c.seats;
        o.match.rules = c.rules;
        HeadlessMatchResult r = RunHeadlessMatch(o);
        // A fatal check, so the row stops at its first failing seed and names it.
        ASSERT_TRUE(r.ended) << "seed " << seed << ": " << r.error;
        int ranked = 0;
        // Place 0 means unranked, so the sum counts the seats that got a place.
        for (auto& s : r.seats) ranked += s.place > 0;
        ASSERT_EQ(ranked, c.seats) << "seed " << seed;
        // The local player pays the bet and gets exactly his place's prize.
        int32_t prize = r.seats[size_t(r.localSeat)].prize;
        ASSERT_EQ(r.coinsAfter, r.coinsBefore - o.match.bet + prize) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMatchEnds, ::testing::ValuesIn(AllCases()), Describe);

TEST(HeadlessMatch, EventFramesChangeNothingButTheSpeed) {
    for (uint64_t seed : {3u, 11u}) {
        HeadlessMatchOptions o;
        o.seed = seed;
        o.keepTranscript = true;
        o.match.mode = MyGameMode::Master;
        auto slow = RunHeadlessMatch(o);
        o.eventFrames = true;
        auto fast = RunHeadlessMatch(o);
        EXPECT_EQ(slow.transcript, fast.transcript);
        EXPECT_LT(fast.frames, slow.frames);
    }
}

TEST(HeadlessMatch, AMatchCutShortByItsTimeLimitListsNobodyAsDeparted) {
    HeadlessMatchOptions o;
    o.seed = 5;
    o.keepTranscript = true;
    o.eventFrames = true;
    o.limitSeconds = 60;
    auto r = RunHeadlessMatch(o);
    EXPECT_FALSE(r.ended);
    // The end event must be the transcript's last line, even when time runs out.
    auto end = nlohmann::json::parse(r.transcript.back());
    ASSERT_EQ(end["event"], "end");
    EXPECT_TRUE(end["departed"].empty()) << end.dump();
    EXPECT_TRUE(end["ranking"].empty());
}

TEST(HeadlessMatch, BadOptionsAreRefusedWithTheReason) {
    HeadlessMatchOptions o;
    o.match.seats = 5;
    EXPECT_NE(RunHeadlessMatch(o).error.find("seats"), std::string::npos);
    // A legal seat count again, so the next refusal can only come from the script.
    o.match.seats = 4;
    o.match.botScript = "1,2,7;2";
    EXPECT_NE(RunHeadlessMatch(o).error.find("bot script"), std::string::npos);
}

}  // namespace
}  // namespace ludo::test
