#include "match/rules/playout.hpp"

#include "match/rules/turn_engine_inline.hpp"

namespace ludo::rules {

namespace {

// The turns of one game under `r`, the match's rules as FixedRules: one copy of the roll loop
// per combination of switches. The counts are kept in locals and handed over at the end: in
// `out` every store to the board (bytes, which may alias anything as far as the compiler knows)
// would have them read back from memory and written again at every roll.
template <class Rules>
void playTurns(Match& m, const Rules& r, Random& random, uint64_t maxTurns, PlayoutResult& out) {
    uint64_t turns = out.turns, rolls = out.rolls, moves = out.moves, captures = out.captures;
    while (!m.over() && turns < maxTurns) {
        ++turns;
        for (;;) {
            const int v = random.range(1, 7);
            ++rolls;
            const inlined::BotMove move = inlined::BotRollUnder(m, r, v);
            if (!move.pawn.valid()) break;
            ++moves;
            int captured = 0;
            const bool again = inlined::BotApplyUnder(m, r, move, v, captured);
            captures += uint64_t(captured);
            if (!again) break;
        }
        if (m.over()) break;
        inlined::PassTurn(m, m.current);
    }
    out.turns = turns, out.rolls = rolls, out.moves = moves, out.captures = captures;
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
