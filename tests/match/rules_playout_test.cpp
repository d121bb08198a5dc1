// Whole games on the plain-data rules, every seat choosing by score. Whatever the
// rule switches, a game must end: a board on which some seat can never move again
// would hang every device of the room the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "match/rules/playout.hpp"
#include "match/rules/random.hpp"

namespace ludo::test {
namespace {

using namespace ludo::rules;

struct Variant {
    std::string name;
    RuleSet rules;
    int seats;
};

// Every rule set a match can be set up with: Classic, Master and every choice of the custom
// rules, Quick, each on a table of two, of four and of two teams. Quick mode never plays with
// blockades (and the custom rules have no quick finish): a quick seat leaves its other pawns on
// the board when it finishes, and a blockade among them would bar the others for good.
std::vector<Variant> everyVariant() {
    std::vector<Variant> out;
    for (int open : {6, 1})
        for (int blockades = 0; blockades < 2; ++blockades)
            for (int lock = 0; lock < 2; ++lock)
                for (int quick = 0; quick < 2; ++quick)
                    for (int table = 0; table < 3; ++table) {
                        if (quick && (blockades || !lock || open != 6)) continue;
                        RuleSet r;
                        r.openValue = open;
                        r.extraRollValue = open;  // the custom opening value also gives the extra roll
                        r.blockades = blockades;
                        r.homeLock = lock;
                        r.quick = quick;
                        r.teams = table == 2;
                        const int seats = table == 0 ? 2 : 4;
                        std::string name = "open" + std::to_string(open) + (blockades ? "_blockades" : "") +
                                           (lock ? "_lock" : "") + (quick ? "_quick" : "") +
                                           (table == 0 ? "_two" : table == 1 ? "_four" : "_teams");
                        out.push_back({name, r, seats});
                    }
    return out;
}

class Playouts : public ::testing::TestWithParam<Variant> {};

TEST_P(Playouts, EveryGameEndsWithASoundRanking) {
    const Variant& v = GetParam();
    Match board;
    for (uint64_t seed = 0; seed < 400; ++seed) {
        Random random(seed * 7919 + 1);
        PlayoutResult r = Playout(board, v.rules, v.seats, random, 20000);
        ASSERT_TRUE(r.finished) << "seed " << seed << " stalled after " << r.turns << " turns";
        // Places are 1, 2, ... without gaps; outside team play exactly one seat is left unranked.
        std::vector<int> places;
        int unranked = 0;
        for (int s = 0; s < v.seats; ++s) {
            if (r.place[s] == 0)
                ++unranked;
            else
                places.push_back(r.place[s]);
        }
        std::sort(places.begin(), places.end());
        for (size_t i = 0; i < places.size(); ++i) ASSERT_EQ(places[i], int(i + 1)) << "seed " << seed;
        if (v.rules.teams) {
            // A team is ranked together, the two partners on neighbouring places.
            ASSERT_EQ(unranked, 0) << "seed " << seed;
            for (int s = 0; s < 2; ++s) ASSERT_EQ(std::abs(r.place[s] - r.place[s + 2]), 1) << "seed " << seed;
        } else {
            ASSERT_EQ(unranked, 1) << "seed " << seed;
        }
        // The winner really finished: all its pawns home, or one in a quick game.
        for (int s = 0; s < v.seats; ++s) {
            if (r.place[s] != 1) continue;
            int home = 0;
            for (int k = 0; k < kPawns; ++k) home += board.board.pos[s][k] == kFinalIndex;
            ASSERT_GE(home, v.rules.quick ? 1 : kPawns) << "seed " << seed;
        }
        ASSERT_GT(r.moves, 0u);
        ASSERT_GE(r.rolls, r.moves);
    }
}

TEST_P(Playouts, ASeedGivesTheSameGameEveryTime) {
    const Variant& v = GetParam();
    for (uint64_t seed : {3u, 99u}) {
        Match a, b;
        Random ra(seed), rb(seed);
        PlayoutResult x = Playout(a, v.rules, v.seats, ra, 20000);
        PlayoutResult y = Playout(b, v.rules, v.seats, rb, 20000);
        EXPECT_EQ(x.digest, y.digest);
        EXPECT_EQ(x.rolls, y.rolls);
        EXPECT_EQ(x.moves, y.moves);
        EXPECT_EQ(x.captures, y.captures);
        EXPECT_EQ(x.place, y.place);
        // A board reused from an earlier game starts from the beginning again.
        Random rc(seed);
        PlayoutResult z = Playout(a, v.rules, v.seats, rc, 20000);
        EXPECT_EQ(z.digest, x.digest);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRuleSet, Playouts, ::testing::ValuesIn(everyVariant()),
                         [](const auto& info) { return info.param.name; });

TEST(PlayoutLimit, AGameCutShortSaysSo) {
    Match board;
    Random random(5);
    PlayoutResult r = Playout(board, RuleSet{}, 4, random, 3);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.turns, 3u);
}

TEST(PlayoutLimit, PawnsThatCanNeverLeaveBaseEndAtTheLimit) {
    // An opening value no die shows: nobody ever moves, and the limit ends the game.
    RuleSet never;
    never.openValue = 0;
    Match board;
    Random random(1);
    PlayoutResult r = Playout(board, never, 2, random, 500);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.moves, 0u);
}

}  // namespace
}  // namespace ludo::test
