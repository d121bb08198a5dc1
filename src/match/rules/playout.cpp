#include "match/rules/playout.hpp"

#include "match/rules/turn_engine_inline.hpp"

namespace ludo::rules {

namespace {

// The turns of one game under `r`, the match's rules as FixedRules: one copy of the roll loop
// per combination of switches.
template <class Rules>
void playTurns(Match& m, const Rules& r, Random& random, uint64_t maxTurns, PlayoutResult& out) {
    while (!m.over() && out.turns < maxTurns) {
        ++out.turns;
        for (;;) {
            const int v = random.range(1, 7);
            ++out.rolls;
            const inlined::BotMove move = inlined::BotRollUnder(m, r, v);
            if (!move.pawn.valid()) break;
            ++out.moves;
            int captures = 0;
            const bool again = inlined::BotApplyUnder(m, r, move, v, captures);
            out.captures += uint64_t(captures);
            if (!again) break;
        }
        if (m.over()) break;
        inlined::PassTurn(m, m.current);
    }
}

}  // namespace

PlayoutResult Playout(Match& m, const RuleSet& r, int seats, Random& random, uint64_t maxTurns) {
    PlayoutResult out;
    m.start(seats, r, 0);
    inlined::withFixedRules(r, [&](const auto& fixed) { playTurns(m, fixed, random, maxTurns, out); });
    out.place = m.place;
    out.finished = m.over();
    out.digest = digest(m.board, out.rolls);
    return out;
}

}  // namespace ludo::rules
