// The rule core over plain data: may a pawn move, what happens when it lands, and
// what a bot thinks of a move. Every device plays every bot from these functions, so
// a wrong answer here is a wrong move on every board at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "match/rules/board_rules.hpp"
#include "match/rules/random.hpp"

namespace ludo::test {
namespace {

using namespace ludo::rules;

constexpr PawnId P(int seat, int pawn) { return PawnId{int8_t(seat), int8_t(pawn)}; }

// The path index at which a corner's path passes a track square (-1: it does not).
int indexOn(int corner, int square) {
    for (int i = 0; i <= 50; ++i)
        if (squareOf(corner, i) == square) return i;
    return -1;
}

// A board of four seats, each playing from the corner of its own number.
struct Table {
    Board b;
    Table() { b.reset(4); }
    // Puts a pawn on a path index of its own seat, arriving after whoever stands there.
    Table& at(PawnId p, int index) {
        b.at(p) = int8_t(index);
        if (index >= 0) b.addToSquare(b.squareIdOf(p), p);
        return *this;
    }
    // Puts a pawn on a track square, whatever its seat's index for it.
    Table& onSquare(PawnId p, int square) {
        const int index = indexOn(b.corner[p.seat], square);
        EXPECT_GE(index, 0) << "square " << square << " is not on seat " << int(p.seat) << "'s path";
        return at(p, index);
    }
    // Links two pawns standing on one square into a blockade; `main` settles its moves.
    Table& pair(PawnId main, PawnId other) {
        b.joint[main.seat][main.pawn] = other;
        b.joint[other.seat][other.pawn] = main;
        b.mainInJoint[main.seat][main.pawn] = true;
        b.mainInJoint[other.seat][other.pawn] = false;
        return *this;
    }
    Table& opened(int seat) {
        b.canEnterHome[seat] = true;
        return *this;
    }
    // Plays a move to its end: walk, then settle.
    Settle move(const RuleSet& r, PawnId p, int roll) {
        startMove(b, p, roll);
        return settleMove(b, r, p);
    }
};

RuleSet classic() { return RuleSet{}; }
RuleSet master() {
    RuleSet r;
    r.blockades = true;
    r.homeLock = true;
    return r;
}
RuleSet with(std::function<void(RuleSet&)> f) {
    RuleSet r;
    f(r);
    return r;
}

// A track square for seat 0 from which the next six squares are plain ones (not safe) that
// every seat's path passes.
constexpr int kPlain = 14;

// ------------------------------------------------------------------ movability

TEST(Movability, InTheOrderTheGameChecksIt) {
    const RuleSet blockades = with([](RuleSet& r) { r.blockades = true; });
    const RuleSet locked = with([](RuleSet& r) { r.homeLock = true; });
    const RuleSet lockedBlockades = master();
    const RuleSet openOne = with([](RuleSet& r) { r.openValue = 1; });
    const RuleSet openNever = with([](RuleSet& r) { r.openValue = 0; });
    struct Case {
        const char* what;
        RuleSet rules;
        std::function<void(Table&)> setup;
        PawnId pawn;
        int roll;
        bool can;
    };
    const PawnId me = P(0, 0);
    auto none = [](Table&) {};
    auto ownPair = [](Table& t) { t.at(P(0, 0), kPlain).at(P(0, 1), kPlain).pair(P(0, 0), P(0, 1)); };
    auto otherPairAt = [](int index) {
        return [index](Table& t) {
            int sq = squareOf(0, index);
            const int8_t k = t.b.at(P(1, 0)) < 0 ? 0 : 2;  // a second pair uses the other two pawns
            t.onSquare(P(1, k), sq).onSquare(P(1, k + 1), sq).pair(P(1, k), P(1, k + 1));
        };
    };
    auto ownPairAt = [](int index) {
        return [index](Table& t) { t.at(P(0, 2), index).at(P(0, 3), index).pair(P(0, 2), P(0, 3)); };
    };
    auto then = [](std::function<void(Table&)> a, std::function<void(Table&)> b) {
        return [a, b](Table& t) {
            a(t);
            b(t);
        };
    };
    const std::vector<Case> cases = {
        // base: only the opening value counts
        {"base, 6 opens", classic(), none, me, 6, true},
        {"base, 5 does not", classic(), none, me, 5, false},
        {"base, 1 does not open with 6", classic(), none, me, 1, false},
        {"base, custom opening 1", openOne, none, me, 1, true},
        {"base, custom opening 1 refuses 6", openOne, none, me, 6, false},
        {"base, opening value 0 never opens (1)", openNever, none, me, 1, false},
        {"base, opening value 0 never opens (6)", openNever, none, me, 6, false},
        {"base, an opponent blockade on the start square does not matter", blockades,
         [](Table& t) { t.onSquare(P(1, 0), 0).onSquare(P(1, 1), 0).pair(P(1, 0), P(1, 1)); }, me, 6, true},
        // a blockade moves half the roll, so only with an even one
        {"blockade, 5 is odd", blockades, ownPair, me, 5, false},
        {"blockade, 1 is odd", blockades, ownPair, me, 1, false},
        {"blockade, 4 moves two", blockades, ownPair, me, 4, true},
        {"blockade, either member answers", blockades, ownPair, P(0, 1), 2, true},
        // landing on a blockade
        {"single onto another seat's blockade", blockades, then([](Table& t) { t.at(P(0, 0), kPlain); }, otherPairAt(kPlain + 6)),
         me, 6, false},
        {"single onto its own seat's blockade", blockades,
         then([](Table& t) { t.at(P(0, 0), kPlain); }, ownPairAt(kPlain + 3)), me, 3, false},
        {"blockade onto another seat's blockade", blockades, then(ownPair, otherPairAt(kPlain + 2)), me, 4, true},
        {"blockade onto another seat's blockade, skipping the way check", blockades,
         then(then(ownPair, otherPairAt(kPlain + 1)), otherPairAt(kPlain + 2)), me, 4, true},
        {"blockade onto its own seat's blockade", blockades, then(ownPair, ownPairAt(kPlain + 3)), me, 6, false},
        // passing a blockade
        {"single past another seat's blockade", blockades,
         then([](Table& t) { t.at(P(0, 0), kPlain); }, otherPairAt(kPlain + 2)), me, 5, false},
        {"single past its own seat's blockade", blockades,
         then([](Table& t) { t.at(P(0, 0), kPlain); }, ownPairAt(kPlain + 2)), me, 5, false},
        {"single short of a blockade", blockades,
         then([](Table& t) { t.at(P(0, 0), kPlain); }, otherPairAt(kPlain + 3)), me, 2, true},
        {"blockade past another seat's blockade", blockades, then(ownPair, otherPairAt(kPlain + 1)), me, 6, false},
        {"two own pawns without blockades bar nothing", classic(),
         [](Table& t) { t.at(P(0, 0), kPlain).at(P(0, 2), kPlain + 2).at(P(0, 3), kPlain + 2); }, me, 5, true},
        {"two other pawns that are no blockade bar nothing", blockades,
         [](Table& t) {
             t.at(P(0, 0), kPlain);
             int sq = squareOf(0, kPlain + 2);
             t.onSquare(P(1, 0), sq).onSquare(P(3, 1), sq);
         },
         me, 5, true},
        // the path's end: exactly, never past
        {"exact finish from 50", classic(), [](Table& t) { t.at(P(0, 0), 50); }, me, 6, true},
        {"exact finish from 53", classic(), [](Table& t) { t.at(P(0, 0), 53); }, me, 3, true},
        {"overshoot from 53", classic(), [](Table& t) { t.at(P(0, 0), 53); }, me, 4, false},
        {"overshoot from 55", classic(), [](Table& t) { t.at(P(0, 0), 55); }, me, 2, false},
        {"inside the home column", classic(), [](Table& t) { t.at(P(0, 0), 51); }, me, 4, true},
        {"home pawns stay home", classic(), [](Table& t) { t.at(P(0, 0), 56); }, me, 1, false},
        {"blockade finishes exactly", blockades, ownPairAt(54), P(0, 2), 4, true},
        {"blockade overshoots", blockades, ownPairAt(54), P(0, 2), 6, false},
        // the home lock
        {"locked: up to 50", locked, [](Table& t) { t.at(P(0, 0), 44); }, me, 6, true},
        {"locked: not to 51", locked, [](Table& t) { t.at(P(0, 0), 45); }, me, 6, false},
        {"locked: not on from 50", locked, [](Table& t) { t.at(P(0, 0), 50); }, me, 1, false},
        {"locked, after a capture", locked, [](Table& t) { t.at(P(0, 0), 50).opened(0); }, me, 1, true},
        {"locked, another seat's capture does not count", locked, [](Table& t) { t.at(P(0, 0), 50).opened(1); }, me, 1,
         false},
        {"no lock in classic", classic(), [](Table& t) { t.at(P(0, 0), 50); }, me, 1, true},
        {"locked blockade stops at 50", lockedBlockades, ownPairAt(48), P(0, 2), 4, true},
        {"locked blockade not past 50", lockedBlockades, ownPairAt(48), P(0, 2), 6, false},
    };
    for (auto& c : cases) {
        Table t;
        c.setup(t);
        EXPECT_EQ(canMove(t.b, c.rules, c.pawn, c.roll), c.can) << c.what;
    }
}

// Without blockades the check takes a shorter way; on boards where no pair stands it must
// answer exactly as the full check does.
TEST(Movability, TheShortCheckAgreesWithTheFullOneWhereNoPairStands) {
    Random random(42);
    for (int round = 0; round < 3000; ++round) {
        Table t;
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 4; ++k) {
                int roll = random.range(0, 4);
                int index = roll == 0 ? -1 : random.range(0, kPathLength);
                t.at(P(s, k), index);
            }
        RuleSet shortWay = with([&](RuleSet& r) {
            r.homeLock = random.range(0, 2) == 1;
            r.openValue = random.range(0, 2) ? 6 : 1;
        });
        for (int s = 0; s < 4; ++s) t.b.canEnterHome[s] = random.range(0, 2) == 1;
        RuleSet fullWay = shortWay;
        fullWay.blockades = true;
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 4; ++k)
                for (int v = 1; v <= 6; ++v)
                    ASSERT_EQ(canMove(t.b, shortWay, P(s, k), v), canMove(t.b, fullWay, P(s, k), v))
                        << "seat " << s << " at " << int(t.b.pos[s][k]) << " roll " << v;
    }
}

TEST(Movability, ABlockadeWalksHalfTheRollTogether) {
    Table t;
    t.at(P(0, 0), kPlain).at(P(0, 1), kPlain).pair(P(0, 0), P(0, 1));
    MoveStart m = startMove(t.b, P(0, 0), 4);
    EXPECT_EQ(m.walked, 2);
    EXPECT_EQ(m.partner, P(0, 1));
    EXPECT_EQ(t.b.at(P(0, 0)), kPlain + 2);
    EXPECT_EQ(t.b.at(P(0, 1)), kPlain + 2);
    EXPECT_EQ(t.b.square(squareOf(0, kPlain)).count, 0);
    // Walking, the pair has left its square but not yet joined the next one.
    EXPECT_EQ(t.b.square(squareOf(0, kPlain + 2)).count, 0);
    Settle s = settleMove(t.b, master(), P(0, 0));
    EXPECT_EQ(t.b.square(squareOf(0, kPlain + 2)).count, 2);
    EXPECT_TRUE(t.b.inJoint(P(0, 0)));
    EXPECT_FALSE(s.splitOnSafe);
}

TEST(Movability, LeavingBaseGoesToTheStartSquareWhateverTheValue) {
    for (int roll : {1, 6}) {
        Table t;
        MoveStart m = startMove(t.b, P(2, 1), roll);
        EXPECT_TRUE(m.fromBase);
        EXPECT_EQ(m.walked, 0);
        EXPECT_EQ(t.b.at(P(2, 1)), 0);
        settleMove(t.b, classic(), P(2, 1));
        EXPECT_TRUE(t.b.isOnSquare(26, P(2, 1)));
    }
}

// ------------------------------------------------------------------ landing

TEST(Landing, CapturesAndBlockades) {
    const RuleSet blockades = with([](RuleSet& r) { r.blockades = true; });
    const RuleSet teams = with([](RuleSet& r) { r.teams = true; });
    const RuleSet teamBlockades = with([](RuleSet& r) {
        r.teams = true;
        r.blockades = true;
    });
    const int target = squareOf(0, kPlain + 3);
    struct Case {
        const char* what;
        RuleSet rules;
        std::vector<PawnId> waiting;  // on the target square, in order of arrival
        std::vector<PawnId> captured;
        bool joint;  // the arriving pawn forms a blockade
    };
    const std::vector<Case> cases = {
        {"a lone pawn is captured", classic(), {P(1, 2)}, {P(1, 2)}, false},
        {"two seats' lone pawns are captured at once", classic(), {P(1, 0), P(3, 1)}, {P(1, 0), P(3, 1)}, false},
        {"two pawns of one seat are safe without blockades", classic(), {P(1, 0), P(1, 1)}, {}, false},
        {"two of one seat safe, a lone one of another captured", classic(), {P(1, 0), P(2, 0), P(1, 1)}, {P(2, 0)},
         false},
        {"with blockades, two of one seat are captured as well", blockades, {P(1, 0), P(1, 1)}, {P(1, 0), P(1, 1)},
         false},
        {"an own pawn forms a blockade when they are played", blockades, {P(0, 3)}, {}, true},
        {"an own pawn just stands by without blockades", classic(), {P(0, 3)}, {}, false},
        {"a partner's pawn is never captured", teams, {P(2, 0)}, {}, false},
        {"a partner's pawn forms a blockade when they are played", teamBlockades, {P(2, 0)}, {}, true},
        {"two of a partner's pawns are never captured", teamBlockades, {P(2, 0), P(2, 1)}, {}, true},
        {"the same seat outside team play is captured", classic(), {P(2, 0)}, {P(2, 0)}, false},
        {"in team play the opponent beside a partner is captured", teams, {P(1, 0), P(2, 0)}, {P(1, 0)}, false},
        {"opponent partners, each alone, are both captured", teams, {P(1, 0), P(3, 0)}, {P(1, 0), P(3, 0)}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        t.at(P(0, 0), kPlain);
        for (auto p : c.waiting) t.onSquare(p, target);
        ASSERT_TRUE(canMove(t.b, c.rules, P(0, 0), 3));
        Settle s = t.move(c.rules, P(0, 0), 3);
        EXPECT_EQ(t.b.at(P(0, 0)), kPlain + 3);
        EXPECT_EQ(s.captures, int(c.captured.size()));
        std::set<std::pair<int, int>> back;
        for (int i = 0; i < s.capturedCount; ++i) back.insert({s.captured[i].seat, s.captured[i].pawn});
        EXPECT_EQ(back.size(), c.captured.size());
        for (auto p : c.captured) {
            EXPECT_TRUE(back.count({p.seat, p.pawn})) << int(p.seat) << "/" << int(p.pawn);
            EXPECT_EQ(t.b.at(p), -1);
            EXPECT_FALSE(t.b.isOnSquare(target, p));
        }
        EXPECT_EQ(t.b.square(target).count, 1 + int(c.waiting.size() - c.captured.size()));
        EXPECT_EQ(s.extraRoll, !c.captured.empty());
        EXPECT_EQ(t.b.canEnterHome[0], !c.captured.empty());  // a capture opens the mover's home
        for (int seat = 1; seat < 4; ++seat) EXPECT_FALSE(t.b.canEnterHome[seat]);
        EXPECT_EQ(t.b.inJoint(P(0, 0)), c.joint);
        EXPECT_EQ(s.jointFormed, c.joint);
        if (c.joint) {
            EXPECT_TRUE(t.b.mainInJoint[0][0]);  // the arriving pawn settles the pair from now on
            EXPECT_EQ(t.b.partner(t.b.partner(P(0, 0))), P(0, 0));
        }
    }
}

TEST(Landing, ABlockadeLandingOnAnothersCapturesBothPairs) {
    Table t;
    const int target = squareOf(0, kPlain + 2);
    t.at(P(0, 0), kPlain).at(P(0, 1), kPlain).pair(P(0, 0), P(0, 1));
    t.onSquare(P(1, 0), target).onSquare(P(1, 1), target).pair(P(1, 1), P(1, 0));
    ASSERT_TRUE(canMove(t.b, master(), P(0, 0), 4));
    Settle s = t.move(master(), P(0, 0), 4);
    EXPECT_EQ(s.captures, 1);
    EXPECT_EQ(s.capturedCount, 2);
    EXPECT_EQ(t.b.at(P(1, 0)), -1);
    EXPECT_EQ(t.b.at(P(1, 1)), -1);
    EXPECT_TRUE(t.b.inJoint(P(0, 0)));  // the arriving pair stays one
    EXPECT_EQ(t.b.square(target).count, 2);
}

TEST(Landing, SafeSquaresSeeNoCaptureAndSplitABlockade) {
    struct Case {
        const char* what;
        int square;
    };
    // Seat 0 walks onto its own star, the next seat's start and that seat's star, where seat 1 waits.
    for (const Case c : {Case{"own star", 8}, Case{"next start", 13}, Case{"next star", 21}}) {
        SCOPED_TRACE(c.what);
        for (bool pairMoves : {false, true}) {
            Table t;
            const int from = indexOn(0, c.square) - (pairMoves ? 2 : 3);
            t.at(P(0, 0), from);
            if (pairMoves) t.at(P(0, 1), from).pair(P(0, 0), P(0, 1));
            t.onSquare(P(1, 0), c.square);
            Settle s = t.move(master(), P(0, 0), pairMoves ? 4 : 3);
            EXPECT_EQ(s.captures, 0);
            EXPECT_FALSE(s.extraRoll);
            EXPECT_TRUE(t.b.isOnSquare(c.square, P(1, 0)));
            EXPECT_FALSE(t.b.inJoint(P(0, 0)));
            EXPECT_FALSE(t.b.inJoint(P(0, 1)));
            EXPECT_EQ(s.splitOnSafe, pairMoves);
            EXPECT_FALSE(s.jointFormed);
            EXPECT_EQ(t.b.square(c.square).count, pairMoves ? 3 : 2);
        }
    }
}

TEST(Landing, ACaptureSendsThePairPartnerHomeToo) {
    Table t;
    t.at(P(1, 0), 20).at(P(1, 1), 20).pair(P(1, 0), P(1, 1));
    sendToBase(t.b, P(1, 1));
    for (auto p : {P(1, 0), P(1, 1)}) {
        EXPECT_EQ(t.b.at(p), -1);
        EXPECT_FALSE(t.b.inJoint(p));
        EXPECT_FALSE(t.b.mainInJoint[p.seat][p.pawn]);
    }
    EXPECT_EQ(t.b.square(squareOf(1, 20)).count, 0);
}

// ------------------------------------------------------------------ the board itself

TEST(BoardPaths, EverySeatWalksItsWholePathSquareBySquare) {
    std::set<int> homeAndFinal[4];
    for (int c = 0; c < 4; ++c) {
        for (int i = 51; i <= 56; ++i) homeAndFinal[c].insert(squareOf(c, i));
        EXPECT_EQ(homeAndFinal[c].size(), 6u);
    }
    for (int seat = 0; seat < 4; ++seat) {
        SCOPED_TRACE(seat);
        Table t;
        const PawnId p = P(seat, 0);
        std::set<int> seen;
        t.move(classic(), p, 6);  // out of base
        for (int i = 0; i < kPathLength; ++i) {
            if (i > 0) {
                Settle s = t.move(classic(), p, 1);
                EXPECT_EQ(s.reachedFinal, i == kFinalIndex);
            }
            ASSERT_EQ(t.b.at(p), i);
            const int sq = t.b.squareIdOf(p);
            EXPECT_EQ(sq, squareOf(seat, i));
            EXPECT_EQ(sq, kPaths.at[seat][i]);
            EXPECT_TRUE(t.b.isOnSquare(sq, p));
            EXPECT_TRUE(seen.insert(sq).second) << "square " << sq << " twice";
            if (i <= 50) {
                EXPECT_EQ(sq, (13 * seat + i) % 52) << "track index " << i;
            } else if (i <= 55) {
                EXPECT_EQ(sq, kTrackSquares + 5 * seat + (i - 51)) << "home column index " << i;
            } else {
                EXPECT_EQ(sq, kTrackSquares + 20 + seat);
            }
            // No other seat's path ever touches this seat's home column or final square.
            if (i > 50) {
                for (int other = 0; other < 4; ++other) {
                    if (other == seat) continue;
                    for (int j = 0; j < kPathLength; ++j) EXPECT_NE(squareOf(other, j), sq);
                }
            }
            // The square before the home column is the only track square the path leaves out.
            EXPECT_NE(sq, (13 * seat + 51) % 52);
        }
        EXPECT_FALSE(canMove(t.b, classic(), p, 1));
        EXPECT_EQ(seen.size(), size_t(kPathLength));
    }
}

TEST(BoardPaths, SafeSquaresAreTheStartsAndTheStarsEightAfter) {
    const std::set<int> safe = {0, 8, 13, 21, 26, 34, 39, 47};
    for (int q = -1; q <= kSquareCount; ++q) EXPECT_EQ(isSafeSquare(q), safe.count(q) == 1) << "square " << q;
    for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(isSafeSquare(squareOf(c, 0)));
        EXPECT_TRUE(isSafeSquare(squareOf(c, 8)));
    }
}

TEST(BoardPaths, AFinalSquareNeverSeesACaptureNorABlockade) {
    // Only the seat's own pawns can reach its final square; even a pair arriving there splits,
    // or it would bar the seat's last pawns from home.
    Table t;
    t.at(P(0, 0), 54).at(P(0, 1), 54).pair(P(0, 0), P(0, 1)).at(P(0, 2), 56).opened(0);
    ASSERT_TRUE(canMove(t.b, master(), P(0, 0), 4));
    Settle s = t.move(master(), P(0, 0), 4);
    EXPECT_TRUE(s.reachedFinal);
    EXPECT_TRUE(s.splitOnSafe);
    EXPECT_FALSE(s.jointFormed);
    EXPECT_EQ(s.captures, 0);
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(t.b.inJoint(P(0, k)));
    EXPECT_EQ(t.b.square(squareOf(0, 56)).count, 3);

    // A single pawn joining a lone one there forms nothing either.
    t.at(P(0, 3), 53);
    Settle last = t.move(master(), P(0, 3), 3);
    EXPECT_FALSE(last.jointFormed);
    EXPECT_FALSE(t.b.inJoint(P(0, 3)));
}

// ------------------------------------------------------------------ team pairs

// A pair of partners walks on two paths; where the first of them turns into its home
// column the pair can no longer stand on one square.
TEST(TeamPairs, APairWhosePathsPartSettlesOnTwoSquares) {
    const RuleSet r = with([](RuleSet& x) {
        x.teams = true;
        x.blockades = true;
    });
    Table t;
    t.at(P(0, 0), 49);
    t.onSquare(P(2, 0), squareOf(0, 49));
    ASSERT_EQ(t.b.at(P(2, 0)), 23);
    Settle formed = settleMove(t.b, r, P(0, 0));  // as if seat 0's pawn had just arrived beside its partner's
    ASSERT_TRUE(formed.jointFormed);
    ASSERT_TRUE(canMove(t.b, r, P(0, 0), 4));

    Settle s = t.move(r, P(0, 0), 4);
    EXPECT_TRUE(s.partnerParted);
    EXPECT_EQ(t.b.at(P(0, 0)), 51);
    EXPECT_EQ(t.b.at(P(2, 0)), 25);
    EXPECT_TRUE(t.b.isOnSquare(squareOf(0, 51), P(0, 0)));
    EXPECT_TRUE(t.b.isOnSquare(squareOf(2, 25), P(2, 0)));
    EXPECT_FALSE(t.b.isOnSquare(squareOf(0, 51), P(2, 0)));
    EXPECT_FALSE(t.b.inJoint(P(0, 0)));
    EXPECT_FALSE(t.b.inJoint(P(2, 0)));
    EXPECT_FALSE(t.b.mainInJoint[2][0]);
}

// The pair is moved as the main pawn's move; a capture on the partner's square after they
// part is a capture of that move, as the scene shows it (it hides the mover's lock).
TEST(TeamPairs, ACaptureAfterThePairPartsCountsForTheMover) {
    const RuleSet r = with([](RuleSet& x) {
        x.teams = true;
        x.blockades = true;
        x.homeLock = true;
    });
    Table t;
    t.at(P(0, 0), 49);
    t.onSquare(P(2, 0), squareOf(0, 49));
    settleMove(t.b, r, P(0, 0));
    t.opened(0);                           // seat 0 has captured: it may walk into its column
    t.onSquare(P(1, 0), squareOf(2, 25));  // waits where the partner's pawn lands
    ASSERT_TRUE(canMove(t.b, r, P(0, 0), 4));
    Settle s = t.move(r, P(0, 0), 4);
    ASSERT_TRUE(s.partnerParted);
    EXPECT_EQ(s.captures, 1);
    EXPECT_TRUE(s.extraRoll);
    EXPECT_EQ(t.b.at(P(1, 0)), -1);
    EXPECT_TRUE(t.b.canEnterHome[0]);
    EXPECT_FALSE(t.b.canEnterHome[2]);  // the partner seat's lock still stands, on the board as on screen
}

// The partner's pawn of a pair turns into its own home column while the main pawn walks on:
// that is the partner seat's entry, and its lock and its column count.
TEST(TeamPairs, ThePartnersOwnLockAndColumnHoldWhenItTurnsIn) {
    const RuleSet r = with([](RuleSet& x) {
        x.teams = true;
        x.blockades = true;
        x.homeLock = true;
    });
    struct Case {
        const char* what;
        std::function<void(Table&)> setup;
        int roll;
        bool can;
    };
    const std::vector<Case> cases = {
        {"partner seat locked", [](Table&) {}, 4, false},
        {"partner seat locked, staying on the track", [](Table&) {}, 2, true},
        {"partner seat open", [](Table& t) { t.opened(2); }, 4, true},
        {"partner seat open, its own pair in its column", [](Table& t) {
             t.opened(2).at(P(2, 2), 51).at(P(2, 3), 51).pair(P(2, 2), P(2, 3));
         },
         6, false},
        {"partner seat open, its own pair further up its column", [](Table& t) {
             t.opened(2).at(P(2, 2), 53).at(P(2, 3), 53).pair(P(2, 2), P(2, 3));
         },
         4, true},
        {"the main seat's own lock does not matter here", [](Table& t) { t.opened(2); }, 6, true},
    };
    for (auto& c : cases) {
        Table t;
        // Seat 2's pawn at its index 49 shares square 23 with seat 0's pawn at its index 23.
        t.at(P(2, 0), 49);
        t.onSquare(P(0, 0), squareOf(2, 49));
        ASSERT_EQ(t.b.at(P(0, 0)), 23);
        settleMove(t.b, r, P(0, 0));
        ASSERT_TRUE(t.b.inJoint(P(0, 0)));
        c.setup(t);
        EXPECT_EQ(canMove(t.b, r, P(0, 0), c.roll), c.can) << c.what;
        EXPECT_EQ(canMove(t.b, r, P(2, 0), c.roll), c.can) << c.what << ", asked of the partner";
    }
}

// ------------------------------------------------------------------ the home lock's stall

TEST(HomeLock, StallsOnlyWhenTheLockAloneLeavesNoMoveWithAllPawnsOut) {
    struct Case {
        const char* what;
        RuleSet rules;
        std::function<void(Table&)> setup;
        bool stalls;
    };
    auto allAt = [](int a, int b, int c, int d) {
        return [=](Table& t) { t.at(P(0, 0), a).at(P(0, 1), b).at(P(0, 2), c).at(P(0, 3), d); };
    };
    const RuleSet locked = with([](RuleSet& r) { r.homeLock = true; });
    const std::vector<Case> cases = {
        {"all four waiting at 50", locked, allAt(50, 50, 50, 50), true},
        {"one can still step onto 50 beside the others", master(),
         [](Table& t) { t.at(P(0, 0), 50).at(P(0, 1), 50).at(P(0, 2), 49).at(P(0, 3), 49); }, false},
        {"one can still step", locked, allAt(50, 50, 50, 45), false},
        {"one still in base", locked, allAt(50, 50, 50, -1), false},
        {"no lock", classic(), allAt(50, 50, 50, 50), false},
        {"home already open", locked, [allAt](Table& t) {
             allAt(50, 50, 50, 50)(t);
             t.opened(0);
         }, false},
        {"stuck behind a blockade, not by the lock", master(),
         [allAt](Table& t) {
             allAt(48, 48, 48, 48)(t);
             int sq = squareOf(0, 49);
             t.onSquare(P(1, 0), sq).onSquare(P(1, 1), sq).pair(P(1, 0), P(1, 1));
         },
         false},
    };
    for (auto& c : cases) {
        Table t;
        c.setup(t);
        EXPECT_EQ(homeLockStalls(t.b, c.rules, 0), c.stalls) << c.what;
    }
}

// ------------------------------------------------------------------ a bot's opinion

TEST(MoveScore, RanksTheMovesAsTheBotsDo) {
    const RuleSet quick = with([](RuleSet& r) {
        r.quick = true;
        r.homeLock = true;
    });
    const RuleSet teams = with([](RuleSet& r) { r.teams = true; });
    struct Case {
        const char* what;
        RuleSet rules;
        std::function<void(Table&)> setup;
        PawnId pawn;
        int roll;
        int score;
    };
    const PawnId me = P(0, 0);
    auto at = [](int i) { return [i](Table& t) { t.at(P(0, 0), i); }; };
    const std::vector<Case> cases = {
        {"bringing out with 6", classic(), [](Table&) {}, me, 6, 300},
        {"bringing out with the custom 1 is not worth 300", with([](RuleSet& r) { r.openValue = 1; }),
         [](Table&) {}, me, 1, 0},
        {"reaching home", classic(), at(50), me, 6, 1000},
        {"reaching home inside the column", classic(), at(53), me, 3, 1000},
        {"a pair reaching home on half the roll", master(),
         [](Table& t) { t.at(P(0, 0), 54).at(P(0, 1), 54).pair(P(0, 0), P(0, 1)).opened(0); }, me, 4, 1000},
        {"onto a safe square", classic(), at(5), me, 3, 400},
        {"onto a safe square that holds an opponent", classic(),
         [](Table& t) { t.at(P(0, 0), 5).onSquare(P(1, 0), 8); }, me, 3, 400},
        {"joining an own pawn", classic(), [](Table& t) { t.at(P(0, 0), kPlain).at(P(0, 1), kPlain + 2); }, me, 2,
         700},
        {"joining an own pawn beside an opponent", classic(),
         [](Table& t) { t.at(P(0, 0), kPlain).onSquare(P(1, 0), squareOf(0, kPlain + 2)).at(P(0, 1), kPlain + 2); },
         me, 2, 700},
        {"capturing", classic(), [](Table& t) { t.at(P(0, 0), kPlain).onSquare(P(2, 0), squareOf(0, kPlain + 2)); },
         me, 2, 500},
        {"a partner's pawn counts as another's", teams,
         [](Table& t) { t.at(P(0, 0), kPlain).onSquare(P(2, 0), squareOf(0, kPlain + 2)); }, me, 2, 500},
        {"leaving safety", classic(), at(8), me, 2, -100},
        {"safe to safe is still leaving", classic(), at(8), me, 5, -100},
        {"leaving the start square", classic(), at(0), me, 3, -100},
        {"an ordinary step", classic(), at(kPlain), me, 1, 0},
        // Half of 5 is 2: the whole roll (3 + 5) or half rounded up (5 + 3) would reach the star.
        {"a pair walks half the roll", master(),
         [](Table& t) { t.at(P(0, 0), 3).at(P(0, 1), 3).pair(P(0, 0), P(0, 1)); }, me, 5, 0},
        {"a pair walks half rounded down", master(),
         [](Table& t) { t.at(P(0, 0), 5).at(P(0, 1), 5).pair(P(0, 0), P(0, 1)); }, me, 5, 0},
        {"a pair onto a safe square on half the roll", master(),
         [](Table& t) { t.at(P(0, 0), 5).at(P(0, 1), 5).pair(P(0, 0), P(0, 1)); }, me, 6, 400},
        {"quick, home open: every move on the board 500", quick, [](Table& t) { t.at(P(0, 0), 8).opened(0); }, me, 2,
         500},
        {"quick, home open, even home is 500", quick, [](Table& t) { t.at(P(0, 0), 50).opened(0); }, me, 6, 500},
        {"quick, home open, base still 300", quick, [](Table& t) { t.opened(0); }, me, 6, 300},
        {"quick, home locked: ordinary scores", quick, at(8), me, 2, -100},
    };
    for (auto& c : cases) {
        Table t;
        c.setup(t);
        EXPECT_EQ(moveScore(t.b, c.rules, c.pawn, c.roll, 0), c.score) << c.what;
    }
}

TEST(MoveScore, QuickModeLooksAtTheSeatWhoseTurnItIs) {
    const RuleSet quick = with([](RuleSet& r) { r.quick = true; });
    Table t;
    t.at(P(2, 0), kPlain).opened(0);
    // Seat 0 plays its partner's pawns in a team match: its own open home counts.
    EXPECT_EQ(moveScore(t.b, quick, P(2, 0), 1, 0), 500);
    EXPECT_EQ(moveScore(t.b, quick, P(2, 0), 1, 2), 0);
}

// ------------------------------------------------------------------ the lockstep digest

TEST(Digest, TellsApartBoardsThatDifferInAnyAgreedFact) {
    Table base;
    base.at(P(0, 0), 10).at(P(1, 2), 30).at(P(1, 3), 30).pair(P(1, 2), P(1, 3));
    const uint64_t d0 = digest(base.b, 7);
    EXPECT_EQ(digest(base.b, 7), d0);
    struct Case {
        const char* what;
        std::function<void(Board&)> change;
        bool differs;
    };
    const std::vector<Case> cases = {
        {"a pawn one square on", [](Board& b) { b.pos[0][0] = 11; }, true},
        {"a pawn back in base", [](Board& b) { b.pos[0][0] = -1; }, true},
        {"a pair split", [](Board& b) { b.joint[1][2] = b.joint[1][3] = PawnId{}; }, true},
        {"a home opened", [](Board& b) { b.canEnterHome[3] = true; }, true},
        {"a pawn counted home", [](Board& b) { b.finishedPawns[1] = 1; }, true},
        {"another corner for a seat (each device turns its board)", [](Board& b) { b.corner[1] = 3; }, false},
    };
    for (auto& c : cases) {
        Board b = base.b;
        c.change(b);
        EXPECT_EQ(digest(b, 7) != d0, c.differs) << c.what;
    }
    EXPECT_NE(digest(base.b, 8), d0);  // the caller's turn and script position count too
}

// The digest as first written: FNV-1a taking every fact as its eight bytes, one at a time.
// Devices of older builds send this value, so a faster digest must give it bit for bit.
uint64_t byteWiseDigest(const Board& b, uint64_t extra) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (i * 8)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    mix(uint64_t(b.seats));
    for (int s = 0; s < b.seats; ++s) {
        for (int k = 0; k < kPawns; ++k) {
            mix(uint64_t(uint8_t(b.pos[s][k])));
            PawnId j = b.joint[s][k];
            mix(j.valid() ? uint64_t(j.seat * 4 + j.pawn + 1) : 0);
        }
        mix(b.canEnterHome[s]);
        mix(uint64_t(uint8_t(b.finishedPawns[s])));
    }
    mix(extra);
    return h;
}

TEST(Digest, GivesTheByteWiseValueOnRandomBoards) {
    Random rng(20270104);
    for (int round = 0; round < 5000; ++round) {
        Board b;
        b.reset(rng.range(0, kSeats + 1));
        for (int s = 0; s < kSeats; ++s) {
            for (int k = 0; k < kPawns; ++k) {
                // Any byte, not only the path's indices: negative ones must hash as they did.
                b.pos[s][k] = int8_t(rng.range(-128, 128));
                if (rng.range(0, 3) == 0) b.joint[s][k] = P(rng.range(0, kSeats), rng.range(0, kPawns));
            }
            b.canEnterHome[s] = rng.range(0, 2) == 1;
            b.finishedPawns[s] = int8_t(rng.range(-128, 128));
            b.corner[s] = int8_t(rng.range(0, kSeats));
        }
        // The caller's word: small ones and ones with every byte set.
        const uint64_t extra = rng.range(0, 2) ? rng.next() : uint64_t(rng.range(0, 256));
        ASSERT_EQ(digest(b, extra), byteWiseDigest(b, extra)) << "round " << round << " seats " << b.seats;
    }
}

}  // namespace
}  // namespace ludo::test
