#pragma once
// The board and its rules as plain data: where every pawn stands, which pawns
// share a square (in order of arrival), blockades, and the decisions of a move:
// may it move, what does a bot think of it, what happens when it lands. The
// scene scripts call these and do the showing; the bench plays with them alone.
#include <array>
#include <cstdint>

namespace ludo::rules {

// A seat's path: 0 its start square, 1..50 the common track, 51..55 its home column, 56 its final square.
inline constexpr int kPathLength = 57;             // L
inline constexpr int kFinalIndex = kPathLength - 1;  // L - 1
inline constexpr int kLastOpenIndex = kPathLength - 7;  // L - 7: the furthest a locked seat may go
inline constexpr int kTrackSquares = 52;
inline constexpr int kSquareCount = kTrackSquares + 4 * 5 + 4;  // track, four home columns, four finals
inline constexpr int kMaxOnSquare = 16;
inline constexpr int kSeats = 4;
inline constexpr int kPawns = 4;

// Square ids: 0..51 the common track (corner 0's start square is 0, each corner 13 further),
// 52 + 5 * corner + k the home column of a corner, 72 + corner its final square.
constexpr int squareOf(int corner, int index) {
    if (index < 0) return -1;
    if (index <= 50) return (corner * 13 + index) % kTrackSquares;
    if (index < kFinalIndex) return kTrackSquares + corner * 5 + (index - 51);
    return kTrackSquares + 20 + corner;
}
// Square of every path index of every corner, so the hot path looks squares up instead of computing them.
struct PathTable {
    uint8_t at[4][kPathLength];
    constexpr PathTable() : at{} {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < kPathLength; ++i) at[c][i] = uint8_t(squareOf(c, i));
    }
};
inline constexpr PathTable kPaths{};

// Start squares and the star squares eight steps after each start.
constexpr bool safeByRule(int square) {
    return square >= 0 && square < kTrackSquares && (square % 13 == 0 || square % 13 == 8);
}
struct SafeTable {
    bool at[kSquareCount];
    constexpr SafeTable() : at{} {
        for (int q = 0; q < kSquareCount; ++q) at[q] = safeByRule(q);
    }
};
inline constexpr SafeTable kSafe{};
constexpr bool isSafeSquare(int square) { return square >= 0 && square < kSquareCount && kSafe.at[square]; }

struct PawnId {
    int8_t seat = -1, pawn = -1;
    constexpr bool valid() const { return seat >= 0; }
    friend constexpr bool operator==(PawnId a, PawnId b) { return a.seat == b.seat && a.pawn == b.pawn; }
};

// The rule switches of a match.
struct RuleSet {
    int openValue = 6;        // die value that brings a pawn out of base (0: never)
    int extraRollValue = 6;   // die value that gives another roll (0: none)
    bool blockades = false;   // two own pawns on one square form a blockade
    bool homeLock = false;    // the home stretch opens only after the seat's first capture
    bool quick = false;       // the first pawn home finishes the seat
    bool teams = false;       // seats 0 and 2, 1 and 3 play together
};

struct Square {
    uint8_t count = 0;
    std::array<uint8_t, kSeats> bySeat{};       // how many of count belong to each seat
    std::array<PawnId, kMaxOnSquare> pawns{};  // arrival order, latest last
};

struct Board {
    std::array<std::array<int8_t, kPawns>, kSeats> pos{};       // path index, -1 in base
    std::array<std::array<PawnId, kPawns>, kSeats> joint{};     // blockade partner
    std::array<std::array<bool, kPawns>, kSeats> mainInJoint{};
    std::array<int8_t, kSeats> corner{};                        // board corner each seat plays from
    std::array<bool, kSeats> canEnterHome{};
    std::array<int8_t, kSeats> finishedPawns{};
    std::array<Square, kSquareCount> squares{};
    int seats = 0;

    Board() { reset(0); }
    void reset(int seatCount);

    int8_t& at(PawnId p) { return pos[p.seat][p.pawn]; }
    int at(PawnId p) const { return pos[p.seat][p.pawn]; }
    bool inJoint(PawnId p) const { return joint[p.seat][p.pawn].valid(); }
    PawnId partner(PawnId p) const { return joint[p.seat][p.pawn]; }
    int squareIdOf(PawnId p) const { return at(p) < 0 ? -1 : kPaths.at[corner[p.seat]][at(p)]; }
    // index must lie on the path (0 to L - 1)
    int squareIdAt(int seat, int index) const { return kPaths.at[corner[seat]][index]; }
    const Square& square(int id) const { return squares[id]; }

    void addToSquare(int square, PawnId p);
    void removeFromSquare(int square, PawnId p);
    bool isOnSquare(int square, PawnId p) const;
};

// The two seats of a team play together; a seat is its own partner outside team play.
constexpr int partnerSeat(int seat) { return (seat + 2) % 4; }
inline bool friendly(const RuleSet& r, int a, int b) { return a == b || (r.teams && partnerSeat(a) == b); }

// Whether pawn p may move `steps` (the rolled value), in the order the game checks it.
// (Defined below: it runs for every pawn at every roll.)
inline bool canMove(const Board& b, const RuleSet& r, PawnId p, int steps);

// Whether the home lock alone leaves the seat without any move for every roll, with all its
// pawns out: it could then never capture and never finish, and the match would stall.
bool homeLockStalls(const Board& b, const RuleSet& r, int seat);

// A bot's opinion of moving pawn p by the rolled value; `current` is the seat whose turn it is.
inline int moveScore(const Board& b, const RuleSet& r, PawnId p, int steps, int current);

// Steps a pawn walks for a rolled value: half of it (toward zero) for a blockade.
inline int walkSteps(const Board& b, PawnId p, int steps) { return b.inJoint(p) ? steps / 2 : steps; }

// Lifts the pawn (and its blockade partner) off its square and puts it at its destination
// index; from base it goes to its start square whatever the value. It joins the new
// square's list only when it settles.
struct MoveStart {
    PawnId pawn, partner;     // partner invalid for a single pawn
    int from = -1, to = -1;
    int walked = 0;           // squares walked (0 when leaving base)
    bool fromBase = false;
};
MoveStart startMove(Board& b, PawnId p, int steps);

// What happened when a move settled.
struct Settle {
    bool splitOnSafe = false;
    bool jointFormed = false;
    int captures = 0;
    std::array<PawnId, 8> captured{};  // the pawns sent back (blockade partners included)
    int capturedCount = 0;
    bool extraRoll = false;            // from a capture
    bool reachedFinal = false;
    bool partnerParted = false;        // a team pair parted and each pawn settled on its own square
};
// Settles a move that ended at `p`'s destination (a pair settles once, through its main pawn):
// puts the pawns on their square, splits a blockade on a safe square, forms blockades and
// captures. Captured pawns are sent back to base here.
Settle settleMove(Board& b, const RuleSet& r, PawnId p);

// Sends a pawn (and its blockade partner) back to base.
void sendToBase(Board& b, PawnId p);

// A stable summary of the board for comparing devices: every pawn's path index, blockades
// and finished counts, plus what the caller mixes in (turn, script position).
uint64_t digest(const Board& b, uint64_t extra);

// ---------------------------------------------------------------- hot rule functions

// The partner's pawn of a team pair walks on its own path. While that path is the common
// track the main pawn's checks cover it; where it turns into the partner's home column, that
// seat's lock and whatever stands in its column count too.
inline bool partnerMayWalk(const Board& b, const RuleSet& r, PawnId q, int steps) {
    const int from = b.at(q), dest = from + steps;
    if (dest <= kLastOpenIndex) return true;
    if (dest > kFinalIndex) return false;
    if (r.homeLock && !b.canEnterHome[q.seat]) return false;
    for (int i = from + 1 > kLastOpenIndex ? from + 1 : kLastOpenIndex + 1; i <= dest; ++i) {
        const Square& sq = b.square(b.squareIdAt(q.seat, i));
        if (sq.count >= 2 && b.inJoint(sq.pawns[0])) return false;
    }
    return true;
}

[[gnu::always_inline]] inline bool canMove(const Board& b, const RuleSet& r, PawnId p, int steps) {
    const int at = b.at(p);
    if (!r.blockades) {
        // Without blockades no pair ever forms, so only the opening value, the path's end and the
        // home lock decide. Written without branches: the dice make them unpredictable.
        const int dest = at + steps;
        const bool locked = r.homeLock & !b.canEnterHome[p.seat];
        const bool leavesBase = (at < 0) & (steps == r.openValue);
        const bool walks = (at >= 0) & (at != kFinalIndex) & (dest <= kFinalIndex) & !((dest > kLastOpenIndex) & locked);
        return leavesBase | walks;
    }
    // From base only the opening value counts; whatever stands on the start square does not matter.
    if (at < 0) return steps == r.openValue;
    if (b.inJoint(p)) {
        if (steps % 2) return false;
        steps /= 2;
        const PawnId q = b.partner(p);
        if (q.seat != p.seat && !partnerMayWalk(b, r, q, steps)) return false;
    }
    const int dest = at + steps;
    if (dest <= kFinalIndex) {
        const Square& q = b.square(b.squareIdAt(p.seat, dest));
        if (q.count == 2 && b.inJoint(q.pawns[0])) {
            if (!b.inJoint(p)) return false;
            return q.pawns[0].seat != p.seat;  // a blockade may land only on another seat's blockade
        }
    }
    const int last = dest < kFinalIndex ? dest : kFinalIndex;
    for (int i = at + 1; i <= last; ++i) {
        const Square& q = b.square(b.squareIdAt(p.seat, i));
        if (q.count >= 2 && b.inJoint(q.pawns[0])) return false;  // bars every seat, its own too
    }
    if (at == kFinalIndex || dest > kFinalIndex) return false;
    if (dest > kLastOpenIndex && r.homeLock && !b.canEnterHome[p.seat]) return false;
    return true;
}

[[gnu::always_inline]] inline int moveScore(const Board& b, const RuleSet& r, PawnId p, int steps, int current) {
    const int at = b.at(p);
    if (at < 0) return steps == 6 ? 300 : 0;
    if (r.quick && b.canEnterHome[current]) return 500;
    const int dest = at + (b.inJoint(p) ? steps / 2 : steps);
    if (dest == kFinalIndex) return 1000;
    const bool hereSafe = isSafeSquare(b.squareIdAt(p.seat, at));
    const int destSquare = dest <= kFinalIndex ? b.squareIdAt(p.seat, dest) : -1;
    if (!hereSafe && isSafeSquare(destSquare)) return 400;
    if (destSquare >= 0) {
        const Square& q = b.square(destSquare);
        int own = q.bySeat[p.seat], all = q.count;
        if (dest == at) --own, --all;  // the pawn itself does not count
        if (own > 0) return 700;
        if (all > own) return 500;
    }
    if (hereSafe) return -100;
    return 0;
}

}  // namespace ludo::rules
