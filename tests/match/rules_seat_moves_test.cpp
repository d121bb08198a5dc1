// The turn engine answers "which pawns may move, and which would a bot take" for a whole seat
// at once, with its own short cuts (a list of crowded squares, bit masks of barred path
// indices, scores as selects). Those answers must be the pawn-by-pawn rules' answers on every
// board a game can reach, or devices running different code paths would part ways. Boards
// here come from real games under every rule set, checked before every roll.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "match/rules/random.hpp"
#include "match/rules/turn_engine.hpp"
#include "match/rules/turn_engine_inline.hpp"

namespace ludo::test {
namespace {

using namespace ludo::rules;

struct Table {
    std::string name;
    RuleSet rules;
    int seats;
};

std::vector<Table> tables() {
    std::vector<Table> out;
    auto add = [&](std::string name, int32_t mode, bool teams, std::array<int32_t, 3> custom, int seats) {
        out.push_back({std::move(name), RulesFor(mode, teams, custom), seats});
    };
    add("classic", kModeClassic, false, {0, 0, 0}, 4);
    add("master", kModeMaster, false, {0, 0, 0}, 4);
    add("master_two", kModeMaster, false, {0, 0, 0}, 2);
    add("master_teams", kModeMaster, true, {0, 0, 0}, 4);
    add("quick", kModeQuick, false, {0, 0, 0}, 4);
    add("teams", kModeClassic, true, {0, 0, 0}, 4);
    add("custom_open1_blockades", kModeCustom, false, {1, 1, 1}, 3);
    add("custom_lock_blockades_teams", kModeCustom, true, {0, 0, 1}, 4);
    return out;
}

// The stall check as first written: every value and pawn with the lock, then on a copy of the
// board with the seat's home open.
bool stallsByCopy(const Board& b, const RuleSet& r, int seat) {
    if (!r.homeLock || b.canEnterHome[seat]) return false;
    for (int k = 0; k < kPawns; ++k)
        if (b.pos[seat][k] < 0) return false;
    for (int v = 1; v <= 6; ++v)
        for (int k = 0; k < kPawns; ++k)
            if (canMove(b, r, PawnId{int8_t(seat), int8_t(k)}, v)) return false;
    Board open = b;
    open.canEnterHome[seat] = true;
    for (int v = 1; v <= 6; ++v)
        for (int k = 0; k < kPawns; ++k)
            if (canMove(open, r, PawnId{int8_t(seat), int8_t(k)}, v)) return true;
    return false;
}

// Checks every shortcut against the pawn-by-pawn rules on one board; false after the first
// disagreement (reported through gtest).
bool agreesOn(const Match& m, const std::string& where) {
    const Board& b = m.board;
    const RuleSet& r = m.rules;
    for (int q = 0; q < kSquareCount; ++q) {
        const bool crowded = (b.crowded(q >> 6) >> (q & 63)) & 1;
        if (crowded != (b.square(q).count >= 2)) {
            ADD_FAILURE() << where << ": square " << q << " crowded bit " << crowded << ", count "
                          << int(b.square(q).count);
            return false;
        }
    }
    for (int seat = 0; seat < m.seats; ++seat) {
        for (const bool locked : {false, true}) {
            // The lock as a parameter: the board's own lock, and the home opened as the stall
            // check asks it.
            Board asked = b;
            asked.canEnterHome[seat] = !locked;
            const bool lockHolds = r.homeLock && locked;
            for (int v = 1; v <= 6; ++v) {
                const unsigned mask = movableMask(b, r, seat, v, lockHolds);
                // The bot's pawn, movability and score in one pass: the first of the highest
                // moveScore among the pawns canMove allows, or none.
                int expectedBot = -1, bestScore = 0;
                for (int k = 0; k < kPawns; ++k) {
                    const PawnId p{int8_t(seat), int8_t(k)};
                    if (!canMove(asked, r, p, v)) continue;
                    const int score = moveScore(b, r, p, v, m.current);
                    if (expectedBot < 0 || score > bestScore) expectedBot = k, bestScore = score;
                }
                const int bot = botPawn(b, r, seat, v, lockHolds, m.current);
                if (bot != expectedBot) {
                    ADD_FAILURE() << where << ": seat " << seat << " value " << v << " lock " << lockHolds
                                  << ": bot takes pawn " << bot << ", the rules say " << expectedBot;
                    return false;
                }
                for (int k = 0; k < kPawns; ++k) {
                    const PawnId p{int8_t(seat), int8_t(k)};
                    const bool expected = canMove(asked, r, p, v);
                    if (bool((mask >> k) & 1) != expected) {
                        ADD_FAILURE() << where << ": seat " << seat << " pawn " << k << " at " << b.at(p)
                                      << " value " << v << " lock " << lockHolds << ": canMove says "
                                      << expected;
                        return false;
                    }
                    if (quickScore(b, r, p, v, m.current) != moveScore(b, r, p, v, m.current)) {
                        ADD_FAILURE() << where << ": seat " << seat << " pawn " << k << " at " << b.at(p)
                                      << " value " << v << ": score " << quickScore(b, r, p, v, m.current)
                                      << ", moveScore " << moveScore(b, r, p, v, m.current);
                        return false;
                    }
                }
            }
        }
        if (homeLockStalls(b, r, seat) != stallsByCopy(b, r, seat)) {
            ADD_FAILURE() << where << ": seat " << seat << " stall check disagrees";
            return false;
        }
        // The quick answer before the stall check: a single pawn that may step once with the
        // home locked, so a 1 moves it.
        if (singleStepsUnderLock(b, seat, r.blockades ? barredIndices(b, seat) : 0)) {
            Board locked = b;
            locked.canEnterHome[seat] = false;
            RuleSet withLock = r;
            withLock.homeLock = true;
            bool anyMoves = false;
            for (int k = 0; k < kPawns; ++k) anyMoves |= canMove(locked, withLock, PawnId{int8_t(seat), int8_t(k)}, 1);
            if (!anyMoves) {
                ADD_FAILURE() << where << ": seat " << seat << " said to step once under the lock, yet no pawn moves a 1";
                return false;
            }
        }
    }
    return true;
}

class SeatMoves : public ::testing::TestWithParam<Table> {};

TEST_P(SeatMoves, AgreeWithThePawnByPawnRulesOnEveryBoardOfRealGames) {
    const Table& t = GetParam();
    Match m;
    int boards = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        Random random(seed * 104729 + 7);
        m.start(t.seats, t.rules, int(seed % uint64_t(t.seats)));
        for (int turn = 0; turn < 4000 && !m.over(); ++turn) {
            bool again = true;
            while (again) {
                const std::string where = t.name + " seed " + std::to_string(seed) + " turn " + std::to_string(turn);
                ++boards;
                ASSERT_TRUE(agreesOn(m, where));
                const int v = random.range(1, 7);
                // The decision against one made pawn by pawn on a copy of the match.
                Match copy = m;
                const RollDecision d = DecideRoll(m, v);
                if (d.kind != RollKind::ThirdExtraValue) {
                    const int mover = copy.moverOf(copy.current);
                    if (stallsByCopy(copy.board, copy.rules, mover)) copy.board.canEnterHome[mover] = true;
                    int count = 0;
                    for (int k = 0; k < kPawns; ++k)
                        count += canMove(copy.board, copy.rules, PawnId{int8_t(mover), int8_t(k)}, v);
                    ASSERT_EQ(d.count, count) << where;
                    ASSERT_EQ(m.board.canEnterHome[mover], copy.board.canEnterHome[mover]) << where;
                }
                if (d.kind == RollKind::ThirdExtraValue || d.kind == RollKind::Nothing) break;
                const PawnId p = d.kind == RollKind::Lone ? d.pawn : BotChoice(m, d);
                if (d.kind == RollKind::Choice) {
                    // The bot's choice: the first of the highest moveScore.
                    PawnId best{};
                    int bestScore = 0;
                    for (int i = 0; i < d.count; ++i) {
                        const int s = moveScore(m.board, m.rules, d.movable[i], v, m.current);
                        if (!best.valid() || s > bestScore) best = d.movable[i], bestScore = s;
                    }
                    ASSERT_EQ(p, best) << where;
                }
                again = ApplyMove(m, p, v).rollAgain;
            }
            if (!m.over()) PassTurn(m, m.current);
        }
    }
    EXPECT_GT(boards, 1000);
}

INSTANTIATE_TEST_SUITE_P(EveryRuleSet, SeatMoves, ::testing::ValuesIn(tables()),
                         [](const ::testing::TestParamInfo<Table>& info) { return info.param.name; });

// Whether two matches agree on everything a device shows or compares: the digest, the turn
// state, the ranking and every square's pawns in their order of arrival.
bool sameMatch(const Match& a, const Match& b, const std::string& where) {
    const bool turn = a.current == b.current && a.extraValues == b.extraValues && a.extraRoll == b.extraRoll &&
                      a.extraWhy == b.extraWhy && a.status == b.status && a.place == b.place && a.teamMark == b.teamMark;
    if (!turn || MatchDigest(a) != MatchDigest(b)) {
        ADD_FAILURE() << where << ": turn state or digest differs";
        return false;
    }
    for (int q = 0; q < kSquareCount; ++q) {
        const Square& x = a.board.square(q);
        const Square& y = b.board.square(q);
        bool same = x.count == y.count && x.bySeat == y.bySeat;
        for (int i = 0; same && i < x.count; ++i) same = x.pawns[i] == y.pawns[i];
        if (!same) {
            ADD_FAILURE() << where << ": square " << q << " holds other pawns";
            return false;
        }
    }
    return true;
}

// Runs `body` with the rules of `t` both ways the one-pass roll and move can read them: as the
// match holds them, and with their switches compiled in (as the playouts take them).
template <class Body>
void underBothReadings(const Table& t, Body&& body) {
    body(t.rules, t.name + " (rules as held)");
    inlined::withFixedRules(t.rules, [&](const auto& fixed) { body(fixed, t.name + " (switches compiled in)"); });
}

// One roll of `v` both ways, the playouts' one-pass roll and move on `fast`, the turn engine's
// decision, choice and move on `full`: the same answer and the same match after it. `again` is
// whether the seat rolls again (false when nothing moved).
template <class Rules>
void rollBothWays(Match& fast, Match& full, const Rules& rules, int v, const std::string& where, bool& again) {
    again = false;
    const inlined::BotMove move = inlined::BotRollUnder(fast, rules, v);
    const RollDecision d = DecideRoll(full, v);
    const bool moves = d.kind == RollKind::Lone || d.kind == RollKind::Choice;
    ASSERT_EQ(move.pawn.valid(), moves) << where;
    if (!moves) return;
    int captures = 0;
    const bool fastAgain = inlined::BotApplyUnder(fast, rules, move, v, captures);
    const MoveOutcome out = ApplyMove(full, d.kind == RollKind::Lone ? d.pawn : BotChoice(full, d), v);
    ASSERT_EQ(fastAgain, out.rollAgain) << where;
    ASSERT_EQ(captures, out.settle.captures) << where;
    ASSERT_TRUE(sameMatch(fast, full, where));
    again = out.rollAgain;
}

// The playouts' one-pass roll and move against the turn engine's decision, choice and move,
// fed the same dice: the same match after every roll, on every rule set.
TEST_P(SeatMoves, ThePlayoutsRollAndMoveAsTheTurnEngineDoes) {
    underBothReadings(GetParam(), [&](const auto& rules, const std::string& name) {
        const Table& t = GetParam();
        Match fast, full;
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            Random random(seed * 7727 + 3);
            fast.start(t.seats, t.rules, int(seed % uint64_t(t.seats)));
            full.start(t.seats, t.rules, int(seed % uint64_t(t.seats)));
            for (int turn = 0; turn < 4000 && !full.over(); ++turn) {
                const std::string where = name + " seed " + std::to_string(seed) + " turn " + std::to_string(turn);
                for (bool again = true; again;)
                    ASSERT_NO_FATAL_FAILURE(rollBothWays(fast, full, rules, random.range(1, 7), where, again));
                ASSERT_TRUE(sameMatch(fast, full, where));
                if (!full.over()) {
                    PassTurn(full, full.current);
                    inlined::PassTurn(fast, fast.current);
                }
            }
            ASSERT_TRUE(full.over()) << name << " seed " << seed;
        }
    });
}

// The barring squares worked out from the board alone: two pawns or more, the first of them
// in a blockade (as canMove tests a square).
bool barsByBoard(const Board& b, int q) { return b.square(q).count >= 2 && b.inJoint(b.square(q).pawns[0]); }

// The board's kept sets against the board itself: the seats on each square, and the barring
// squares and their path indices. While the blockade pattern the barring sets were kept for
// still holds they must be right as kept, square by square, by the moves alone; once it has
// changed, only after the turn engine brings them up to date.
bool keptSetsAgree(Board& b, const std::string& where, int& keptAsMoved) {
    for (int q = 0; q < kSquareCount; ++q) {
        unsigned seats = 0;
        for (int s = 0; s < kSeats; ++s) seats |= unsigned(b.square(q).bySeat[s] > 0) << s;
        if (b.seatsOn(q) != seats) {
            ADD_FAILURE() << where << ": square " << q << " kept seats " << b.seatsOn(q) << ", its pawns' " << seats;
            return false;
        }
    }
    for (const bool synced : {false, true}) {
        if (synced) b.syncBarring();
        else if (b.keptPattern() != b.jointSigns()) continue;
        else ++keptAsMoved;
        const char* when = synced ? " (brought up to date)" : " (as the moves kept it)";
        for (int q = 0; q < kSquareCount; ++q) {
            const bool kept = (b.keptBarring(q >> 6) >> (q & 63)) & 1;
            if (kept != barsByBoard(b, q)) {
                ADD_FAILURE() << where << when << ": square " << q << " kept barring " << kept;
                return false;
            }
        }
        for (int corner = 0; corner < 4; ++corner) {
            uint64_t expected = 0;
            for (int i = 0; i < kPathLength; ++i) expected |= uint64_t(barsByBoard(b, squareOf(corner, i))) << i;
            if (b.keptBarredOnPath(corner) != expected) {
                ADD_FAILURE() << where << when << ": corner " << corner << " kept barred indices " << std::hex
                              << b.keptBarredOnPath(corner) << ", the board's " << expected;
                return false;
            }
        }
    }
    return true;
}

// Both move paths, the turn engine's and the playouts', keep the seats on each square and the
// barring squares as the board has them after every move, under every rule set (without
// blockades: no barring square, ever).
TEST_P(SeatMoves, TheKeptSquareSetsAreTheBoardsAfterEveryMove) {
    underBothReadings(GetParam(), [&](const auto& rules, const std::string& name) {
        const Table& t = GetParam();
        Match fast, full;
        int keptAsMoved = 0;
        for (uint64_t seed = 1; seed <= 30; ++seed) {
            Random random(seed * 6007 + 11);
            fast.start(t.seats, t.rules, int(seed % uint64_t(t.seats)));
            full.start(t.seats, t.rules, int(seed % uint64_t(t.seats)));
            ASSERT_TRUE(keptSetsAgree(fast.board, name + " seed " + std::to_string(seed) + " start", keptAsMoved));
            for (int turn = 0; turn < 4000 && !full.over(); ++turn) {
                const std::string where = name + " seed " + std::to_string(seed) + " turn " + std::to_string(turn);
                for (bool again = true; again;) {
                    const int v = random.range(1, 7);
                    const inlined::BotMove move = inlined::BotRollUnder(fast, rules, v);
                    const RollDecision d = DecideRoll(full, v);
                    if (!move.pawn.valid()) break;
                    int captures = 0;
                    inlined::BotApplyUnder(fast, rules, move, v, captures);
                    again = ApplyMove(full, d.kind == RollKind::Lone ? d.pawn : BotChoice(full, d), v).rollAgain;
                    ASSERT_TRUE(keptSetsAgree(fast.board, where + " playout move", keptAsMoved));
                    ASSERT_TRUE(keptSetsAgree(full.board, where + " engine move", keptAsMoved));
                }
                if (!full.over()) {
                    PassTurn(full, full.current);
                    inlined::PassTurn(fast, fast.current);
                }
            }
        }
        EXPECT_GT(keptAsMoved, 1000);  // the kept sets were checked as the moves left them, not only resynced
    });
}

// A board set up at random and crowded with pairs: most pawns stand on a few squares of the
// track, the rest anywhere on their paths (home columns, the lock's limit and the final square
// included) or in base, and two friendly pawns alone on a square that is neither safe nor final
// pair where the rules form pairs. Real games seldom reach most of these: a pair landing on
// another seat's pair of two, or on one past the lock's limit, a pair walking over a pair to
// land on one, pawns in base behind a pair on the start's next squares, a pair in a home column.
Match crowdedBoard(const Table& t, Random& random) {
    Match m;
    m.start(t.seats, t.rules, 0);
    Board& b = m.board;
    int pool[5];
    for (int& q : pool) q = random.range(0, kTrackSquares);
    for (int s = 0; s < t.seats; ++s) {
        for (int k = 0; k < kPawns; ++k) {
            const int where = random.range(0, 10);
            if (where < 2) continue;  // in base
            const int index = where < 7 ? kIndexOn.on[b.corner[s]][pool[random.range(0, 5)]]
                                        : random.range(0, kPathLength);
            if (index < 0) continue;  // the one track square off this seat's path
            const PawnId p{int8_t(s), int8_t(k)};
            const int square = squareOf(b.corner[s], index);
            // No other seat's pawn shares an unsafe square: a landing there would have captured it.
            const Square& q = b.square(square);
            if (!isSafeSquare(square) && q.count > 0 && !friendly(t.rules, q.pawns[0].seat, s)) continue;
            b.pos[s][k] = int8_t(index);
            b.addToSquare(square, p);
        }
        b.canEnterHome[s] = random.range(0, 2) == 1;
    }
    if (t.rules.blockades) {
        for (int square = 0; square < kSquareCount; ++square) {
            const Square& q = b.square(square);
            if (q.count != 2 || isSafeSquare(square) || square >= kTrackSquares + 20 || random.range(0, 4) == 0)
                continue;
            const PawnId first = q.pawns[0], second = q.pawns[1];
            if (!friendly(t.rules, first.seat, second.seat)) continue;
            b.joint[first.seat][first.pawn] = second;
            b.joint[second.seat][second.pawn] = first;
            b.mainInJoint[second.seat][second.pawn] = true;  // the one that arrived, as a landing pairs them
        }
    }
    RecountHome(m);
    m.current = random.range(0, t.seats);
    return m;
}

// On crowded random boards, the seat-wide answers are the pawn-by-pawn rules', and the
// playouts' roll and move are the turn engine's for every value, under every rule set.
TEST_P(SeatMoves, AgreeWithThePawnByPawnRulesOnCrowdedRandomBoards) {
    const Table& t = GetParam();
    Random random(uint64_t(t.seats) * 7919 + uint64_t(t.rules.blockades) * 2 + uint64_t(t.rules.teams));
    for (int round = 0; round < 1500; ++round) {
        const Match m = crowdedBoard(t, random);
        const std::string where = t.name + " board " + std::to_string(round);
        ASSERT_TRUE(agreesOn(m, where));
        underBothReadings(t, [&](const auto& rules, const std::string& name) {
            for (int v = 1; v <= 6; ++v) {
                const std::string at = where + " " + name + " value " + std::to_string(v);
                Match fast = m, full = m;
                bool again = false;
                ASSERT_NO_FATAL_FAILURE(rollBothWays(fast, full, rules, v, at, again));
            }
        });
    }
}

// A pair forming or splitting off the turn engine's moves (a device applying what it was sent,
// a test setting a board up): the kept sets follow once brought up to date.
TEST(SeatMoves, TheKeptBarringSquaresFollowAPairSetUpByHand) {
    Board b;
    b.reset(4);
    const PawnId a{2, 0}, c{2, 1};
    const int index = 9;  // a plain square of seat 2's track
    for (const PawnId p : {a, c}) {
        b.at(p) = int8_t(index);
        b.addToSquare(b.squareIdOf(p), p);
    }
    int ignored = 0;
    struct Step {
        const char* what;
        bool paired;
    };
    for (const Step& step : {Step{"paired", true}, Step{"split", false}, Step{"paired again", true}}) {
        b.joint[2][0] = step.paired ? c : PawnId{};
        b.joint[2][1] = step.paired ? a : PawnId{};
        b.mainInJoint[2][0] = step.paired;
        ASSERT_TRUE(keptSetsAgree(b, step.what, ignored));
        EXPECT_EQ(bool((b.keptBarredOnPath(2) >> index) & 1), step.paired) << step.what;
        // Seat 0 plays from corner 0: the same square is 26 further along its path.
        EXPECT_EQ(bool((b.keptBarredOnPath(0) >> (index + 26)) & 1), step.paired) << step.what;
    }
}

// The movability of a seat with nothing barring its path, worked out on its four index bytes
// at once, against canMove at every edge of the path: in base, at the start, on either side of
// the lock's limit and of the final square, for every value, both opening values and both
// states of the lock. Each byte's answer must be its own, whatever stands in the other three.
TEST(SeatMoves, TheSeatsMovabilityAtOnceIsCanMoveAtEveryEdgeOfThePath) {
    const int edges[] = {-1, 0, 1, 43, 44, 45, 49, 50, 51, 52, 55, 56};
    for (const int open : {6, 1}) {
        for (const bool lock : {false, true}) {
            RuleSet r;
            r.openValue = r.extraRollValue = open;
            r.homeLock = true;
            Board b;
            b.reset(4);
            b.canEnterHome[1] = !lock;
            Random random(uint64_t(open * 2 + lock));
            for (int round = 0; round < 400; ++round) {
                // Seat 1's four pawns on edge indices drawn at random (squares need not be listed:
                // nothing here reads them).
                for (int k = 0; k < kPawns; ++k) b.pos[1][k] = int8_t(edges[random.range(0, int(std::size(edges)))]);
                for (int v = 1; v <= 6; ++v) {
                    unsigned expected = 0;
                    for (int k = 0; k < kPawns; ++k) expected |= unsigned(canMove(b, r, PawnId{1, int8_t(k)}, v)) << k;
                    const unsigned got = movableMask(b, r, 1, v, lock);
                    ASSERT_EQ(got, expected) << "open " << open << " lock " << lock << " value " << v << " pawns at "
                                             << int(b.pos[1][0]) << " " << int(b.pos[1][1]) << " "
                                             << int(b.pos[1][2]) << " " << int(b.pos[1][3]);
                }
            }
        }
    }
}

// A blockade barring a walk: the short cut must see it on the square it stands on, whichever
// seat's path crosses that square, and must forget it once the pair splits.
TEST(SeatMoves, ABlockadeBarsEveryPathThatCrossesItAndNoLongerOnceSplit) {
    RuleSet r = RulesFor(kModeMaster, false, {0, 0, 0});
    Board b;
    b.reset(4);
    auto put = [&](PawnId p, int index) {
        b.at(p) = int8_t(index);
        b.addToSquare(b.squareIdOf(p), p);
    };
    // Seat 1's pair on the square 20 steps on from seat 0's start (a plain square).
    const int square = squareOf(0, 20);
    const PawnId a{1, 0}, c{1, 1};
    int indexOfSeat1 = -1;
    for (int i = 0; i <= 50; ++i)
        if (squareOf(1, i) == square) indexOfSeat1 = i;
    ASSERT_GE(indexOfSeat1, 0);
    put(a, indexOfSeat1);
    put(c, indexOfSeat1);
    b.joint[1][0] = c;
    b.joint[1][1] = a;
    b.mainInJoint[1][0] = true;
    b.canEnterHome[0] = true;
    put(PawnId{0, 0}, 17);
    for (int v = 1; v <= 6; ++v)
        EXPECT_EQ(bool(movableMask(b, r, 0, v, false) & 1), canMove(b, r, PawnId{0, 0}, v)) << "value " << v;
    EXPECT_FALSE(movableMask(b, r, 0, 4, false) & 1);  // would pass over it
    EXPECT_FALSE(movableMask(b, r, 0, 3, false) & 1);  // would land on it
    b.joint[1][0] = b.joint[1][1] = PawnId{};
    EXPECT_TRUE(movableMask(b, r, 0, 4, false) & 1);
    EXPECT_TRUE(movableMask(b, r, 0, 3, false) & 1);
}

// The turn passes to the first playing seat after the one that held it, round the table, and
// stays with that seat when no other plays; the short cut for a table where everyone still
// plays must agree with that whatever the statuses, table sizes and seats asked from.
TEST(TurnOrder, TheNextSeatIsTheFirstPlayingOneRoundTheTableForEveryMixOfStatuses) {
    const SeatStatus statuses[] = {SeatStatus::Playing, SeatStatus::Ranked, SeatStatus::Departed};
    for (int seats = 1; seats <= kSeats; ++seats) {
        int combos = 1;
        for (int s = 0; s < seats; ++s) combos *= 3;
        for (int combo = 0; combo < combos; ++combo) {
            Match m;
            m.start(seats, RuleSet{}, 0);
            for (int s = 0, c = combo; s < seats; ++s, c /= 3) m.status[s] = statuses[c % 3];
            for (int from = -1; from <= seats; ++from) {
                int expected = ((from % seats) + seats) % seats;
                for (int step = 1; step <= seats; ++step) {
                    const int i = ((from + step) % seats + seats) % seats;
                    if (m.status[i] == SeatStatus::Playing) {
                        expected = i;
                        break;
                    }
                }
                EXPECT_EQ(NextPlayingSeat(m, from), expected)
                    << seats << " seats, statuses " << combo << ", from " << from;
            }
        }
    }
}

}  // namespace
}  // namespace ludo::test
