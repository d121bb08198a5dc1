#pragma once
// The board and its rules as plain data: where every pawn stands, which pawns
// share a square (in order of arrival), blockades, and the decisions of a move:
// may it move, what does a bot think of it, what happens when it lands. The
// scene scripts call these and do the showing; the bench plays with them alone.
#include <array>
#include <bit>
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

// Square ids of each corner's path indices 0..63: past the final square they repeat it, so a
// destination up to six beyond can be looked up before it is known to lie on the path; and
// a row of 64 is found by a shift where one of 57 needs a multiply.
struct PaddedPathTable {
    uint8_t at[4][64];
    constexpr PaddedPathTable() : at{} {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 64; ++i) at[c][i] = uint8_t(squareOf(c, i < kFinalIndex ? i : kFinalIndex));
    }
};
inline constexpr PaddedPathTable kPaddedPaths{};

// The path index at which each corner's path passes each square (-1: it does not), so a set of
// squares turns into a set of path indices of one seat.
struct IndexTable {
    int8_t on[4][kSquareCount];
    constexpr IndexTable() : on{} {
        for (int c = 0; c < 4; ++c) {
            for (int q = 0; q < kSquareCount; ++q) on[c][q] = -1;
            for (int i = 0; i < kPathLength; ++i) on[c][squareOf(c, i)] = int8_t(i);
        }
    }
};
inline constexpr IndexTable kIndexOn{};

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
    // Both bytes compared at once: pawn lists are searched on every move.
    friend constexpr bool operator==(PawnId a, PawnId b) { return (a.seat == b.seat) & (a.pawn == b.pawn); }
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
    int squareIdOf(PawnId p) const { return at(p) < 0 ? -1 : kPaddedPaths.at[corner[p.seat]][at(p)]; }
    // index must lie on the path (0 to L - 1)
    int squareIdAt(int seat, int index) const { return kPaddedPaths.at[corner[seat]][index]; }
    const Square& square(int id) const { return squares[id]; }

    inline void addToSquare(int square, PawnId p);
    inline void removeFromSquare(int square, PawnId p);
    inline bool isOnSquare(int square, PawnId p) const;

    // Squares holding two pawns or more, one bit each (square id 64 + i in word 1). Only such a
    // square can bar a path, and there are few of them, so the movability of a whole seat visits
    // these instead of every square of every pawn's walk. Kept by addToSquare, removeFromSquare
    // and reset, the only writers of a square's count.
    uint64_t crowded(int word) const { return crowded_[word]; }

private:
    // A count that grew can only have made the square crowded, one that shrank only uncrowded.
    void noteGrown(int square) { crowded_[square >> 6] |= uint64_t(squares[square].count >= 2) << (square & 63); }
    void noteShrunk(int square) { crowded_[square >> 6] &= ~(uint64_t(squares[square].count < 2) << (square & 63)); }
    std::array<uint64_t, 2> crowded_{};
};
static_assert(kSquareCount <= 128, "the crowded squares fit two words");

inline void Board::addToSquare(int square, PawnId p) {
    if (square < 0) return;
    Square& q = squares[square];
    if (q.count < kMaxOnSquare) {
        q.pawns[q.count++] = p;
        ++q.bySeat[p.seat];
        noteGrown(square);
    }
}

inline void Board::removeFromSquare(int square, PawnId p) {
    if (square < 0) return;
    Square& q = squares[square];
    for (int i = 0; i < q.count; ++i) {
        if (q.pawns[i] == p) {
            for (int j = i + 1; j < q.count; ++j) q.pawns[j - 1] = q.pawns[j];
            --q.count;
            --q.bySeat[p.seat];
            noteShrunk(square);
            return;
        }
    }
}

inline bool Board::isOnSquare(int square, PawnId p) const {
    if (square < 0) return false;
    const Square& q = squares[square];
    for (int i = 0; i < q.count; ++i)
        if (q.pawns[i] == p) return true;
    return false;
}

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
inline MoveStart startMove(Board& b, PawnId p, int steps);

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
inline Settle settleMove(Board& b, const RuleSet& r, PawnId p);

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

// ---------------------------------------------------------------- moves, inline

[[gnu::always_inline]] inline MoveStart startMove(Board& b, PawnId p, int steps) {
    MoveStart m;
    m.pawn = p;
    m.from = b.at(p);
    if (m.from < 0) {
        m.fromBase = true;
        b.at(p) = 0;
        m.to = 0;
        return m;
    }
    const int walk = walkSteps(b, p, steps);
    m.walked = walk;
    m.partner = b.partner(p);
    if (m.partner.valid()) {
        b.removeFromSquare(b.squareIdOf(m.partner), m.partner);
        b.at(m.partner) = int8_t(b.at(m.partner) + walk);
    }
    b.removeFromSquare(b.squareIdOf(p), p);
    b.at(p) = int8_t(b.at(p) + walk);
    m.to = b.at(p);
    return m;
}

// The rarer halves of settleMove, out of line so that the common landing stays small: a team
// pair that parted onto two squares (q its partner), and a landing among other pawns off a
// safe square, where blockades form and captures happen (q the partner still with p, or none).
void settlePartedPair(Board& b, const RuleSet& r, PawnId p, PawnId q, Settle& s);
void settleAmongOthers(Board& b, const RuleSet& r, PawnId p, PawnId q, int square, Settle& s);

[[gnu::always_inline]] inline Settle settleMove(Board& b, const RuleSet& r, PawnId p) {
    Settle s;
    const int sq = b.squareIdOf(p);
    PawnId q = b.partner(p);
    if (__builtin_expect(q.valid() && b.squareIdOf(q) != sq, 0)) {
        settlePartedPair(b, r, p, q, s);
        q = PawnId{};
    }
    if (!b.isOnSquare(sq, p)) b.addToSquare(sq, p);
    if (q.valid() && !b.isOnSquare(sq, q)) b.addToSquare(sq, q);
    // Pawns on their final square are home and out of play: a pair there splits like on a safe
    // square, and no blockade forms there, or it would bar the seat's last pawns from home.
    if (isSafeSquare(sq) || b.at(p) == kFinalIndex) {
        if (q.valid()) {
            b.joint[p.seat][p.pawn] = PawnId{};
            b.joint[q.seat][q.pawn] = PawnId{};
            b.mainInJoint[p.seat][p.pawn] = false;
            b.mainInJoint[q.seat][q.pawn] = false;
            s.splitOnSafe = true;
        }
    } else if (b.square(sq).count >= 2) {
        settleAmongOthers(b, r, p, q, sq, s);
    }
    s.reachedFinal = s.reachedFinal || b.at(p) == kFinalIndex;
    return s;
}

// ---------------------------------------------------------------- a whole seat at once

// The turn engine asks the same questions for all four pawns of a seat at every roll; these
// answer them together, with the work shared and few branches: the dice decide most of them,
// and a branch the dice decide is a guess the processor often gets wrong. They give
// what canMove and moveScore give, for rolled values 1 to 6 (the caller sends anything else to
// those).

// Whether any pawn of the board stands in a blockade. A PawnId is (seat, pawn) bytes and an
// unset one has seat -1, so the sixteen partners are four words, and a pawn has a partner
// where the top bit of its seat byte is clear.
inline bool anyBlockade(const Board& b) {
    static_assert(sizeof(b.joint) == 32, "sixteen two-byte partners");
    static_assert(std::endian::native == std::endian::little, "the seat byte is the low byte of a partner");
    uint64_t w[4];
    __builtin_memcpy(w, &b.joint, sizeof w);
    constexpr uint64_t kSeatSigns = 0x0080008000800080ull;
    return ((w[0] & w[1] & w[2] & w[3]) & kSeatSigns) != kSeatSigns;
}

// Whether no pawn of the seat is in base (a base pawn has index -1: its sign bit is set).
inline bool noneInBase(const Board& b, int seat) {
    uint32_t w;
    __builtin_memcpy(&w, &b.pos[seat], sizeof w);
    return (w & 0x80808080u) == 0;
}

// The path indices of `seat` whose squares bar a walk (two pawns or more, the first of them in
// a blockade: the test canMove makes square by square), one bit each. Only crowded squares can
// bar, and without any blockade on the board none does.
inline uint64_t barredIndices(const Board& b, int seat) {
    if (!anyBlockade(b)) return 0;
    const int8_t* indexOn = kIndexOn.on[b.corner[seat]];
    uint64_t barred = 0;
    for (int word = 0; word < 2; ++word) {
        for (uint64_t m = b.crowded(word); m; m &= m - 1) {
            const int q = word * 64 + __builtin_ctzll(m);
            const int i = indexOn[q];
            if (i >= 0 && b.inJoint(b.square(q).pawns[0])) barred |= 1ull << i;
        }
    }
    return barred;
}

// canMove for the rolled value 1..6 of every pawn of `seat`, one bit per pawn; `locked` is the
// home lock as it holds for that seat (the stall check asks it with the home open, too).
[[gnu::always_inline]] inline unsigned movableMask(const Board& b, const RuleSet& r, int seat, int value, bool locked) {
    uint64_t partners;
    __builtin_memcpy(&partners, &b.joint[seat], sizeof partners);
    // Any pawn of the seat in a blockade (see anyBlockade), and the squares that bar its walks.
    const bool ownBlockade = r.blockades && (partners & 0x0080008000800080ull) != 0x0080008000800080ull;
    const uint64_t barred = r.blockades ? barredIndices(b, seat) : 0;
    unsigned mask = 0;
    if (!ownBlockade && !barred) {
        // No pair of the seat and nothing barring its path: as without blockades, only the opening
        // value, the path's end and the home lock decide.
#pragma GCC unroll 4
        for (int k = 0; k < kPawns; ++k) {
            const int at = b.pos[seat][k], dest = at + value;
            const bool leavesBase = (at < 0) & (value == r.openValue);
            const bool walks = (at >= 0) & (at != kFinalIndex) & (dest <= kFinalIndex) &
                               !((dest > kLastOpenIndex) & locked);
            mask |= unsigned(leavesBase | walks) << k;
        }
        return mask;
    }
#pragma GCC unroll 4
    for (int k = 0; k < kPawns; ++k) {
        const int at = b.pos[seat][k];
        const PawnId partner = b.joint[seat][k];
        const bool inJoint = partner.valid();
        const int steps = value >> int(inJoint);  // a blockade walks half the value
        const int dest = at + steps;
        bool partnerOk = true;
        // Only a team pair has its partner on another seat's path: rare enough for a branch.
        if (__builtin_expect(inJoint && partner.seat != seat, 0) && at >= 0)
            partnerOk = partnerMayWalk(b, r, partner, steps);
        // The squares walked over, at + 1 to the destination, as bits of `barred` (which has
        // none past the final square, so a walk beyond it is cut off there as canMove cuts it).
        // The masks by 63 only keep the shifts defined for a pawn off its path.
        const bool blocked = (barred >> ((at + 1) & 63)) & ((1u << steps) - 1);
        const bool onPath = (at >= 0) & (dest <= kFinalIndex);
        bool landsOnBlockade = false, landingOk = false;
        if (onPath && ((barred >> (dest & 63)) & 1)) {
            // A blockade stands where it would land: only a blockade may, on another seat's.
            const Square& q = b.square(b.squareIdAt(seat, dest));
            landsOnBlockade = q.count == 2;
            landingOk = inJoint && q.pawns[0].seat != seat;
        }
        const bool walks = !blocked & (at != kFinalIndex) & onPath & !((dest > kLastOpenIndex) & locked);
        const bool halves = !(inJoint & (value & 1));  // an odd value does not split in two
        const bool ok = at < 0 ? value == r.openValue
                               : halves & partnerOk & (landsOnBlockade ? landingOk : walks);
        mask |= unsigned(ok) << k;
    }
    return mask;
}


// moveScore for a rolled value 1..6 of a pawn on its path or in base, as selects rather than a
// ladder of branches: every rung is worked out, the first that holds wins.
inline int quickScore(const Board& b, const RuleSet& r, PawnId p, int steps, int current) {
    const int at = b.at(p);
    const int here = at < 0 ? 0 : at;
    const int dest = here + (b.inJoint(p) ? steps >> 1 : steps);
    const uint8_t* path = kPaddedPaths.at[b.corner[p.seat]];
    const bool hereSafe = kSafe.at[path[here]];
    const bool destOn = dest <= kFinalIndex;
    const Square& q = b.square(path[dest]);
    const bool self = dest == at;  // the pawn itself does not count
    const int own = q.bySeat[p.seat] - self, all = q.count - self;
    int score = hereSafe ? -100 : 0;
    score = (destOn & (all > own)) ? 500 : score;
    score = (destOn & (own > 0)) ? 700 : score;
    score = (!hereSafe & destOn & kSafe.at[path[dest]]) ? 400 : score;
    score = dest == kFinalIndex ? 1000 : score;
    score = (r.quick & b.canEnterHome[current]) ? 500 : score;
    score = at < 0 ? (steps == 6 ? 300 : 0) : score;
    return score;
}

}  // namespace ludo::rules
