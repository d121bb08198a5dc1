/*
 * Sets up a match and keeps its seat bookkeeping, while the per-roll calls go to their inline
 * bodies. A seat stops playing by being ranked, as those bodies do when its pawns are home, or by
 * departing; both lower `playing`, which ends the match.
 */
#include "match/rules/turn_engine.hpp"

#include "match/rules/turn_engine_inline.hpp"

namespace ludo::rules {

RuleSet RulesFor(int32_t mode, bool teams, const std::array<int32_t, 3>& custom) {
    RuleSet r;
    const bool isCustom = mode == kModeCustom;
    r.openValue = isCustom ? OpenValueOf(custom[0]) : 6;
    r.extraRollValue = r.openValue;
    r.blockades = mode == kModeMaster || (isCustom && custom[2] == 1);
    // The custom options read opposite ways: 0 turns the home lock on, 1 turns blockades on.
    r.homeLock = mode == kModeQuick || mode == kModeMaster || (isCustom && custom[1] == 0);
    r.quick = mode == kModeQuick;
    r.teams = teams;
    return r;
}

const char* ExtraRollText(ExtraRollWhy why) {
    switch (why) {
        case ExtraRollWhy::Capture: return "capture";
        case ExtraRollWhy::Home: return "home";
        default: return "extra-roll value";
    }
}

void Match::start(int seatCount, const RuleSet& r, int first) {
    board.reset(seatCount);
    rules = r;
    seats = seatCount;
    for (int s = 0; s < kSeats; ++s) {
        status[s] = s < seatCount ? SeatStatus::Playing : SeatStatus::Departed;
        teamMark[s] = 0;
        ranking[s] = -1;
        place[s] = 0;
    }
    // Wraps `first` onto the table: with 4 seats, -1 gives 3 and 5 gives 1. Zero seats must skip
    // the modulo.
    current = seatCount > 0 ? ((first % seatCount) + seatCount) % seatCount : 0;
    extraValues = 0;
    extraRoll = false;
    extraWhy = ExtraRollWhy::ExtraRollValue;
    scriptPos = 0;
    playing = seatCount;
    rankedCount = 0;
}

RollDecision DecideRoll(Match& m, int value) { return inlined::DecideRoll(m, value); }

PawnId BotChoice(const Match& m, const RollDecision& roll) { return inlined::BotChoice(m, roll); }

MoveOutcome ApplyMove(Match& m, PawnId pawn, int value) { return inlined::ApplyMove(m, pawn, value); }

int NextPlayingSeat(const Match& m, int from) { return inlined::NextPlayingSeat(m, from); }

void PassTurn(Match& m, int from) { inlined::PassTurn(m, from); }

int RankSeat(Match& m, int seat) {
    if (!m.isPlaying(seat)) return 0;
    m.status[seat] = SeatStatus::Ranked;
    --m.playing;
    // `ranking` counts from 0, `place` from 1: the second seat ranked fills slot 1 and gets place
    // 2.
    m.ranking[m.rankedCount++] = int8_t(seat);
    m.place[seat] = int8_t(m.rankedCount);
    return m.rankedCount;
}

void RecountHome(Match& m) {
    for (int s = 0; s < kSeats; ++s) {
        int home = 0;
        for (int k = 0; k < kPawns; ++k) home += s < m.seats && m.board.pos[s][k] == kFinalIndex;
        m.board.finishedPawns[s] = int8_t(home);
        if (m.rules.teams) m.teamMark[s] = home == kPawns ? kPawns : 0;
    }
}

void SendPawnHome(Match& m, PawnId pawn) {
    if (!pawn.valid() || m.board.at(pawn) < 0) return;
    sendToBase(m.board, pawn);
    RecountHome(m);
}

// `current` is left alone, so a departing seat that holds the turn keeps it until PassTurn.
bool DepartSeat(Match& m, int seat) {
    if (seat < 0 || seat >= m.seats || m.status[seat] == SeatStatus::Departed) return false;
    const bool wasPlaying = m.status[seat] == SeatStatus::Playing;
    if (wasPlaying) {
        m.status[seat] = SeatStatus::Departed;
        --m.playing;
        for (int k = 0; k < kPawns; ++k) {
            const PawnId p{int8_t(seat), int8_t(k)};
            // Tested afresh for each pawn: sending one half of a blockade back may have returned
            // the other.
            if (m.board.at(p) >= 0) sendToBase(m.board, p);
        }
        RecountHome(m);
    }
    // A ranked seat keeps its place and its pawns.
    return wasPlaying;
}

uint64_t MatchDigest(const Match& m) {
    // Turn in the high half, script position in the low: seat 2 at position 5 gives 0x200000005.
    // The unsigned cast stops a negative position from spilling upward.
    return digest(m.board, uint64_t(uint32_t(m.current)) << 32 | uint32_t(m.scriptPos));
}

}  // namespace ludo::rules
