#include "match/rules/playout.hpp"

#include "match/rules/random.hpp"

namespace ludo::rules {

PlayoutResult Playout(Board& b, const RuleSet& r, int seats, Random& random, uint64_t maxTurns) {
    PlayoutResult out;
    b.reset(seats);
    std::array<bool, kSeats> done{};
    int playing = seats, ranked = 0, seat = 0;
    while (playing > 1 && out.turns < maxTurns) {
        ++out.turns;
        int extraValues = 0;
        for (;;) {
            const int v = random.range(1, 7);
            ++out.rolls;
            bool extra = false;
            if (v == r.extraRollValue) {
                if (++extraValues == 3) break;  // the third in a row moves nothing
                extra = true;
            }
            int mover = seat;
            if (r.teams && b.finishedPawns[seat] == kPawns) mover = partnerSeat(seat);
            PawnId best{};
            for (int pass = 0; pass < 2; ++pass) {
                PawnId movable[kPawns];
                int n = 0;
                for (int k = 0; k < kPawns; ++k) {
                    PawnId p{int8_t(mover), int8_t(k)};
                    movable[n] = p;
                    n += canMove(b, r, p, v);
                }
                // As at the table: a lone choice (or the two halves of one blockade) needs no opinion.
                if (n == 1 || (n == 2 && b.partner(movable[0]) == movable[1])) {
                    best = movable[0];
                } else if (n > 1) {
                    int bestScore = 0;
                    for (int i = 0; i < n; ++i) {
                        int s = moveScore(b, r, movable[i], v, seat);
                        if (!best.valid() || s > bestScore) {
                            best = movable[i];
                            bestScore = s;
                        }
                    }
                }
                if (best.valid() || !homeLockStalls(b, r, mover)) break;
                b.canEnterHome[mover] = true;  // the lock left no move: the home opens
            }
            if (!best.valid()) break;
            ++out.moves;
            // A pair settles through its main pawn.
            if (b.inJoint(best) && !b.mainInJoint[best.seat][best.pawn]) best = b.partner(best);
            const PawnId partner = b.partner(best);
            startMove(b, best, v);
            const Settle s = settleMove(b, r, best);
            out.captures += uint64_t(s.captures);
            extra = extra || s.captures > 0;
            if (s.reachedFinal) {
                if (b.at(best) == kFinalIndex) ++b.finishedPawns[best.seat];
                if (partner.valid() && b.at(partner) == kFinalIndex) ++b.finishedPawns[partner.seat];
                const bool seatDone =
                    r.quick || (r.teams ? b.finishedPawns[seat] == kPawns && b.finishedPawns[partnerSeat(seat)] == kPawns
                                        : b.finishedPawns[seat] == kPawns);
                if (seatDone) {
                    done[seat] = true;
                    out.place[seat] = int8_t(++ranked);
                    --playing;
                    if (r.teams && !done[partnerSeat(seat)]) {
                        done[partnerSeat(seat)] = true;
                        out.place[partnerSeat(seat)] = int8_t(++ranked);
                        --playing;
                    }
                    break;
                }
                extra = true;
            }
            if (!extra) break;
        }
        if (playing <= 1) break;
        do seat = seat + 1 == seats ? 0 : seat + 1;
        while (done[seat]);
    }
    out.finished = playing <= 1;
    out.digest = digest(b, out.rolls);
    return out;
}

}  // namespace ludo::rules
