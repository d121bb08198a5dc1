#pragma once
// The rules controller of the running match: resolves each roll (extra rolls,
// movable pawns, automatic and bot moves, the end of a turn) and applies the dice
// and pawn messages of the other devices.
#include <array>
#include <string>
#include <vector>

#include "base/enums.hpp"
#include "base/game_controller.hpp"
#include "match/rules/turn_engine.hpp"
#include "platform/realtime.hpp"
#include "platform/script.hpp"
#include "platform/types.hpp"

namespace ludo {

class DiceManager;
class PownController;
class PathController;
class GameUIControllerScript;
class Node;

class LudoGameControllerScript : public Script, public IMiniGame, public platform::RealtimeListener {
public:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // The match the turn engine decides; the fields below that describe it are views of it.
    // Scripts are made while their device is current, so this is that device's match.
    rules::Match& match = GameController::Instance().match;
    int32_t steps = 5;
    int32_t checkStep = 6;
    bool& nextShotPossible = match.extraRoll;
    int32_t& SixStepsCount = match.extraValues;
    std::vector<PownController*> botPawns;
    int32_t& botCounter = match.scriptPos;
    std::array<DiceManager*, 4> dice{};
    std::array<std::vector<PownController*>, 4> Pawns{};  // Pawns1..Pawns4 by board position
    Node* GameGui = nullptr;
    GameUIControllerScript* gUIController = nullptr;
    Node* gameBoard = nullptr;
    Node* gameBoardScaler = nullptr;

    rules::Board& board = match.board;
    rules::RuleSet& ruleSet = match.rules;
    std::array<PathController*, rules::kSquareCount> squares{};
    std::array<std::array<PownController*, 4>, 4> pawnOf{};  // by seat
    PownController* pawn(rules::PawnId p) const;

    void HighlightPawnsToMove(int player, int steps);
    // The decision of the roll being resolved here: what may move, and whether there is a choice.
    rules::RollDecision lastRoll;
    void setMyTurn() override;
    void setOpponentTurn() override;
    void BotTurn(bool first) override;
    void CheckShot() override;
    void RollDiceWithDelay();
    void movePawn(PownController* pawn, bool delay);
    // Decides a move at once in the turn engine and shows it: the walk, then what it settled.
    // `madeHere`: the local player's or a bot's move, whose continuation this device runs.
    void applyMove(PownController* pawn, int roll, bool madeHere);
    // The end of a move's walk: the settled board shown, and the continuation of a move made here.
    struct ShownMove {
        rules::MoveOutcome outcome;
        bool madeHere = false;
        rules::ExtraRollWhy why = rules::ExtraRollWhy::ExtraRollValue;
    };
    void showSettled(const ShownMove& move);
    // Pawns the board has in base but the scene still shows elsewhere slide back.
    void showPawnsInBase();
    void sendFinishTurnWithDelay();
    void Unhighlight();
    void onEvent(uint8_t code, const platform::EventContent& content, int sender) override;

    // The script entry of the current position, wrapped after its length.
    int scriptIndex() const;

    // Scene helpers for the pawns.
    Vec2 squarePosition(int seat, int index) const;
    void layoutSquare(int squareId);
    int currentSeat() const { return match.current; }
    // A roll of a remote human, applied here as on his device (the extra-roll count and a stalled
    // home lock are part of the match); what he moves comes in his own message.
    void noteRemoteRoll(int value);
    void applyRemote(uint8_t code, const platform::EventContent& content, int sender);

private:
    bool subscribed_ = false;
};

}  // namespace ludo
