#include "match/rules/turn_engine.hpp"

namespace ludo::rules {

RuleSet RulesFor(int32_t mode, bool teams, const std::array<int32_t, 3>& custom) {
    RuleSet r;
    const bool isCustom = mode == kModeCustom;
    r.openValue = isCustom ? OpenValueOf(custom[0]) : 6;
    r.extraRollValue = r.openValue;
    r.blockades = mode == kModeMaster || (isCustom && custom[2] == 1);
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
    current = seatCount > 0 ? ((first % seatCount) + seatCount) % seatCount : 0;
    extraValues = 0;
    extraRoll = false;
    extraWhy = ExtraRollWhy::ExtraRollValue;
    scriptPos = 0;
    playing = seatCount;
    rankedCount = 0;
}

RollDecision DecideRoll(Match& m, int value) {
    RollDecision d;
    d.value = value;
    const int seat = m.current;
    d.mover = m.moverOf(seat);
    if (value == m.rules.extraRollValue) {
        m.extraRoll = true;
        m.extraWhy = ExtraRollWhy::ExtraRollValue;
        if (++m.extraValues == 3) {
            m.extraRoll = false;
            d.kind = RollKind::ThirdExtraValue;
            return d;
        }
    } else {
        m.extraValues = 0;
        m.extraRoll = false;
    }
    Board& b = m.board;
    if (homeLockStalls(b, m.rules, d.mover)) {
        // Every device sees the same board, so every device opens the same home at the same roll.
        b.canEnterHome[d.mover] = true;
        d.homeOpened = true;
    }
    for (int k = 0; k < kPawns; ++k) {
        const PawnId p{int8_t(d.mover), int8_t(k)};
        d.movable[d.count] = p;
        d.count += canMove(b, m.rules, p, value);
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

PawnId BotChoice(const Match& m, const RollDecision& roll) {
    PawnId best{};
    int bestScore = 0;
    for (int i = 0; i < roll.count; ++i) {
        const int s = moveScore(m.board, m.rules, roll.movable[i], roll.value, m.current);
        if (!best.valid() || s > bestScore) {  // only a strictly higher score replaces
            best = roll.movable[i];
            bestScore = s;
        }
    }
    return best;
}

namespace {

bool allHome(const Board& b, int seat) {
    for (int k = 0; k < kPawns; ++k)
        if (b.pos[seat][k] != kFinalIndex) return false;
    return true;
}

void addRanked(Match& m, MoveOutcome& out, int seat) {
    if (RankSeat(m, seat) > 0 && out.finishedCount < 2) out.finished[out.finishedCount++] = int8_t(seat);
}

}  // namespace

MoveOutcome ApplyMove(Match& m, PawnId pawn, int value) {
    MoveOutcome out;
    Board& b = m.board;
    PawnId main = pawn;
    if (b.inJoint(pawn) && !b.mainInJoint[pawn.seat][pawn.pawn]) main = b.partner(pawn);
    out.main = main;
    out.partnerBefore = b.partner(main);
    out.start = startMove(b, pawn, value);
    out.settle = settleMove(b, m.rules, main);
    const Settle& s = out.settle;
    if (s.captures > 0) {
        m.extraRoll = true;
        m.extraWhy = ExtraRollWhy::Capture;
    }
    if (s.reachedFinal) {
        // Each arrival counts for the seat that owns the pawn: a seat playing its partner's
        // pawns brings the partner home.
        if (b.at(main) == kFinalIndex) ++b.finishedPawns[main.seat], ++out.arrivals;
        if (out.partnerBefore.valid() && b.at(out.partnerBefore) == kFinalIndex)
            ++b.finishedPawns[out.partnerBefore.seat], ++out.arrivals;
        const int cur = m.current;
        if (m.rules.quick) {
            // The first pawn home wins the seat, and in team play its team: the partner is
            // ranked right behind it.
            addRanked(m, out, cur);
            if (m.rules.teams) addRanked(m, out, partnerSeat(cur));
        } else if (m.rules.teams) {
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
    out.rollAgain = out.finishedCount == 0 && m.extraRoll;
    return out;
}

int NextPlayingSeat(const Match& m, int from) {
    const int n = m.seats;
    if (n <= 0) return 0;
    int i = from;
    for (int step = 1; step <= n; ++step) {
        i = ((from + step) % n + n) % n;
        if (m.status[i] == SeatStatus::Playing) return i;
    }
    return i;
}

void PassTurn(Match& m, int from) {
    m.current = NextPlayingSeat(m, from);
    m.extraValues = 0;
    m.extraRoll = false;
}

int RankSeat(Match& m, int seat) {
    if (!m.isPlaying(seat)) return 0;
    m.status[seat] = SeatStatus::Ranked;
    --m.playing;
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

bool DepartSeat(Match& m, int seat) {
    if (seat < 0 || seat >= m.seats || m.status[seat] == SeatStatus::Departed) return false;
    const bool wasPlaying = m.status[seat] == SeatStatus::Playing;
    if (wasPlaying) {
        m.status[seat] = SeatStatus::Departed;
        --m.playing;
        for (int k = 0; k < kPawns; ++k) {
            const PawnId p{int8_t(seat), int8_t(k)};
            if (m.board.at(p) >= 0) sendToBase(m.board, p);
        }
        RecountHome(m);
    }
    // A ranked seat keeps its place and its pawns.
    return wasPlaying;
}

uint64_t MatchDigest(const Match& m) {
    return digest(m.board, uint64_t(uint32_t(m.current)) << 32 | uint32_t(m.scriptPos));
}

}  // namespace ludo::rules
