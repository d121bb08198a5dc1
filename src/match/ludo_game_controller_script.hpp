#pragma once
// The rules controller of the running match: resolves each roll (extra rolls,
// movable pawns, automatic and bot moves, the end of a turn) and applies the dice
// and pawn messages of the other devices.
#include <array>
#include <string>
#include <vector>

#include "match/rules/board_rules.hpp"
#include "base/enums.hpp"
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

    int32_t steps = 5;
    int32_t checkStep = 6;
    bool nextShotPossible = false;
    int32_t SixStepsCount = 0;
    std::vector<PownController*> botPawns;
    int32_t botCounter = 0;
    std::array<DiceManager*, 4> dice{};
    std::array<std::vector<PownController*>, 4> Pawns{};  // Pawns1..Pawns4 by board position
    Node* GameGui = nullptr;
    GameUIControllerScript* gUIController = nullptr;
    Node* gameBoard = nullptr;
    Node* gameBoardScaler = nullptr;

    // The board as plain data, and the match's rule switches.
    rules::Board board;
    rules::RuleSet ruleSet;
    std::array<PathController*, rules::kSquareCount> squares{};
    std::array<std::array<PownController*, 4>, 4> pawnOf{};  // by seat
    PownController* pawn(rules::PawnId p) const;

    void HighlightPawnsToMove(int player, int steps);
    void setMyTurn() override;
    void setOpponentTurn() override;
    void BotTurn(bool first) override;
    void CheckShot() override;
    void RollDiceWithDelay();
    void movePawn(PownController* pawn, bool delay);
    void sendFinishTurnWithDelay();
    void Unhighlight();
    void onEvent(uint8_t code, const platform::EventContent& content, int sender) override;

    // The script entry of the current position, wrapped after its length.
    int scriptIndex() const;

    // Scene helpers for the pawns.
    Vec2 squarePosition(int seat, int index) const;
    void layoutSquare(int squareId);
    // Team marks follow the board on every device: 4 once all of a seat's pawns are home.
    void updateTeamMarks();
    std::string extraReason = "extra-roll value";  // why nextShotPossible was last set
    int currentSeat() const;

private:
    bool subscribed_ = false;
};

}  // namespace ludo
