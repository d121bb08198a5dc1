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
}

void Board::addToSquare(int square, PawnId p) {
    if (square < 0) return;
    Square& q = squares[square];
    if (q.count < kMaxOnSquare) {
        q.pawns[q.count++] = p;
        ++q.bySeat[p.seat];
    }
}

void Board::removeFromSquare(int square, PawnId p) {
    if (square < 0) return;
    Square& q = squares[square];
    for (int i = 0; i < q.count; ++i) {
        if (q.pawns[i] == p) {
            for (int j = i + 1; j < q.count; ++j) q.pawns[j - 1] = q.pawns[j];
            --q.count;
            --q.bySeat[p.seat];
            return;
        }
    }
}

bool Board::isOnSquare(int square, PawnId p) const {
    if (square < 0) return false;
    const Square& q = squares[square];
    for (int i = 0; i < q.count; ++i)
        if (q.pawns[i] == p) return true;
    return false;
}

bool homeLockStalls(const Board& b, const RuleSet& r, int seat) {
    if (!r.homeLock || b.canEnterHome[seat]) return false;
    for (int k = 0; k < kPawns; ++k)
        if (b.pos[seat][k] < 0) return false;
    for (int v = 1; v <= 6; ++v)
        for (int k = 0; k < kPawns; ++k)
            if (canMove(b, r, PawnId{int8_t(seat), int8_t(k)}, v)) return false;
    // Only a seat that cannot move at all pays for a copy of the board with its home open.
    Board open = b;
    open.canEnterHome[seat] = true;
    for (int v = 1; v <= 6; ++v)
        for (int k = 0; k < kPawns; ++k)
            if (canMove(open, r, PawnId{int8_t(seat), int8_t(k)}, v)) return true;
    return false;
}

MoveStart startMove(Board& b, PawnId p, int steps) {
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

Settle settleMove(Board& b, const RuleSet& r, PawnId p) {
    Settle s;
    const int sq = b.squareIdOf(p);
    PawnId q = b.partner(p);
    if (q.valid() && b.squareIdOf(q) != sq) {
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
        // The square as it stood when the pawn landed, copied pawn by pawn: one wide copy of the
        // whole square would read back the bytes just stored and wait for them.
        const Square& live = b.square(sq);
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
                s.extraRoll = true;
                b.canEnterHome[p.seat] = true;
                ++s.captures;
                PawnId op = b.partner(o);
                if (s.capturedCount < 8) s.captured[s.capturedCount++] = o;
                if (op.valid() && s.capturedCount < 8) s.captured[s.capturedCount++] = op;
                sendToBase(b, o);
            }
        }
    }
    s.reachedFinal = s.reachedFinal || b.at(p) == kFinalIndex;
    return s;
}

uint64_t digest(const Board& b, uint64_t extra) {
    // FNV-1a over the facts every device agrees on (not the corners, which differ by device).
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

}  // namespace ludo::rules
