#include "match/rules/board_rules.hpp"

namespace ludo::rules {

void Board::reset(int seatCount) {
    seats = seatCount;
    for (int s = 0; s < kSeats; ++s) {
        for (int k = 0; k < kPawns; ++k) {
            pos[s][k] = -1;
            joint[s][k] = PawnId{};
            mainInJoint[s][k] = false;
        }
        corner[s] = int8_t(s);
        canEnterHome[s] = false;
        finishedPawns[s] = 0;
    }
    for (auto& q : squares) {
        q.count = 0;
        q.bySeat = {};
    }
    crowded_ = {};
    seatsOn_ = {};
    barring_ = {};
    barredPaths_ = {};
    jointSeen_ = kNoJoints;
}

bool homeLockStalls(const Board& b, const RuleSet& r, int seat) {
    if (!r.homeLock || b.canEnterHome[seat] || !noneInBase(b, seat)) return false;
    // What bars the seat's walks is the same for every value: worked out once.
    const uint64_t barred = r.blockades ? barredIndices(b, seat) : 0;
    const bool ownBlockade = r.blockades && seatInBlockade(b, seat);
    for (int v = 1; v <= 6; ++v)
        if (movableWith(b, r, seat, v, true, barred, ownBlockade)) return false;
    // The same board with the seat's home open: only the seat's own lock changes, so the
    // question is asked again with that lock lifted instead of on a copy of the board.
    for (int v = 1; v <= 6; ++v)
        if (movableWith(b, r, seat, v, false, barred, ownBlockade)) return true;
    return false;
}

void sendToBase(Board& b, PawnId p) {
    PawnId q = b.partner(p);
    b.removeFromSquare(b.squareIdOf(p), p);
    b.at(p) = -1;
    b.joint[p.seat][p.pawn] = PawnId{};
    b.mainInJoint[p.seat][p.pawn] = false;
    if (q.valid()) {
        b.removeFromSquare(b.squareIdOf(q), q);
        b.at(q) = -1;
        b.joint[q.seat][q.pawn] = PawnId{};
        b.mainInJoint[q.seat][q.pawn] = false;
    }
}

void settlePartedPair(Board& b, const RuleSet& r, PawnId p, PawnId q, Settle& s) {
    // A team pair walks on two paths; where they part (one turns into its home column)
    // it can no longer be one blockade: each pawn settles on its own square.
    b.joint[p.seat][p.pawn] = PawnId{};
    b.joint[q.seat][q.pawn] = PawnId{};
    b.mainInJoint[p.seat][p.pawn] = false;
    b.mainInJoint[q.seat][q.pawn] = false;
    s.splitOnSafe = true;
    // The move is the main pawn's seat's: a capture on the partner's square opens that
    // seat's home, as any capture of its move does, and not the partner seat's.
    const bool partnerWasOpen = b.canEnterHome[q.seat];
    Settle other = settleMove(b, r, q);
    b.canEnterHome[q.seat] = partnerWasOpen;
    if (other.captures > 0) b.canEnterHome[p.seat] = true;
    s.captures += other.captures;
    s.extraRoll = s.extraRoll || other.extraRoll;
    for (int i = 0; i < other.capturedCount && s.capturedCount < 8; ++i) s.captured[s.capturedCount++] = other.captured[i];
    s.reachedFinal = other.reachedFinal;
    s.partnerParted = true;
}

// A capture of `o` by the move of `p`: counted, listed with its partner, and sent back.
static void capture(Board& b, PawnId p, PawnId o, Settle& s) {
    s.extraRoll = true;
    b.canEnterHome[p.seat] = true;
    ++s.captures;
    const PawnId op = b.partner(o);
    if (s.capturedCount < 8) s.captured[s.capturedCount++] = o;
    if (op.valid() && s.capturedCount < 8) s.captured[s.capturedCount++] = op;
    sendToBase(b, o);
}

void settleAmongOthers(Board& b, const RuleSet& r, PawnId p, PawnId q, int sq, Settle& s) {
    const Square& live = b.square(sq);
    if (!q.valid() && live.count == 2 && live.pawns[1] == p) {
        // A single pawn that joined one other (most landings among others): the pawn there
        // forms a blockade with it or is captured (alone of its seat there, it is captured
        // with or without blockades).
        const PawnId o = live.pawns[0];
        if (friendly(r, o.seat, p.seat)) {
            if (r.blockades && !b.inJoint(p) && !b.inJoint(o)) {
                b.joint[p.seat][p.pawn] = o;
                b.joint[o.seat][o.pawn] = p;
                b.mainInJoint[p.seat][p.pawn] = true;
                b.mainInJoint[o.seat][o.pawn] = false;
                s.jointFormed = true;
            }
        } else {
            capture(b, p, o, s);
        }
        return;
    }
    // The square as it stood when the pawn landed, copied pawn by pawn: one wide copy of the
    // whole square would read back the bytes just stored and wait for them.
    const int landedCount = live.count;
    PawnId landed[kMaxOnSquare];
    const std::array<uint8_t, kSeats> perSeat = live.bySeat;
    for (int i = 0; i < landedCount; ++i) landed[i] = live.pawns[i];
    for (int i = landedCount - 1; i >= 0; --i) {
        const PawnId o = landed[i];
        if (o == p || o == q || !b.isOnSquare(sq, o)) continue;
        if (friendly(r, o.seat, p.seat)) {
            if (r.blockades && !b.inJoint(p) && !b.inJoint(o)) {
                b.joint[p.seat][p.pawn] = o;
                b.joint[o.seat][o.pawn] = p;
                b.mainInJoint[p.seat][p.pawn] = true;
                b.mainInJoint[o.seat][o.pawn] = false;
                s.jointFormed = true;
            }
        } else if (perSeat[o.seat] == 1 || r.blockades) {
            capture(b, p, o, s);
        }
    }
}

uint64_t digest(const Board& b, uint64_t extra) {
    // FNV-1a over the facts every device agrees on (not the corners, which differ by device),
    // each fact as its eight bytes, lowest first.
    constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (i * 8)) & 0xff;
            h *= kPrime;
        }
    };
    // A fact below 256 has seven zero bytes after its first, and xor with zero leaves the hash
    // as it is: its eight steps are one xor and one multiply by the prime's eighth power.
    constexpr uint64_t kPrime8 = [] {
        uint64_t m = 1;
        for (int i = 0; i < 8; ++i) m *= kPrime;
        return m;
    }();
    auto mixByte = [&h](unsigned v) { h = (h ^ v) * kPrime8; };
    mix(uint64_t(b.seats));
    for (int s = 0; s < b.seats; ++s) {
        for (int k = 0; k < kPawns; ++k) {
            mixByte(uint8_t(b.pos[s][k]));
            const PawnId j = b.joint[s][k];
            mixByte(j.valid() ? unsigned(j.seat * 4 + j.pawn + 1) : 0u);
        }
        mixByte(b.canEnterHome[s] ? 1u : 0u);
        mixByte(uint8_t(b.finishedPawns[s]));
    }
    mix(extra);
    return h;
}

}  // namespace ludo::rules
