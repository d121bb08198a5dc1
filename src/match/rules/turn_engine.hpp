#pragma once
// The one place where a turn is decided. The match scene, the bots, the autoplayer,
// the bench and the tests all call these functions over the same plain-data match,
// so every device that applies the same events in the same order holds the same
// match, whatever its animations are doing. The scene only shows, animates, times
// and sends what is decided here.
#include <array>
#include <cstdint>

#include "match/rules/board_rules.hpp"

namespace ludo::rules {

// ---------------------------------------------------------------- rule sets and prizes

// The modes by their stored numbers (Classic 0, Master 1, Quick 2, custom 3).
inline constexpr int32_t kModeClassic = 0, kModeMaster = 1, kModeQuick = 2, kModeCustom = 3;

// The custom panel's first choice as a die value: option 0 opens with 6, option 1 with 1,
// anything else never opens (and no value gives another roll).
constexpr int32_t OpenValueOf(int32_t option) { return option == 0 ? 6 : option == 1 ? 1 : 0; }

// The rule switches of a mode; `custom` holds the panel's three choices (opening value,
// home lock, blockades), read only in the custom mode.
RuleSet RulesFor(int32_t mode, bool teams, const std::array<int32_t, 3>& custom);

struct Prizes {
    int32_t first = 0, second = 0;
};
// What the first two places pay for a match of `seats` seats at `bet` coins each.
constexpr Prizes PrizesFor(int seats, int32_t bet) {
    if (seats == 4) return {3 * bet, bet};
    if (seats == 3) return {2 * bet, bet};
    if (seats == 2) return {2 * bet, 0};
    return {bet, 0};
}

// ---------------------------------------------------------------- the match

enum class SeatStatus : uint8_t { Playing, Ranked, Departed };

// Why a seat rolls again after its move.
enum class ExtraRollWhy : uint8_t { ExtraRollValue, Capture, Home };
const char* ExtraRollText(ExtraRollWhy why);

struct Match {
    Board board;
    RuleSet rules;
    int32_t seats = 0;
    std::array<SeatStatus, kSeats> status{};
    // Team play: 4 once all of that seat's pawns are home, derived from the board.
    std::array<int32_t, kSeats> teamMark{};
    int32_t current = 0;         // the seat holding the turn
    int32_t extraValues = 0;     // extra-roll values rolled in a row in this turn
    bool extraRoll = false;      // the current seat rolls again after this move
    ExtraRollWhy extraWhy = ExtraRollWhy::ExtraRollValue;
    int32_t scriptPos = 0;       // position in the shared bot script
    int32_t playing = 0;         // seats neither ranked nor departed
    int32_t rankedCount = 0;
    std::array<int8_t, kSeats> ranking{};  // seats in the order they were ranked
    std::array<int8_t, kSeats> place{};    // 1 = first; 0 = not ranked

    Match() { start(0, RuleSet{}, 0); }
    // A fresh match: every pawn in base, every seat playing, `first` holding the turn.
    void start(int seatCount, const RuleSet& r, int first);

    bool isPlaying(int seat) const { return seat >= 0 && seat < seats && status[seat] == SeatStatus::Playing; }
    // Whose pawns the current seat plays: in team play a seat whose pawns are all home plays
    // its partner's.
    int moverOf(int seat) const { return moverUnder(rules, seat); }
    // The same under `r`, these rules or a FixedRules copy of them.
    template <class Rules>
    int moverUnder(const Rules& r, int seat) const {
        return r.teams && teamMark[seat & 3] == kPawns ? partnerSeat(seat) : seat;
    }
    bool over() const { return playing <= 1; }
};

// ---------------------------------------------------------------- a roll

enum class RollKind : uint8_t {
    ThirdExtraValue,  // the third extra-roll value in a row: nothing moves, the turn ends
    Nothing,          // no pawn may move: the turn ends
    Lone,             // one pawn (or the two halves of one blockade): it moves by itself
    Choice,           // several: the player taps one, a bot chooses by score
};

struct RollDecision {
    RollKind kind = RollKind::Nothing;
    int32_t value = 0;
    int32_t mover = 0;                  // the seat whose pawns may move
    bool homeOpened = false;            // the home lock left no move at all and opened
    int32_t count = 0;                  // movable pawns, in pawn order
    std::array<PawnId, kPawns> movable{};
    PawnId pawn{};                      // the lone move (a blockade: its member that is not main)
};

// Resolves a roll of the current seat: the extra-roll count, the stalled home lock, the
// movable pawns and whether there is a real choice.
RollDecision DecideRoll(Match& m, int value);

// A bot's choice among several movable pawns: the highest score, ties to the lower pawn.
PawnId BotChoice(const Match& m, const RollDecision& roll);

// ---------------------------------------------------------------- a move

struct MoveOutcome {
    MoveStart start;
    PawnId main;                        // the pawn the move settled through
    PawnId partnerBefore;               // its blockade partner when the move began
    Settle settle;
    int32_t arrivals = 0;               // pawns that reached their final square
    // Seats this move ranked, in order: the mover's seat and, when its team is complete,
    // its partner right behind it.
    int32_t finishedCount = 0;
    std::array<int8_t, 2> finished{-1, -1};
    bool rollAgain = false;             // the current seat rolls again (extraRoll after the move)
};

// Applies a move of the current seat at once: walk, landing, captures, arrivals, the extra
// roll, and the ranking of a seat (and team) that finished. `pawn` is either member of a
// blockade. The caller has checked that the move is legal (or trusts the device that did).
MoveOutcome ApplyMove(Match& m, PawnId pawn, int value);

// ---------------------------------------------------------------- turns and seats

// The first playing seat after `from`, round the table (`from` itself when no other plays).
int NextPlayingSeat(const Match& m, int from);
// Passes the turn on from `from`; the new turn starts with no extra-roll value counted.
void PassTurn(Match& m, int from);
// Ranks a playing seat; its place, or 0 when it was already ranked or had left.
int RankSeat(Match& m, int seat);
// A seat leaves: out of the turn order, its pawns back to base when it was still playing,
// and its home counts derived from the board again. Whether it was still playing.
bool DepartSeat(Match& m, int seat);
// Sends a pawn (and its blockade partner) back to base, keeping the derived counts true.
void SendPawnHome(Match& m, PawnId pawn);
// Recounts each seat's pawns home and the team marks from the board.
void RecountHome(Match& m);

// The state digest every device compares after each turn: the board with its home counts,
// the turn and the bot script position.
uint64_t MatchDigest(const Match& m);

}  // namespace ludo::rules
