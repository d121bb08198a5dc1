/*
 * Plays bot turns until at most one seat is still playing or the turn limit is reached, counting
 * rolls, moves and captures while the match changes in place.
 */
#include "match/rules/playout.hpp"

#include "match/rules/turn_engine_inline.hpp"

namespace ludo::rules {

PlayoutResult Playout(Match& m, const RuleSet& r, int seats, Random& random, uint64_t maxTurns) {
    PlayoutResult out;
    m.start(seats, r, 0);
    while (!m.over() && out.turns < maxTurns) {
        ++out.turns;
        for (;;) {
            const int v = random.range(1, 7);
            ++out.rolls;
            const PawnId p = inlined::BotRoll(m, v);
            if (!p.valid()) break;
            ++out.moves;
            int captures = 0;
            const bool again = inlined::BotApply(m, p, v, captures);
            out.captures += uint64_t(captures);
            if (!again) break;
        }
        // Leaving before the pass keeps `current` on the seat whose move ended the match.
        if (m.over()) break;
        inlined::PassTurn(m, m.current);
    }
    out.place = m.place;
    out.finished = m.over();
    out.digest = digest(m.board, out.rolls);
    return out;
}

}  // namespace ludo::rules
