#pragma once
// A pawn on the board and a square of the board. The rules themselves are the
// plain-data functions of board_rules; these scripts keep the scene in step with
// them: highlights, walks, captures, blockade pictures and the layout of a square.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "match/ludo_game_controller_script.hpp"
#include "match/rules/board_rules.hpp"
#include "platform/script.hpp"
#include "platform/types.hpp"

namespace ludo {

class LudoGameControllerScript;
class PownController;

class PathController : public Script {
public:
    void Awake() override;
    int squareId = 0;
    bool isProtectedPlace = false;
    // The pawns on the square, in order of arrival.
    std::vector<PownController*> pawns() const;
    void AddPawn(PownController* p);
    void RemovePawn(PownController* p);
    LudoGameControllerScript* controller = nullptr;
};

class PownController : public Script {
public:
    void Awake() override;

    int32_t index = 0;        // 0 to 3 within its seat
    int32_t playerIndex = -1;  // owning seat, set at match setup
    void setPlayerIndex(int32_t seat);
    int32_t getPlayer() const { return playerIndex; }

    int currentPosition() const;     // -1 in base
    bool isOnBoard() const { return currentPosition() >= 0; }
    PownController* pawnInJoint() const;
    bool mainInJoint() const;
    rules::PawnId id() const { return rules::PawnId{int8_t(playerIndex), int8_t(index)}; }
    std::vector<PathController*> path;  // the squares its corner travels

    bool canMakeJoint = false;
    int32_t openPownHome = 6;
    bool myTurn = false;
    Vec2 initPosition;
    Vec2 initScale{1, 1};
    float singlePathSpeed = 0.13f;
    float MoveToStartPositionSpeed = 0.25f;
    std::vector<std::string> sound{"step_1", "step_2", "step_3"};
    int currentAudioSource = 0;
    std::string killedPawnSound = "pawn_killed", inHomeSound = "pawn_home";
    std::string pawnTop, pawnTopMultiple;  // pictures: single and blockade
    Node* highlight = nullptr;
    LudoGameControllerScript* ludoController = nullptr;

    bool CheckIfCanMove(int steps);
    void Highlight(bool active);
    void MakeMove();
    void MakeMovePC();
    void MoveBySteps(int steps);
    void GoToStartPosition();
    void GoToInitPosition(bool callEnd);
    // The end of the pawn's walk (or slide out of base, or back to it): shows what the move settled.
    void MoveFinished();
    // Shows a move the turn engine has decided: the pawn (and its pair) walk there.
    void showWalk(const LudoGameControllerScript::ShownMove& move);
    // Whether the pawn is shown at its place in base.
    bool atBase() const;
    void RepositionPawns(int otherCount, int currentPosition);
    void resetScale();
    void UpdatePosition(Vec2 pos);
    int GetMoveScore(int steps) const;

    // Shows the single or the blockade picture.
    void showJointPicture(bool joint);

private:
    void playStep();
    // The move whose settling this pawn's walk shows when it ends.
    std::optional<LudoGameControllerScript::ShownMove> pending_;
    bool highlighted_ = false;
};

// The custom-rules panel's three choices. The panel is gone when the match starts,
// so the choices are kept on the device, and a new panel starts from its first options.
class RulesController : public Script {
public:
    void Awake() override;
    void OnDestroy() override;
    static RulesController* instanceCallBack();

    // Options as the three drop-downs give them.
    static int Open_LudoPown();          // option 0: 6, option 1: 1, other: 0
    static bool canMakeJointisnull();    // option 1: blockades
    // Option 0 locks every seat's home until its first capture, option 1 unlocks.
    static void needkillenterhome();
    static void setChoices(int open, int homeLock, int blockades);
    static void choose(int which, int option);

    Node* playbutton = nullptr;
    void SaveRules();
};

}  // namespace ludo
