#pragma once
// The board and its rules as plain data: where every pawn stands, which pawns
// share a square (in order of arrival), blockades, and the decisions of a move:
// may it move, what does a bot think of it, what happens when it lands. The
// scene scripts call these and do the showing; the bench plays with them alone.
#include <array>
#include <bit>
#include <cstddef>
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

// Each square as the bit of the path index at which each corner's path passes it (none where
// it does not), so a set of squares is kept as the path indices of every corner at once.
struct SquarePathBits {
    uint64_t of[kSquareCount][4];
    constexpr SquarePathBits() : of{} {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < kPathLength; ++i) of[squareOf(c, i)][c] = 1ull << i;
    }
};
inline constexpr SquarePathBits kSquarePathBits{};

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

// A rule set whose switches are fixed when the code is compiled, with the die values as the
// match has them. The hot per-roll functions take either this or a RuleSet: with the switches
// known, a roll under rules without blockades carries no test of them, and none is read back
// from the match after every store to the board (a byte store may write anything, as far as
// the compiler knows). The playouts run one copy of their loop per combination.
template <bool kBlockades, bool kHomeLock, bool kQuick, bool kTeams>
struct FixedRules {
    static constexpr bool blockades = kBlockades, homeLock = kHomeLock, quick = kQuick, teams = kTeams;
    int openValue = 6, extraRollValue = 6;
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

    // Gives how many pawns stood on the square before (0 for no square).
    inline unsigned addToSquare(int square, PawnId p);
    inline void removeFromSquare(int square, PawnId p);
    inline bool isOnSquare(int square, PawnId p) const;

    // Squares holding two pawns or more, one bit each (square id 64 + i in word 1). Only such a
    // square can bar a path, and there are few of them, so the movability of a whole seat visits
    // these instead of every square of every pawn's walk. Kept by addToSquare, removeFromSquare
    // and reset, the only writers of a square's count.
    uint64_t crowded(int word) const { return crowded_[word]; }

    // The seats with a pawn on a square, one bit each: what a bot asks of the square each pawn
    // would land on (its own pawns there, others), one byte instead of the count and a seat's
    // count in the square. Kept by the same writers as crowded().
    unsigned seatsOn(int square) const { return seatsOn_[square]; }

    // Which pawns stand in a blockade, as the sign bits of the sixteen partners' seat bytes (a
    // set bit: no partner); pawn k of seat s is bit 8 s + 2 k, where its partner's seat byte lies
    // among the partners' 32 bytes. Two loads and two byte-sign gathers.
    uint64_t jointSigns() const {
        static_assert(sizeof(joint) == 32 && sizeof(PawnId) == 2 && offsetof(PawnId, seat) == 0,
                      "the partners are 32 bytes, each seat byte at an even one");
#if defined(__SSE2__)
        // The compiler's own vector type and byte-sign gather (what SSE2's header wraps).
        typedef char Bytes16 __attribute__((vector_size(16)));
        Bytes16 low, high;
        __builtin_memcpy(&low, &joint[0], sizeof low);
        __builtin_memcpy(&high, &joint[2], sizeof high);
        const uint32_t signs =
            uint32_t(__builtin_ia32_pmovmskb128(low)) | uint32_t(__builtin_ia32_pmovmskb128(high)) << 16;
        return signs & 0x55555555u;
#else
        uint64_t signs = 0;
        for (int s = 0; s < kSeats; ++s)
            for (int k = 0; k < kPawns; ++k) signs |= uint64_t(joint[s][k].seat < 0) << (8 * s + 2 * k);
        return signs;
#endif
    }
    static constexpr uint64_t kNoJoints = 0x55555555ull;  // jointSigns with no pawn in a blockade

    // The squares that bar every walk (two pawns or more, the first of them in a blockade), one
    // bit each as in crowded(). The partners are public and written by whoever settles a move,
    // so the set is kept for the blockade pattern last seen (jointSeen_): the square mutators
    // keep it square by square, and it is trusted only while the partners still show that
    // pattern; otherwise it is worked out again from the crowded squares.
    // `signs` is jointSigns().
    void barringSquares(uint64_t signs, uint64_t out[2]) const {
        if (signs == jointSeen_) {
            out[0] = barring_[0], out[1] = barring_[1];
        } else {
            barringFor(signs, out);
        }
    }
    // The same set as the path indices of a seat playing from `corner` (what bars its walks),
    // kept alongside it for every corner: a seat's barred indices are a load, not a turn of the
    // square set onto its path at every roll.
    uint64_t barredOnPath(uint64_t signs, int corner) const {
        if (signs == jointSeen_) return barredPaths_[corner & 3];
        uint64_t squares[2];
        barringFor(signs, squares);
        return pathBitsOfSquares(squares, corner);
    }
    // Brings the kept sets up to the partners as they stand, so the reads after it take the
    // short way (the turn engine calls it once per roll), and gives the barred path indices of
    // every corner.
    const std::array<uint64_t, 4>& syncBarring() {
        const uint64_t seen = jointSigns();
        if (__builtin_expect(seen != jointSeen_, 0)) resyncBarring(seen);
        return barredPaths_;
    }
    // The kept sets as they stand, and the blockade pattern they were kept for (what a check of
    // the kept state against the board reads).
    uint64_t keptBarring(int word) const { return barring_[word]; }
    uint64_t keptBarredOnPath(int corner) const { return barredPaths_[corner & 3]; }
    uint64_t keptPattern() const { return jointSeen_; }

    // A set of squares (as crowded() gives them) as the path indices of a seat playing from
    // `corner`: its track indices 0..50 are the 52 track squares turned by 13 per corner, its
    // home column and final square are five bits and one further up.
    static uint64_t pathBitsOfSquares(const uint64_t squares[2], int corner) {
        const int c = corner & 3, turn = 13 * c;
        const uint64_t track = squares[0] & ((1ull << kTrackSquares) - 1);
        // (For corner 0 the left shift by 52 leaves only bits above index 50, which the mask drops.)
        const uint64_t onTrack = ((track >> turn) | (track << (kTrackSquares - turn))) & ((1ull << 51) - 1);
        // The four home columns and final squares, squares 52 to 75, as bits 0 to 23 of one word.
        const uint64_t homes = squares[0] >> kTrackSquares | squares[1] << (64 - kTrackSquares);
        const uint64_t home = (homes >> (5 * c)) & 31;
        const uint64_t last = (homes >> (20 + c)) & 1;
        return onTrack | home << 51 | last << kFinalIndex;
    }

private:
    void barringFor(uint64_t seen, uint64_t out[2]) const {
        for (int word = 0; word < 2; ++word) {
            out[word] = 0;
            for (uint64_t m = crowded_[word]; m; m &= m - 1) {
                const int q = word * 64 + __builtin_ctzll(m);
                out[word] |= uint64_t(barsUnder(seen, q)) << (q & 63);
            }
        }
    }
    // Out of line: the partners change pattern on few rolls (a pair forms, splits or goes home).
    [[gnu::noinline]] void resyncBarring(uint64_t seen) {
        jointSeen_ = seen;
        uint64_t fresh[2];
        barringFor(seen, fresh);
        barring_ = {fresh[0], fresh[1]};
        for (int c = 0; c < 4; ++c) barredPaths_[c] = pathBitsOfSquares(fresh, c);
    }
    bool barsUnder(uint64_t seen, int square) const {
        const Square& q = squares[square];
        return (q.count >= 2) & barsFirst(seen, q.pawns[0]);
    }
    // Whether a crowded square whose first pawn is `first` bars, under the blockade pattern `seen`.
    static bool barsFirst(uint64_t seen, PawnId first) {
        return !((seen >> ((first.seat & 3) * 8 + (first.pawn & 3) * 2)) & 1);
    }
    // Flips a square's barring bit, in the square set and in every corner's path indices.
    void flipBarring(int square) {
        barring_[square >> 6] ^= 1ull << (square & 63);
        const uint64_t* on = kSquarePathBits.of[square];
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) barredPaths_[c] ^= on[c];
    }
    bool barringBit(int square) const { return (barring_[square >> 6] >> (square & 63)) & 1; }
    std::array<uint64_t, 2> crowded_{};
    std::array<uint8_t, kSquareCount> seatsOn_{};
    std::array<uint64_t, 2> barring_{};
    std::array<uint64_t, 4> barredPaths_{};  // barring_ as each corner's path indices
    uint64_t jointSeen_ = kNoJoints;
};
static_assert(kSquareCount <= 128, "the crowded squares fit two words");

// A pawn id as its two bytes at once. Pawn lists are written and searched whole ids at a time:
// an id stored byte by byte and then read as one word (the barring bit reads a square's first
// pawn) would wait for both stores to reach memory.
inline uint16_t idBits(PawnId p) {
    uint16_t v;
    __builtin_memcpy(&v, &p, sizeof v);
    return v;
}

inline unsigned Board::addToSquare(int square, PawnId p) {
    if (square < 0) return 0;
    Square& q = squares[square];
    const unsigned before = q.count;
    if (before < kMaxOnSquare) {
        const uint16_t id = idBits(p);
        __builtin_memcpy(static_cast<void*>(&q.pawns[before]), &id, sizeof id);
        q.count = uint8_t(before + 1);
        ++q.bySeat[p.seat];
        seatsOn_[square] = uint8_t(seatsOn_[square] | 1u << (p.seat & 3));
        if (before == 0) return 0;  // alone there (most moves): not crowded, not barring
        crowded_[square >> 6] |= 1ull << (square & 63);
        // Only a count that reached two can start to bar (the first pawn is the one already
        // there); a fuller square keeps its first pawn, and its bit.
        // (Without blockades never: no bit to flip, and no branch the dice decide.)
        if ((before == 1) & barsFirst(jointSeen_, q.pawns[0])) flipBarring(square);
    }
    return before;
}

inline void Board::removeFromSquare(int square, PawnId p) {
    if (square < 0) return;
    Square& q = squares[square];
    const unsigned before = q.count;
    const uint16_t id = idBits(p);
    if (before == 1 && idBits(q.pawns[0]) == id) {
        // Alone there (most moves): the square was neither crowded nor barring.
        q.count = 0;
        --q.bySeat[p.seat];
        seatsOn_[square] = 0;
        return;
    }
    for (unsigned i = 0; i < before; ++i) {
        if (idBits(q.pawns[i]) == id) {
            for (unsigned j = i + 1; j < before; ++j) q.pawns[j - 1] = q.pawns[j];
            q.count = uint8_t(before - 1);
            const unsigned left = --q.bySeat[p.seat];
            seatsOn_[square] = uint8_t(seatsOn_[square] & ~(unsigned(left == 0) << (p.seat & 3)));
            const bool crowded = before - 1 >= 2;
            if (!crowded) crowded_[square >> 6] &= ~(1ull << (square & 63));
            if ((crowded & barsFirst(jointSeen_, q.pawns[0])) != barringBit(square)) flipBarring(square);
            return;
        }
    }
}

inline bool Board::isOnSquare(int square, PawnId p) const {
    if (square < 0) return false;
    const Square& q = squares[square];
    const uint16_t id = idBits(p);
    for (int i = 0; i < q.count; ++i)
        if (idBits(q.pawns[i]) == id) return true;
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
inline void settleInto(Board& b, const RuleSet& r, PawnId p, Settle& s);

// Sends a pawn (and its blockade partner) back to base.
void sendToBase(Board& b, PawnId p);

// A stable summary of the board for comparing devices: every pawn's path index, blockades
// and finished counts, plus what the caller mixes in (turn, script position).
uint64_t digest(const Board& b, uint64_t extra);

// ---------------------------------------------------------------- hot rule functions

// The partner's pawn of a team pair walks on its own path. While that path is the common
// track the main pawn's checks cover it; where it turns into the partner's home column, that
// seat's lock and whatever stands in its column count too.
template <class Rules>
inline bool partnerMayWalk(const Board& b, const Rules& r, PawnId q, int steps) {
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

// startMove without its account of the move, for the turn engine's own moves: the board
// changes alike.
[[gnu::always_inline]] inline void walkMove(Board& b, PawnId p, int steps) {
    const int from = b.at(p);
    if (from < 0) {
        b.at(p) = 0;
        return;
    }
    const int walk = walkSteps(b, p, steps);
    const PawnId partner = b.partner(p);
    if (partner.valid()) {
        b.removeFromSquare(b.squareIdOf(partner), partner);
        b.at(partner) = int8_t(b.at(partner) + walk);
    }
    b.removeFromSquare(b.squareIdAt(p.seat, from), p);
    b.at(p) = int8_t(from + walk);
}

// The rarer halves of settleMove, out of line so that the common landing stays small: a team
// pair that parted onto two squares (q its partner), and a landing among other pawns off a
// safe square, where blockades form and captures happen (q the partner still with p, or none).
void settlePartedPair(Board& b, const RuleSet& r, PawnId p, PawnId q, Settle& s);
void settleAmongOthers(Board& b, const RuleSet& r, PawnId p, PawnId q, int square, Settle& s);

// settleMove into a Settle the caller holds (fresh): the turn engine settles straight into its
// move's outcome, where a returned Settle would be copied over, its bytes just written one by
// one and read back as wide words, which the processor cannot forward and waits for.
[[gnu::always_inline]] inline void settleInto(Board& b, const RuleSet& r, PawnId p, Settle& s) {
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
}

// settleInto for a pawn that walkMove has just lifted off its square (or out of base) and that
// is on no square's list: a single pawn joins its square's list at once, and only a landing
// among others off a safe square, or a pair, takes the longer way.
[[gnu::always_inline]] inline void settleLifted(Board& b, const RuleSet& r, PawnId p, Settle& s) {
    if (__builtin_expect(b.inJoint(p), 0)) {
        settleInto(b, r, p, s);
        return;
    }
    const int at = b.at(p);
    const int sq = b.squareIdAt(p.seat, at);
    b.addToSquare(sq, p);
    const bool home = at == kFinalIndex;
    if (__builtin_expect(!(kSafe.at[sq] | home) & (b.square(sq).count >= 2), 0))
        settleAmongOthers(b, r, p, PawnId{}, sq, s);
    s.reachedFinal = home;
}

// A walk as the bot's table of walks has it (kMoves, below): the square it reaches in the low
// byte, the facts of the walk four bits up from the second (kWalkFacts), the square it leaves
// from kWalkLeavesShift up, the mark kWalkMark, so that no walk reads as 0, and the path index
// it reaches from kWalkToShift up.
inline constexpr unsigned kWalkFactsShift = 12, kWalkLeavesShift = 16, kWalkMark = 1u << 24,
                          kWalkToShift = 25;
// The facts: it ends on the final square, it ends on a safe square, it leaves a safe one, it
// leaves base.
inline constexpr unsigned kWalkEndsHome = 1u << kWalkFactsShift, kWalkEndsSafe = 2u << kWalkFactsShift,
                          kWalkLeavesSafe = 4u << kWalkFactsShift, kWalkLeavesBase = 8u << kWalkFactsShift;

// walkMove then settleLifted for a single pawn (in no pair) whose walk is known as kMoves has it
// (as botPawnOf gives it): the squares it leaves and reaches, the index it reaches and whether
// it leaves base, so the move reads nothing of the pawn's own. A pawn in base goes to its start
// square. Gives the pawns captured and whether the pawn reached its final square; only a
// landing among others off a safe square settles the long way.
[[gnu::always_inline]] inline int walkSingle(Board& b, const RuleSet& r, PawnId p, unsigned walk,
                                             bool& home) {
    if (!(walk & kWalkLeavesBase)) b.removeFromSquare(int(walk >> kWalkLeavesShift & 0xff), p);
    b.at(p) = int8_t(walk >> kWalkToShift);
    const int sq = int(walk & 0xff);
    const unsigned before = b.addToSquare(sq, p);
    home = walk & kWalkEndsHome;
    // (A walk out of base lands on the start square, which is safe.)
    if (__builtin_expect(!(walk & (kWalkEndsHome | kWalkEndsSafe | kWalkLeavesBase)) & (before != 0), 0)) {
        Settle s;
        settleAmongOthers(b, r, p, PawnId{}, sq, s);
        return s.captures;
    }
    return 0;
}

[[gnu::always_inline]] inline Settle settleMove(Board& b, const RuleSet& r, PawnId p) {
    Settle s;
    settleInto(b, r, p, s);
    return s;
}

// ---------------------------------------------------------------- a whole seat at once

// The turn engine asks the same questions for all four pawns of a seat at every roll; these
// answer them together, with the work shared and few branches: the dice decide most of them,
// and a branch the dice decide is a guess the processor often gets wrong. They give
// what canMove and moveScore give, for rolled values 1 to 6 (the caller sends anything else to
// those).

// Whether any pawn of the board stands in a blockade.
inline bool anyBlockade(const Board& b) { return b.jointSigns() != Board::kNoJoints; }

// Whether no pawn of the seat is in base (a base pawn has index -1: its sign bit is set).
inline bool noneInBase(const Board& b, int seat) {
    uint32_t w;
    __builtin_memcpy(&w, &b.pos[seat], sizeof w);
    return (w & 0x80808080u) == 0;
}

// A set of squares (as crowded() gives them) as the path indices of a seat playing from `corner`.
inline uint64_t pathBitsOf(const uint64_t squares[2], int corner) { return Board::pathBitsOfSquares(squares, corner); }

// The path indices of `seat` whose squares bar a walk (two pawns or more, the first of them in
// a blockade: the test canMove makes square by square), one bit each. Without any blockade on
// the board none does.
inline uint64_t barredIndices(const Board& b, int seat) {
    const uint64_t signs = b.jointSigns();
    if (signs == Board::kNoJoints) return 0;
    return b.barredOnPath(signs, b.corner[seat]);
}
// The same, first bringing the board's kept sets of barring squares up to date.
inline uint64_t syncedBarredIndices(Board& b, int seat) { return b.syncBarring()[b.corner[seat] & 3]; }

// A seat's four partners as one word, and its sign bits when no pawn of the seat is in a pair.
inline uint64_t jointBits(const Board& b, int seat) {
    uint64_t partners;
    __builtin_memcpy(&partners, &b.joint[seat], sizeof partners);
    return partners;
}
inline constexpr uint64_t kUnsetPartners = 0x0080008000800080ull;

// The pawns of `seat` in a pair, as the top bit of each pawn's byte (pawn k: byte k, as the
// seat's index bytes lie), from the blockade pattern `signs` (Board::jointSigns): the seat's
// four sign bits, two apart, spread by one multiply to the top of their bytes (no two of the
// products meet there, nor carry into them).
constexpr uint32_t seatPairBytes(uint64_t signs, int seat) {
    const uint32_t unset = uint32_t(signs >> (8 * (seat & 3))) & 0x55u;
    return ~(unset * 0x02082080u) & 0x80808080u;
}
static_assert([] {
    for (uint32_t unset = 0; unset < 16; ++unset) {
        uint32_t expected = 0;
        for (int k = 0; k < 4; ++k) expected |= ((unset >> k) & 1) ? 0 : 0x80u << (8 * k);
        const uint32_t spread = (unset & 1) | (unset & 2) << 1 | (unset & 4) << 2 | (unset & 8) << 3;
        if (seatPairBytes(spread, 0) != expected) return false;
    }
    return true;
}(), "the pair bytes are the seat's sign bits, pawn by pawn");

// Whether any pawn of `seat` stands in a blockade (see Board::jointSigns).
inline bool seatInBlockade(const Board& b, int seat) {
    uint64_t partners;
    __builtin_memcpy(&partners, &b.joint[seat], sizeof partners);
    return (partners & 0x0080008000800080ull) != 0x0080008000800080ull;
}

// Whether a pawn of `seat` stands in a pair with another seat's pawn (team play): its partner's
// seat byte is then neither the seat nor unset. Sign bits set where a seat byte differs from
// `seat` in its low seven bits, cleared where the partner is unset.
inline bool seatPairedAcross(const Board& b, int seat) {
    uint64_t partners;
    __builtin_memcpy(&partners, &b.joint[seat], sizeof partners);
    constexpr uint64_t kSeatBytes = 0x00FF00FF00FF00FFull, kLow = 0x007F007F007F007Full, kSigns = 0x0080008000800080ull;
    const uint64_t differ = (partners ^ (uint64_t(seat & 3) * 0x0001000100010001ull)) & kSeatBytes;
    return (((differ & kLow) + kLow) & ~partners & kSigns) != 0;
}

// A pawn's path index as one bit: bit 63 for a pawn in base (index -1, read as 255).
struct PawnBitTable {
    uint64_t at[256];
    constexpr PawnBitTable() : at{} {
        for (int i = 0; i < kPathLength; ++i) at[i] = 1ull << i;
        at[255] = 1ull << 63;
    }
};
inline constexpr PawnBitTable kPawnBits{};

// Whether a single pawn of `seat` (in no pair) may walk one square with its home locked:
// it stands short of the lock's limit and the next index is not barred. Any such pawn moves
// for a rolled 1, so the lock does not stall the seat, which the stall check would find only
// after asking value by value. `barred` as barredIndices gives it.
inline bool singleStepsUnderLock(const Board& b, int seat, uint64_t barred) {
    const uint64_t stepFrom = ~(barred >> 1) & ((1ull << kLastOpenIndex) - 1);  // indices 0 to L - 8
    const uint64_t partners = jointBits(b, seat);
    uint64_t singles = 0;
#pragma GCC unroll 4
    for (int k = 0; k < kPawns; ++k)
        singles |= kPawnBits.at[uint8_t(b.pos[seat][k])] & (0 - ((partners >> (16 * k + 7)) & 1));
    return (singles & stepFrom) != 0;
}

// Which pawns of `seat` may move a rolled value 1..6 when nothing bars the seat's path and
// none of its pawns is in a pair: one in base on the opening value (`leaves`), one on its path
// when its walk ends within `limit`. The four pawns' index bytes are worked on as one word:
// each index plus (127 - limit + value) reaches 128, its top bit, just where the walk would
// end past the limit; a pawn in base has its byte cleared to 127 first, and always does. No
// byte carries into the next (at most 127 + 83), and the four top bits are gathered by one
// multiply.
inline unsigned plainMovable(const Board& b, int seat, int value, int limit, unsigned leaves) {
    uint32_t w;
    __builtin_memcpy(&w, &b.pos[seat], sizeof w);
    constexpr uint32_t kTops = 0x80808080u;
    const uint32_t base = w & kTops;
    const uint32_t past = ((w & ~kTops) + uint32_t(127 - limit + value) * 0x01010101u) & kTops;
    const uint32_t ok = (~(past | base) & kTops) | (base & (0u - leaves));
    return ((ok >> 7) * 0x01020408u) >> 24 & 15u;
}

// movableMask with the seat's barred path indices and whether it has a pair of its own already
// worked out (the stall check asks twelve values of one board).
[[gnu::always_inline]] inline unsigned movableWith(const Board& b, const RuleSet& r, int seat, int value, bool locked,
                                                   uint64_t barred, bool ownBlockade) {
    unsigned mask = 0;
    if (!ownBlockade && !barred) {
        // No pair of the seat and nothing barring its path: as without blockades, only the opening
        // value, the path's end and the home lock decide.
        return plainMovable(b, seat, value, locked ? kLastOpenIndex : kFinalIndex, value == r.openValue);
    }
    const uint8_t* path = kPaddedPaths.at[b.corner[seat] & 3];
#pragma GCC unroll 4
    for (int k = 0; k < kPawns; ++k) {
        const int at = b.pos[seat][k];
        const PawnId partner = b.joint[seat][k];
        const bool inJoint = partner.valid();
        const int steps = value >> int(inJoint);  // a blockade walks half the value
        const int dest = (at < 0 ? 0 : at) + steps;
        // Everything is worked out for every pawn and combined with bit operations: which of
        // these tests decides follows the dice, and a guess about it is often wrong. The
        // landing square is read whatever it is (the padded path has a square for every index
        // a walk can reach).
        const Square& q = b.square(path[dest & 63]);
        // The squares walked over, at + 1 to the destination, as bits of `barred` (which has
        // none past the final square, so a walk beyond it is cut off there as canMove cuts it).
        // The masks by 63 only keep the shifts defined for a pawn in base, whose answer is the
        // opening value alone.
        const bool blocked = (barred >> ((at + 1) & 63)) & ((1u << steps) - 1);
        const bool onPath = (at >= 0) & (dest <= kFinalIndex);
        // A blockade stands where it would land: only a blockade may, on another seat's.
        const bool landsOnBlockade = onPath & bool((barred >> (dest & 63)) & 1) & (q.count == 2);
        const bool landingOk = inJoint & (q.pawns[0].seat != seat);
        const bool walks = !blocked & (at != kFinalIndex) & onPath & !((dest > kLastOpenIndex) & locked);
        const bool halves = !(inJoint & (value & 1));  // an odd value does not split in two
        const bool fromPath = halves & ((landsOnBlockade & landingOk) | (!landsOnBlockade & walks));
        bool ok = at < 0 ? value == r.openValue : fromPath;
        // Only a team pair has its partner on another seat's path: rare enough for a branch.
        if (__builtin_expect(inJoint & (partner.seat != seat) & (at >= 0) & ok, 0))
            ok = partnerMayWalk(b, r, partner, steps);
        mask |= unsigned(ok) << k;
    }
    return mask;
}

// canMove for the rolled value 1..6 of every pawn of `seat`, one bit per pawn; `locked` is the
// home lock as it holds for that seat (the stall check asks it with the home open, too).
[[gnu::always_inline]] inline unsigned movableMask(const Board& b, const RuleSet& r, int seat, int value, bool locked) {
    if (!r.blockades) return movableWith(b, r, seat, value, locked, 0, false);
    return movableWith(b, r, seat, value, locked, barredIndices(b, seat), seatInBlockade(b, seat));
}

// The rungs of a bot's score ladder, lowest first, and for every combination of the facts
// moveScore tests the rung it reaches: the facts are worked out together and one load
// answers, where the ladder itself would be a branch per rung, each decided by the dice.
inline constexpr int kScoreRungs[7] = {-100, 0, 300, 400, 500, 700, 1000};
inline constexpr unsigned kFromBase = 1, kRolledSix = 2, kQuickHome = 4, kReachesFinal = 8, kOntoSafe = 16,
                          kJoinsOwn = 32, kMeetsOther = 64, kLeavesSafe = 128;
struct ScoreRungTable {
    uint8_t rung[256];
    constexpr ScoreRungTable() : rung{} {
        for (unsigned f = 0; f < 256; ++f) {
            int r = 1;  // 0
            if (f & kFromBase) r = f & kRolledSix ? 2 : 1;
            else if (f & kQuickHome) r = 4;
            else if (f & kReachesFinal) r = 6;
            else if (f & kOntoSafe) r = 3;
            else if (f & kJoinsOwn) r = 5;
            else if (f & kMeetsOther) r = 4;
            else if (f & kLeavesSafe) r = 0;
            rung[f] = uint8_t(r);
        }
    }
};
inline constexpr ScoreRungTable kScoreRung{};

// The facts of moveScore for a rolled value 1..6 of a pawn on its path or in base.
[[gnu::always_inline]] inline unsigned scoreFacts(const Board& b, const RuleSet& r, PawnId p, int steps, int current) {
    const int at = b.at(p);
    const int here = at < 0 ? 0 : at;
    const int dest = here + (b.inJoint(p) ? steps >> 1 : steps);
    const uint8_t* path = kPaddedPaths.at[b.corner[p.seat] & 3];
    const bool hereSafe = kSafe.at[path[here]];
    const bool destOn = dest <= kFinalIndex;
    const Square& q = b.square(path[dest & 63]);
    const bool self = dest == at;  // the pawn itself does not count
    const int own = q.bySeat[p.seat] - self, all = q.count - self;
    return unsigned(at < 0) * kFromBase | unsigned(steps == 6) * kRolledSix |
           unsigned(r.quick & b.canEnterHome[current]) * kQuickHome | unsigned(dest == kFinalIndex) * kReachesFinal |
           unsigned(!hereSafe & destOn & kSafe.at[path[dest & 63]]) * kOntoSafe |
           unsigned(destOn & (own > 0)) * kJoinsOwn | unsigned(destOn & (all > own)) * kMeetsOther |
           unsigned(hereSafe) * kLeavesSafe;
}

// moveScore for a rolled value 1..6 of a pawn on its path or in base.
inline int quickScore(const Board& b, const RuleSet& r, PawnId p, int steps, int current) {
    return kScoreRungs[kScoreRung.rung[scoreFacts(b, r, p, steps, current)]];
}

// The safe squares as path indices: the track squares a seat's path passes are turned by whole
// quarters of 13, so a start or star square is the same index on every seat's path.
inline constexpr uint64_t kSafeIndices = [] {
    uint64_t m = 0;
    for (int i = 0; i <= 50; ++i) m |= uint64_t(i % 13 == 0 || i % 13 == 8) << i;
    return m;
}();
static_assert([] {
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kPathLength; ++i)
            if (bool((kSafeIndices >> i) & 1) != safeByRule(squareOf(c, i))) return false;
    return true;
}(), "a safe square is the same path index from every corner");

// A square's count, its counts per seat and its first pawn, read as one word: the bot reads
// all of them for the square each pawn would land on.
static_assert(offsetof(Square, count) == 0 && offsetof(Square, bySeat) == 1 && offsetof(Square, pawns) == 5,
              "a square's counts and first pawn lie in its first eight bytes");
inline uint64_t squareWord(const Board& b, int square) {
    uint64_t w;
    __builtin_memcpy(&w, &b.squares[square], sizeof w);
    return w;
}

// The facts of a path index for the bot's rungs, as bits of the walk's facts (kMoves): as the
// landing index (1: the final square, 2: a safe square) and as the index it leaves (4: a safe
// square); 8 is a walk out of base.
struct PathFactTable {
    uint8_t landing[64], leaving[64];
    constexpr PathFactTable() : landing{}, leaving{} {
        for (int i = 0; i < 64; ++i) {
            const bool safe = (kSafeIndices >> i) & 1;
            landing[i] = uint8_t((i == kFinalIndex ? 1 : 0) | (safe ? 2 : 0));
            leaving[i] = uint8_t(safe ? 4 : 0);
        }
    }
};
inline constexpr PathFactTable kPathFacts{};
inline constexpr unsigned kWalkFromBase = 8;

// The rung a pawn's move reaches, times four (the bot's key), by the walk's facts (as
// kPathFacts gives them, times 16) and the seats on the landing square (Board::seatsOn), which
// say whether the seat's own pawns or others stand there; one table per rolled six,
// quick-home and seat. The walk's facts and the square's seats make the index with one OR, and
// one load answers. Built from the same ladder as kScoreRung.
struct BotRungTable {
    uint8_t rung4[2][2][kSeats][256];
    constexpr BotRungTable() : rung4{} {
        for (int six = 0; six < 2; ++six)
            for (int home = 0; home < 2; ++home)
                for (int seat = 0; seat < kSeats; ++seat)
                    for (unsigned i = 0; i < 256; ++i) {
                        const unsigned walk = i >> 4, on = i & 15;
                        const bool hereSafe = walk & 4, destSafe = walk & 2;
                        const bool own = (on >> seat) & 1, others = (on & ~(1u << seat)) != 0;
                        const unsigned f = (walk & kWalkFromBase ? kFromBase : 0u) | (six ? kRolledSix : 0u) |
                                           (home ? kQuickHome : 0u) | (walk & 1 ? kReachesFinal : 0u) |
                                           (!hereSafe && destSafe ? kOntoSafe : 0u) | (own ? kJoinsOwn : 0u) |
                                           (others ? kMeetsOther : 0u) | (hereSafe ? kLeavesSafe : 0u);
                        rung4[six][home][seat][i] = uint8_t(kScoreRung.rung[f] * 4);
                    }
    }
};
inline constexpr BotRungTable kBotRung{};

// Every walk a bot weighs, by corner, steps walked and the pawn's index byte (255: in base): the
// landing square (low byte; for a pawn in base, its start square), the walk's facts for the
// bot's rungs (second byte: those of kPathFacts for the landing and the index left, or
// kWalkFromBase, times 16, so that the landing square's seats fill the low four bits of
// kBotRung's index), the square it leaves (third byte; for a pawn in base, its start square,
// which it does not stand on), the mark kWalkMark and the index it reaches. One load instead of
// the landing index, its square and two facts worked out pawn by pawn, and all the move then
// needs.
struct MoveTable {
    // By corner, steps and the pawn's index byte as read (255 for base): a pawn's walk is one
    // load scaled by its byte from the row of its steps. Only the rows' 57 path indices and
    // the base are ever read, so the unused bytes between cost no cache.
    uint32_t at[4][8][256];
    constexpr MoveTable() : at{} {
        for (int c = 0; c < 4; ++c)
            for (int byte = 0; byte < 256; ++byte)
                for (int steps = 0; steps < 8; ++steps) {
                    if (byte >= kPathLength && byte != 255) continue;
                    const int from = int(int8_t(uint8_t(byte)));
                    const int dest = (from < 0 ? 0 : from) + steps;
                    const unsigned facts =
                        from < 0 ? kWalkFromBase
                                 : unsigned(kPathFacts.landing[dest & 63] | kPathFacts.leaving[from & 63]);
                    const int to = from < 0 ? 0 : dest;
                    const unsigned leaves = kPaddedPaths.at[c][from < 0 ? 0 : from];
                    at[c][steps][byte] = kPaddedPaths.at[c][to & 63] | facts << kWalkFactsShift |
                                         leaves << kWalkLeavesShift | kWalkMark | unsigned(to & 63) << kWalkToShift;
                }
    }
};
inline constexpr MoveTable kMoves{};
static_assert(kWalkEndsHome == 1u << kWalkFactsShift && kWalkEndsSafe == 2u << kWalkFactsShift &&
                  kWalkLeavesSafe == 4u << kWalkFactsShift &&
                  kWalkLeavesBase == kWalkFromBase << kWalkFactsShift,
              "a walk's facts are those of kPathFacts and kWalkFromBase");

// What a seat's movability with blockades adds to each pawn's byte, by the home lock and the
// rolled value: a single pawn's span of squares walked (the low `value` bits) and what takes its
// index past the furthest a walk may end to 128 (as plainMovable adds), and for a pawn in a pair
// how its span and its add differ from a single's (one multiply by the pairs' bytes turns a
// single's word into the seat's), and the bit of a pair's span on which it lands. A pair walks
// half the value; an odd value does not split in two, so a pair's add then always reaches 128.
struct StepMaskTable {
    struct Masks {
        uint32_t span, pairSpan, past, pairPast, pairLanding;
    };
    Masks of[2][8];
    constexpr StepMaskTable() : of{} {
        for (int locked = 0; locked < 2; ++locked)
            for (unsigned v = 0; v < 8; ++v) {
                const unsigned limit = locked ? kLastOpenIndex : kFinalIndex, half = v >> 1, odd = v & 1;
                const unsigned span = (1u << v) - 1, pairSpan = (1u << half) - 1;
                const unsigned past = (v + 127 - limit) & 255, pairPast = odd ? 128 : half + 127 - limit;
                Masks& m = of[locked][v];
                m.span = span * 0x01010101u;
                m.pairSpan = span ^ pairSpan;
                m.past = past * 0x01010101u;
                m.pairPast = past ^ pairPast;
                m.pairLanding = odd || half == 0 ? 0 : 1u << (half - 1);
            }
    }
};
inline constexpr StepMaskTable kStepMasks{};

// The rare answers of botPawnOf's movability, out of line so that the pawns' bytes they read
// are not kept at hand through every roll for them. A walk that lands on a barring square
// (pawns `lands`): only a blockade may, on another seat's blockade of exactly two, whatever it
// passes over and whatever the lock.
[[gnu::noinline]] inline unsigned pairLandings(const Board& b, int seat, int value, unsigned lands,
                                               unsigned okMask) {
    const uint8_t* path = kPaddedPaths.at[b.corner[seat] & 3];
    for (int k = 0; k < kPawns; ++k) {
        if (!((lands >> k) & 1)) continue;
        const bool inJoint = b.joint[seat][k].valid();
        const Square& q = b.square(path[(b.pos[seat][k] + (value >> 1)) & 63]);
        const bool ok = inJoint && !(value & 1) && q.count == 2 && q.pawns[0].seat != seat;
        okMask = (okMask & ~(1u << k)) | unsigned(ok) << k;
    }
    return okMask;
}
// A team pair's partner walks on its own seat's path, whose checks then count too.
template <class Rules>
[[gnu::noinline]] inline unsigned teamPairsWalk(const Board& b, const Rules& r, int seat, int value,
                                                unsigned okMask) {
    for (int k = 0; k < kPawns; ++k) {
        const PawnId partner = b.joint[seat][k];
        if (((okMask >> k) & 1) && partner.valid() && partner.seat != seat && b.pos[seat][k] >= 0 &&
            !partnerMayWalk(b, r, partner, value >> 1))
            okMask &= ~(1u << k);
    }
    return okMask;
}

// botPawn with the seat's barred path indices and the blockade pattern (Board::jointSigns)
// worked out (they are read only with blockades); `r` a RuleSet or FixedRules. `walk` gets the
// chosen pawn's walk as kMoves has it, the squares it leaves and reaches with the facts its
// score came from (the squares mean something only for a pawn on its path). Read for every pawn
// before it is known which one moves and picked along with the best score, so the move that
// follows need not wait for the chosen pawn's index, its path and its squares.
template <bool kBlockades, class Rules>
[[gnu::always_inline]] inline int botPawnOf(const Board& b, const Rules& r, int seat, int value, bool locked, int current,
                                            uint64_t barred, uint64_t signs, unsigned& walk) {
    const int limit = locked ? kLastOpenIndex : kFinalIndex;  // the furthest a walk may end
    const unsigned leaves = value == r.openValue;
    // Every pawn's walk: its squares, for the move, and its facts, for the score. Read first,
    // while the pawns' bytes are at hand: the loads do not wait for the movability.
    const uint32_t(*moves)[256] = kMoves.at[b.corner[seat] & 3];
    const uint32_t* single = moves[value];
    const uint32_t* pair = moves[value >> 1];  // the score halves a pair's walk in every mode
    unsigned move[kPawns];
#pragma GCC unroll 4
    for (int k = 0; k < kPawns; ++k) {
        const uint32_t* row = kBlockades && b.joint[seat][k].valid() ? pair : single;
        move[k] = row[uint8_t(b.pos[seat][k])];
    }
    // Which pawns may move. Each test is worked out for every pawn and combined by bit
    // operations: which of them decides follows the dice.
    unsigned okMask = 0;
    if (!kBlockades) {
        // Without blockades canMove looks at nothing but the opening value, the path's end and
        // the home lock (not at partners).
        okMask = plainMovable(b, seat, value, limit, leaves);
    } else if (signs == Board::kNoJoints) {
        // No blockade on the board (about half the rolls): as without blockades. (A board whose
        // only blockades stand in other seats' home columns, where they bar nothing of this
        // seat's, takes the way below, to the same answer.)
        okMask = plainMovable(b, seat, value, limit, leaves);
    } else {
        // Worked out on the seat's four index bytes as one word, as plainMovable does, with
        // the squares ahead of each pawn: a pawn's byte of `ahead` holds the barred bits of the
        // eight indices after its own (bit j: index + 1 + j), so a walk of s squares is free where
        // the byte's low s bits are clear, and a pair's walk lands on a barring square where bit
        // s - 1 is set. A pair walks half the value (an odd value does not split in two, so no
        // pair moves). Every pawn takes its own steps in its own byte: no select per pawn
        // between a single's answer and a pair's, and no masks of path indices per value.
        constexpr uint32_t kTops = 0x80808080u;
        uint32_t at;
        __builtin_memcpy(&at, &b.pos[seat], sizeof at);
        const uint32_t pairs = seatPairBytes(signs, seat);  // 0x80 in the byte of a pawn in a pair
        const uint32_t pairOnes = pairs >> 7;
        // (A pawn in base, 255, reads nothing: its answer is the opening value alone.)
        const uint64_t beyond = barred >> 1;  // bit i: index i + 1 bars
        uint32_t ahead = 0;
#pragma GCC unroll 4
        for (int k = 0; k < kPawns; ++k)
            ahead |= uint32_t(uint8_t(beyond >> (uint8_t(b.pos[seat][k]) & 63))) << (8 * k);
        const StepMaskTable::Masks& step = kStepMasks.of[locked][value & 7];
        const uint32_t span = step.span ^ pairOnes * step.pairSpan;
        // A span is at most six bits: adding 0x7F sets a byte's top bit just where its span
        // meets a barred index, and never carries into the next byte.
        const uint32_t clear = ~((ahead & span) + 0x7F7F7F7Fu) & kTops;
        const uint32_t past = ((at & ~kTops) + (step.past ^ pairOnes * step.pairPast)) & kTops;
        const uint32_t base = at & kTops;
        const uint32_t ok = (clear & ~past & ~base) | (base & (0u - leaves));
        okMask = ((ok >> 7) * 0x01020408u) >> 24 & 15u;
        // The pairs whose walk of an even value lands on a barring square.
        const uint32_t landing = ((ahead & pairOnes * step.pairLanding) + 0x7F7F7F7Fu) & kTops;
        const unsigned landsOnBar = ((landing >> 7) * 0x01020408u) >> 24 & 15u;
        if (__builtin_expect(landsOnBar != 0, 0)) okMask = pairLandings(b, seat, value, landsOnBar, okMask);
        // Only a team pair has its partner on another seat's path, whose own checks then count
        // too: rare enough for a branch (and pairs form across seats only in team play).
        if (__builtin_expect(r.teams && seatPairedAcross(b, seat), 0))
            okMask = teamPairsWalk(b, r, seat, value, okMask);
    }
    if (!okMask) return -1;
    // One pawn or several, all are scored: whether a score is needed at all follows the dice,
    // a branch the processor often guesses wrong, and each wrong guess threw away more work
    // than the scores cost now that every pawn's walk is read anyway. A lone pawn's key is the
    // highest, as the only one above 0.
    const uint8_t* rungs = kBotRung.rung4[value == 6][r.quick & b.canEnterHome[current]][seat & 3];
    unsigned best = 0, chosen = 0;
#pragma GCC unroll 4
    for (int k = 0; k < kPawns; ++k) {
        const unsigned rung4 = rungs[uint8_t(move[k] >> 8) | b.seatsOn(move[k] & 0xff)];
        // A key of 1 to 28: the rung, then the lower pawn first; 0 for a pawn that may not move.
        const unsigned key = (rung4 + unsigned(kPawns - k)) & (0u - ((okMask >> k) & 1));
        const bool higher = key > best;
        best = higher ? key : best;
        chosen = higher ? move[k] : chosen;
    }
    walk = chosen;
    return kPawns - 1 - int((best - 1) & 3);
}

// The pawn a bot of `seat` moves for a rolled value 1..6 (the highest moveScore among the
// pawns canMove allows, ties to the lower pawn), or -1 when none may move; `locked` is the
// seat's home lock. Movability comes from the seat's index bytes and the barred indices ahead
// of each pawn, the score from one pass over the four pawns reading each landing square's seats
// (Board::seatsOn), with every test worked out for every pawn and combined by bit operations,
// and the best found as a maximum over keys of rung and pawn: no branch on how many pawns may
// move, on which of them scores higher, or on which rung a move reaches.
//   It leans on what holds for the pawns it weighs: a movable pawn walks at least one square
// and stays on its path, so it never lands on itself and its landing square is on the path
// (the score of a pawn that may not move is worked out as well, but never counts).
[[gnu::always_inline]] inline int botPawn(const Board& b, const RuleSet& r, int seat, int value, bool locked, int current) {
    unsigned walk = 0;
    return r.blockades
               ? botPawnOf<true>(b, r, seat, value, locked, current, barredIndices(b, seat), b.jointSigns(), walk)
               : botPawnOf<false>(b, r, seat, value, locked, current, 0, Board::kNoJoints, walk);
}

}  // namespace ludo::rules
