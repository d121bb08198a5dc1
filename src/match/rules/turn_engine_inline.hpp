#pragma once
// The bodies of the turn engine's per-roll functions, inline: turn_engine.cpp defines the
// declared functions through them, and the playout loop calls them directly, so a bot's whole
// turn compiles into one piece with nothing passed through memory between the steps.
#include "match/rules/turn_engine.hpp"

namespace ludo::rules::inlined {

[[gnu::always_inline]] inline RollDecision DecideRoll(Match& m, int value) {
    RollDecision d;
    d.value = value;
    const int seat = m.current;
    d.mover = m.moverOf(seat);
    // An extra-roll value comes once in six: selects instead of a branch the dice decide.
    const bool extraValue = value == m.rules.extraRollValue;
    m.extraValues = (m.extraValues + 1) & -int32_t(extraValue);
    m.extraRoll = extraValue;
    static_assert(uint8_t(ExtraRollWhy::ExtraRollValue) == 0, "the reason an extra-roll value gives is 0");
    m.extraWhy = ExtraRollWhy(uint8_t(m.extraWhy) & uint8_t(int(extraValue) - 1));
    // Only an extra-roll value counts up, so the count alone says it (and is rarely three).
    if (__builtin_expect(m.extraValues == 3, 0)) {
        m.extraRoll = false;
        d.kind = RollKind::ThirdExtraValue;
        return d;
    }
    Board& b = m.board;
    const RuleSet& r = m.rules;
    if (r.blockades) b.syncBarring();
    // Most rolls meet an open home or a pawn still in base: one test of the common case before
    // the stall check proper.
    if (r.homeLock && !b.canEnterHome[d.mover] && noneInBase(b, d.mover) && homeLockStalls(b, r, d.mover)) {
        // Every device sees the same board, so every device opens the same home at the same roll.
        b.canEnterHome[d.mover] = true;
        d.homeOpened = true;
    }
    unsigned mask = 0;
    if (value >= 1 && value <= 6) {
        mask = movableMask(b, r, d.mover, value, r.homeLock && !b.canEnterHome[d.mover]);
    } else {
        for (int k = 0; k < kPawns; ++k) mask |= unsigned(canMove(b, r, PawnId{int8_t(d.mover), int8_t(k)}, value)) << k;
    }
    // Filled as the pawn-by-pawn loop always filled it, the slots past the count included.
    for (int k = 0; k < kPawns; ++k) {
        d.movable[d.count] = PawnId{int8_t(d.mover), int8_t(k)};
        d.count += (mask >> k) & 1;
    }
    if (d.count == 0) {
        d.kind = RollKind::Nothing;
    } else if (d.count == 1) {
        d.kind = RollKind::Lone;
        d.pawn = d.movable[0];
    } else if (d.count == 2 && b.inJoint(d.movable[1]) && b.partner(d.movable[1]) == d.movable[0]) {
        // The two halves of one blockade are one move.
        d.kind = RollKind::Lone;
        d.pawn = b.mainInJoint[d.movable[0].seat][d.movable[0].pawn] ? d.movable[1] : d.movable[0];
    } else {
        d.kind = RollKind::Choice;
    }
    return d;
}

[[gnu::always_inline]] inline PawnId BotChoice(const Match& m, const RollDecision& roll) {
    const bool quick = roll.value >= 1 && roll.value <= 6;
    PawnId best{};
    int bestScore = 0;
    for (int i = 0; i < roll.count; ++i) {
        const PawnId p = roll.movable[i];
        const int s = quick && m.board.at(p) <= kFinalIndex ? quickScore(m.board, m.rules, p, roll.value, m.current)
                                                             : moveScore(m.board, m.rules, p, roll.value, m.current);
        // Only a strictly higher score replaces: ties go to the lower pawn.
        const bool better = !best.valid() || s > bestScore;
        best = better ? p : best;
        bestScore = better ? s : bestScore;
    }
    return best;
}

// The pawn a bot moves, and its walk as kMoves has it (the squares it leaves and reaches), so
// that the move does not look them up again; walk 0 where it is not known (a move that
// BotApplyUnder makes the long way).
struct BotMove {
    PawnId pawn{};
    unsigned walk = 0;
};

// The stall check of a seat whose home is locked with all its pawns out (about one roll in
// fifty on Master), out of line: inline, the pawns' bytes it reads were read ahead of the test
// for every roll and kept on the stack for the rest of it.
[[gnu::noinline]] inline void openHomeIfStalled(Board& b, const RuleSet& r, int seat, uint64_t barred) {
    // Every device sees the same board, so every device opens the same home at the same roll.
    if (!singleStepsUnderLock(b, seat, barred) && homeLockStalls(b, r, seat)) b.canEnterHome[seat] = true;
}

// DecideRoll then, for a choice, BotChoice, for a bot's roll as the playouts take it: the pawn
// that moves (for a lone blockade either member: the move is the same) with its walk, or an
// invalid pawn when nothing moves. Nothing of the decision is kept but the move, and the count
// of movable pawns is never asked: the bot's key maximum finds a lone pawn as it finds the best
// of several. `r` is the match's rules, or a FixedRules copy of them (see withFixedRules).
template <class Rules>
[[gnu::always_inline]] inline BotMove BotRollUnder(Match& m, const Rules& r, int value) {
    if (__builtin_expect(value < 1 || value > 6, 0)) {
        const RollDecision d = inlined::DecideRoll(m, value);
        if (d.kind == RollKind::ThirdExtraValue || d.kind == RollKind::Nothing) return BotMove{};
        return BotMove{d.kind == RollKind::Lone ? d.pawn : inlined::BotChoice(m, d), 0};
    }
    const int seat = m.current;
    const int mover = m.moverUnder(r, seat);
    const bool extraValue = value == r.extraRollValue;
    m.extraValues = (m.extraValues + 1) & -int32_t(extraValue);
    m.extraRoll = extraValue;
    static_assert(uint8_t(ExtraRollWhy::ExtraRollValue) == 0, "the reason an extra-roll value gives is 0");
    m.extraWhy = ExtraRollWhy(uint8_t(m.extraWhy) & uint8_t(int(extraValue) - 1));
    // Only an extra-roll value counts up, so the count alone says it (and is rarely three).
    if (__builtin_expect(m.extraValues == 3, 0)) {
        m.extraRoll = false;
        return BotMove{};
    }
    Board& b = m.board;
    const uint64_t barred = r.blockades ? syncedBarredIndices(b, mover) : 0;
    if (r.homeLock && __builtin_expect(!b.canEnterHome[mover] && noneInBase(b, mover), 0))
        openHomeIfStalled(b, m.rules, mover, barred);
    const bool locked = r.homeLock && !b.canEnterHome[mover];
    unsigned walk = 0;
    // (Brought up to date, the kept blockade pattern is the board's.)
    const int k = r.blockades
                      ? botPawnOf<true>(b, r, mover, value, locked, seat, barred, b.keptPattern(), walk)
                      : botPawnOf<false>(b, r, mover, value, locked, seat, 0, Board::kNoJoints, walk);
    return k < 0 ? BotMove{} : BotMove{PawnId{int8_t(mover), int8_t(k)}, walk};
}

inline bool allHome(const Board& b, int seat) {
    for (int k = 0; k < kPawns; ++k)
        if (b.pos[seat][k] != kFinalIndex) return false;
    return true;
}

inline void addRanked(Match& m, MoveOutcome& out, int seat) {
    if (RankSeat(m, seat) > 0 && out.finishedCount < 2) out.finished[out.finishedCount++] = int8_t(seat);
}

// The arrivals of a move that reached a final square (main the pawn it settled through, and
// out.partnerBefore its partner when it began): home counts, the ranking, the extra roll.
template <class Rules>
inline void arrive(Match& m, const Rules& r, MoveOutcome& out, PawnId main) {
    Board& b = m.board;
    // Each arrival counts for the seat that owns the pawn: a seat playing its partner's
    // pawns brings the partner home.
    if (b.at(main) == kFinalIndex) ++b.finishedPawns[main.seat], ++out.arrivals;
    if (out.partnerBefore.valid() && b.at(out.partnerBefore) == kFinalIndex)
        ++b.finishedPawns[out.partnerBefore.seat], ++out.arrivals;
    const int cur = m.current;
    if (r.quick) {
        // The first pawn home wins the seat, and in team play its team: the partner is
        // ranked right behind it.
        addRanked(m, out, cur);
        if (r.teams) addRanked(m, out, partnerSeat(cur));
    } else if (r.teams) {
        for (int seat = 0; seat < m.seats; ++seat) m.teamMark[seat] = allHome(b, seat) ? kPawns : 0;
        const int partner = partnerSeat(cur);
        if (m.teamMark[cur] == kPawns && m.teamMark[partner] == kPawns) {
            addRanked(m, out, cur);
            addRanked(m, out, partner);
        } else {
            m.extraRoll = true;
            m.extraWhy = ExtraRollWhy::Home;
        }
    } else if (b.finishedPawns[cur] >= kPawns) {
        addRanked(m, out, cur);
    } else {
        m.extraRoll = true;
        m.extraWhy = ExtraRollWhy::Home;
    }
}

[[gnu::always_inline]] inline MoveOutcome ApplyMove(Match& m, PawnId pawn, int value) {
    MoveOutcome out;
    Board& b = m.board;
    PawnId main = pawn;
    if (b.inJoint(pawn) && !b.mainInJoint[pawn.seat][pawn.pawn]) main = b.partner(pawn);
    out.main = main;
    out.partnerBefore = b.partner(main);
    out.start = startMove(b, pawn, value);
    settleInto(b, m.rules, main, out.settle);
    const Settle& s = out.settle;
    if (s.captures > 0) {
        m.extraRoll = true;
        m.extraWhy = ExtraRollWhy::Capture;
    }
    if (s.reachedFinal) arrive(m, m.rules, out, main);
    out.rollAgain = out.finishedCount == 0 && m.extraRoll;
    return out;
}

// ApplyMove as the playouts take it, for a move BotRollUnder gave: the same changes to the
// match, and of its outcome only whether the seat rolls again and how many pawns it captured;
// nothing else is filled in.
template <class Rules>
[[gnu::always_inline]] inline bool BotApplyUnder(Match& m, const Rules& r, BotMove move, int value, int& captures) {
    Board& b = m.board;
    const PawnId pawn = move.pawn;
    const PawnId partner = b.partner(pawn);
    const bool hasPartner = partner.valid();
    PawnId main = pawn, partnerBefore{};
    int captured;
    bool home;
    if (__builtin_expect(!hasPartner && move.walk != 0, 1)) {
        // A single pawn with its walk known (most moves).
        captured = walkSingle(b, m.rules, pawn, move.walk, home);
    } else {
        // The pair settles through its main pawn.
        const bool viaPartner = hasPartner & !b.mainInJoint[pawn.seat][pawn.pawn];
        main = viaPartner ? partner : pawn;
        partnerBefore = viaPartner ? pawn : partner;
        walkMove(b, pawn, value);
        Settle s;
        settleLifted(b, m.rules, main, s);
        captured = s.captures;
        home = s.reachedFinal;
    }
    captures = captured;
    if (captured > 0) {
        m.extraRoll = true;
        m.extraWhy = ExtraRollWhy::Capture;
    }
    bool ranked = false;
    if (home) {
        MoveOutcome out;
        out.partnerBefore = partnerBefore;
        arrive(m, r, out, main);
        ranked = out.finishedCount > 0;
    }
    return !ranked && m.extraRoll;
}

// Calls f with the rules `r` as the FixedRules of their switches: one copy of f's code per
// combination, picked here once (the playouts pick it per game, not per roll).
template <unsigned kSwitches = 0, class F>
inline decltype(auto) withFixedRules(const RuleSet& r, F&& f) {
    if constexpr (kSwitches < 15) {
        const unsigned switches = unsigned(r.blockades) | unsigned(r.homeLock) << 1 | unsigned(r.quick) << 2 |
                                  unsigned(r.teams) << 3;
        if (switches != kSwitches) return withFixedRules<kSwitches + 1>(r, static_cast<F&&>(f));
    }
    return f(FixedRules<bool(kSwitches & 1), bool(kSwitches & 2), bool(kSwitches & 4), bool(kSwitches & 8)>{
        r.openValue, r.extraRollValue});
}

inline int NextPlayingSeat(const Match& m, int from) {
    const int n = m.seats;
    static_assert(sizeof(m.status) == 4 && uint8_t(SeatStatus::Playing) == 0, "one byte a seat, 0 playing");
    static_assert(uint8_t(SeatStatus::Departed) == 2 && uint8_t(SeatStatus::Ranked) == 1, "statuses 0 to 2");
    // The status bytes of the seats at a table of 0 to 4 seats.
    static constexpr uint32_t kAtTable[kSeats + 1] = {0, 0xFFu, 0xFFFFu, 0xFFFFFFu, 0xFFFFFFFFu};
    // A seat on the table (one compare for both ends, and n from 1 to 4) at a table where every
    // seat still plays (most turns of a match): simply the next seat round it. The next roll's
    // work all waits for the seat, and the test of the statuses is a branch that holds for whole
    // stretches of a match, so the seat waits for one add and one compare.
    if (__builtin_expect(unsigned(from) < unsigned(n) && unsigned(n) <= unsigned(kSeats), 1)) {
        uint32_t w;
        __builtin_memcpy(&w, &m.status, sizeof w);
        if (__builtin_expect((w & kAtTable[n]) == 0, 1)) return from + 1 == n ? 0 : from + 1;
        // The playing seats as bits, twice round the table, and the first after `from` found by
        // one bit scan; a bit for `from` itself one round on answers when no other seat plays.
        // Bit 0 of each byte set where the seat plays (its status byte, 0 to 2, is 0), then the
        // four gathered into bits 0..3 by one multiply.
        const uint32_t playingBytes = ~(w | w >> 1) & 0x01010101u;
        const uint32_t playing = (playingBytes * 0x01020408u >> 24) & ((1u << n) - 1);
        const uint32_t round = playing | playing << n | 1u << (from + n);
        const int next = from + 1 + __builtin_ctz(round >> (from + 1));
        return next >= n ? next - n : next;
    }
    if (n <= 0) return 0;
    int i = from;
    for (int step = 1; step <= n; ++step) {
        i = ((from + step) % n + n) % n;
        if (m.status[i] == SeatStatus::Playing) return i;
    }
    return i;
}

inline void PassTurn(Match& m, int from) {
    m.current = inlined::NextPlayingSeat(m, from);
    m.extraValues = 0;
    m.extraRoll = false;
}

}  // namespace ludo::rules::inlined
