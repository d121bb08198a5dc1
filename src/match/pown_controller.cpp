#include "match/pown_controller.hpp"

#include <map>

#include "match/dice_manager.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/match_observer.hpp"
#include "match/room_messages.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

// ------------------------------------------------------------------ squares

void PathController::Awake() {
    // The markers are only there to place pawns; the board picture shows the track.
    node().color.a = 0;
    node().picture.clear();
}

std::vector<PownController*> PathController::pawns() const {
    std::vector<PownController*> out;
    if (!controller) return out;
    const auto& q = controller->board.square(squareId);
    for (int i = 0; i < q.count; ++i)
        if (auto* p = controller->pawn(q.pawns[i])) out.push_back(p);
    return out;
}

void PathController::AddPawn(PownController* p) {
    if (controller && p) controller->board.addToSquare(squareId, p->id());
}

void PathController::RemovePawn(PownController* p) {
    if (controller && p) controller->board.removeFromSquare(squareId, p->id());
}

// ------------------------------------------------------------------ pawns

void PownController::Awake() {
    GameController& gc = GameController::Instance();
    openPownHome = 6;
    if (gc.mode == MyGameMode::custom) openPownHome = RulesController::Open_LudoPown();
    if (Node* gs = engine().find("GameSpecific")) ludoController = gs->findScriptInChildren<LudoGameControllerScript>();
    initPosition = node().position;
    initScale = node().scale;
    node().interactable = false;
    if (gc.mode == MyGameMode::Master)
        canMakeJoint = true;
    else if (gc.mode == MyGameMode::custom)
        canMakeJoint = RulesController::canMakeJointisnull();
    else
        canMakeJoint = false;
    node().onClick([this] { MakeMove(); });
}

void PownController::setPlayerIndex(int32_t seat) { playerIndex = seat; }

int PownController::currentPosition() const {
    if (!ludoController || playerIndex < 0) return -1;
    return ludoController->board.at(id());
}

PownController* PownController::pawnInJoint() const {
    if (!ludoController || playerIndex < 0) return nullptr;
    return ludoController->pawn(ludoController->board.partner(id()));
}

bool PownController::mainInJoint() const {
    if (!ludoController || playerIndex < 0) return false;
    return ludoController->board.mainInJoint[playerIndex][index];
}

bool PownController::CheckIfCanMove(int steps) {
    if (!ludoController || playerIndex < 0) return false;
    rules::RuleSet r = ludoController->ruleSet;
    r.openValue = openPownHome;
    if (!rules::canMove(ludoController->board, r, id(), steps)) return false;
    Highlight(true);
    return true;
}

void PownController::Highlight(bool active) {
    auto* gc = GameController::Instance().currentPlayer.get();
    bool on = active && gc && !gc->isBot;
    node().interactable = on;
    if (highlight) highlight->SetActive(on);
    highlighted_ = on;
}

void PownController::MakeMove() {
    if (!ludoController) return;
    Log("Make move button");
    int roll = ludoController->steps;
    RaiseRoomEvent(EnumGame::PawnMove,
                   std::to_string(index) + ";" + std::to_string(playerIndex) + ";" + std::to_string(roll));
    if (pawnInJoint()) ludoController->steps /= 2;
    GameController::Instance().diceShot = true;
    myTurn = true;
    if (auto* p = pawnInJoint()) p->myTurn = true;  // the pair settles through either member
    if (auto* ui = ludoController->gUIController) ui->PauseTimers();
    ludoController->Unhighlight();
    startWalk(roll);
}

void PownController::MakeMovePC() {
    if (!ludoController) return;
    int roll = ludoController->steps;
    if (pawnInJoint()) ludoController->steps /= 2;
    myTurn = false;
    if (auto* p = pawnInJoint()) p->myTurn = false;
    if (auto* ui = ludoController->gUIController) ui->PauseTimers();
    startWalk(roll);
}

void PownController::startWalk(int roll) {
    auto& b = ludoController->board;
    rules::MoveStart m = rules::startMove(b, id(), roll);
    if (MatchObserver* o = GameController::Instance().observer)
        o->onMove(playerIndex, index, m.from, m.to, m.walked, m.partner.valid());
    if (m.fromBase) {
        GoToStartPosition();
        return;
    }
    ludoController->layoutSquare(b.squareIdAt(playerIndex, m.from));
    PownController* partner = ludoController->pawn(m.partner);
    if (partner) {
        auto flag = std::make_shared<bool>(false);
        pairSettled_ = flag;
        partner->pairSettled_ = flag;
        partner->MoveBySteps(m.walked);
    } else {
        pairSettled_.reset();
    }
    MoveBySteps(m.walked);
}

void PownController::playStep() {
    if (sound.empty()) return;
    engine().playSound(sound[size_t(currentAudioSource) % sound.size()]);
    currentAudioSource = int((size_t(currentAudioSource) + 1) % sound.size());
}

// The pawn's current position already holds the destination; the walk only shows the way there.
void PownController::MoveBySteps(int steps) {
    node().bringToFront();
    int to = currentPosition();
    int from = to - steps;
    node().scale = initScale * 1.2f;
    for (int k = 0; k < steps; ++k) {
        Vec2 a = ludoController->squarePosition(playerIndex, from + k);
        Vec2 c = ludoController->squarePosition(playerIndex, from + k + 1);
        float wait = float(k) * singlePathSpeed;
        After(wait, [this] { playStep(); });
        bool last = k == steps - 1;
        engine().tween(node(), a, c, singlePathSpeed, wait, last ? std::function<void()>([this] { MoveFinished(); })
                                                                  : std::function<void()>());
    }
    if (steps <= 0) MoveFinished();
}

void PownController::GoToStartPosition() {
    node().bringToFront();
    playStep();
    engine().tween(node(), initPosition, ludoController->squarePosition(playerIndex, 0), MoveToStartPositionSpeed, 0,
                   [this] { MoveFinished(); });
}

void PownController::GoToInitPosition(bool /*callEnd*/) {
    if (!ludoController || playerIndex < 0) return;
    auto& b = ludoController->board;
    PownController* partner = pawnInJoint();
    if (isOnBoard()) rules::sendToBase(b, id());
    engine().playSound(killedPawnSound);
    node().bringToFront();
    showJointPicture(false);
    engine().stopTweens(node());
    pairSettled_.reset();
    engine().tween(node(), node().position, initPosition, MoveToStartPositionSpeed, 0, [this] { MoveFinished(); });
    if (partner && partner != this) partner->GoToInitPosition(false);
}

void PownController::showJointPicture(bool joint) {
    // Both pictures live on the pawn itself; the blockade one replaces the single one.
    node().picture = joint ? pawnTopMultiple : pawnTop;
    node().tags["joint"] = joint ? "1" : "0";
}

void PownController::resetScale() { node().scale = initScale; }

void PownController::UpdatePosition(Vec2 pos) { node().position = pos; }

void PownController::RepositionPawns(int /*otherCount*/, int position) {
    if (!ludoController || position < 0) return;
    ludoController->layoutSquare(ludoController->board.squareIdAt(playerIndex, position));
}

int PownController::GetMoveScore(int steps) const {
    if (!ludoController) return 0;
    int current = ludoController->gUIController ? ludoController->gUIController->currentPlayerIndex : playerIndex;
    return rules::moveScore(ludoController->board, ludoController->ruleSet, id(), steps, current);
}

void PownController::MoveFinished() {
    resetScale();
    if (!ludoController || !isOnBoard()) return;  // a return to base has ended
    LudoGameControllerScript& ctl = *ludoController;
    GameController& gc = GameController::Instance();
    GameUIControllerScript* ui = ctl.gUIController;

    PownController* mainPawn = this;
    if (pairSettled_) {
        bool already = *pairSettled_;
        *pairSettled_ = true;
        pairSettled_.reset();
        if (already) return;  // the other member of the pair has settled it
        if (!mainInJoint() && pawnInJoint()) mainPawn = pawnInJoint();
        if (PownController* other = pawnInJoint()) other->resetScale();
    }
    const rules::PawnId mainId = mainPawn->id();
    PownController* partnerBefore = mainPawn->pawnInJoint();
    rules::Settle s = rules::settleMove(ctl.board, ctl.ruleSet, mainId);
    const int squareId = ctl.board.squareIdOf(mainId);

    if (s.splitOnSafe) {
        mainPawn->showJointPicture(false);
        if (partnerBefore) partnerBefore->showJointPicture(false);
    }
    if (s.jointFormed) Log("Joint");
    // Pictures follow the board: a pair may have formed, split, or parted onto two squares.
    for (PownController* p : {mainPawn, partnerBefore, mainPawn->pawnInJoint()})
        if (p) p->showJointPicture(ctl.board.inJoint(p->id()));
    if (s.partnerParted && partnerBefore) ctl.layoutSquare(ctl.board.squareIdOf(partnerBefore->id()));
    MatchObserver* obs = gc.observer;
    for (int i = 0; i < s.capturedCount; ++i) {
        rules::PawnId c = s.captured[i];
        if (obs) obs->onCapture(mainId.seat, c.seat, c.pawn);
        if (PownController* cp = ctl.pawn(c)) cp->GoToInitPosition(false);
    }
    if (s.captures > 0) {
        ctl.nextShotPossible = true;
        ctl.extraReason = "capture";
        if (ui) {
            if (PlayerObject* owner = ui->seat(mainId.seat)) {
                owner->canEnterHome = true;
                if (owner->homeLockObjects) owner->homeLockObjects->SetActive(false);
            }
        }
    }
    if (!ctl.board.inJoint(mainId)) ctl.layoutSquare(squareId);
    if (s.reachedFinal) {
        engine().playSound(inHomeSound);
        ctl.updateTeamMarks();
    }

    PlayerObject* current = gc.currentPlayer.get();
    const bool botMove = current && current->isBot;
    const bool madeHere = mainPawn->myTurn || botMove;
    if (madeHere && s.reachedFinal && ui) {
        Log("FINISHSSSS");
        // The arrival counts for the seat that owns the pawn: in team play a seat whose pawns are
        // all home moves its partner's, and those must count towards the partner.
        PlayerObject* owner = ui->seat(mainId.seat);
        if (!owner) owner = current;
        if (ctl.board.at(mainId) == rules::kFinalIndex) owner->finishedPawns++;
        // A blockade that walks home brings both of its pawns (a parted team pair, maybe only one).
        if (partnerBefore && ctl.board.at(partnerBefore->id()) == rules::kFinalIndex)
            if (PlayerObject* o2 = ui->seat(partnerBefore->playerIndex)) o2->finishedPawns++;
        if (gc.mode == MyGameMode::Quick) {
            ui->FinishedGame();
            return;
        }
        if (gc.type == MyGameType::teamplay) {
            if (owner->finishedPawns >= 4) gc.teamMark(mainId.seat) = 4;
            int curSeat = ui->currentPlayerIndex;
            if (gc.teamMark(curSeat) == 4 && gc.teamMark(rules::partnerSeat(curSeat)) == 4) {
                ui->FinishedGame();
                return;
            }
            // A seat whose own pawns are all home plays on with its partner's: another roll.
        } else if (current && current->finishedPawns >= 4) {
            ui->FinishedGame();
            return;
        }
        ctl.nextShotPossible = true;
        ctl.extraReason = "home";
    }

    const bool continuesHere = (mainPawn->myTurn && gc.diceShot) || botMove;
    if (continuesHere) {
        if (ctl.nextShotPossible) {
            if (obs && ui) obs->onExtraRoll(ui->currentPlayerIndex, ctl.extraReason);
            if (current && current->dice) current->dice->EnableShot();
            if (ui) ui->restartTimer();
        } else {
            Log("move finished call finish turn");
            if (ui) ui->turnEndReason = "moved";
            ctl.Invoke("sendFinishTurnWithDelay", 1.0f, [&ctl] { ctl.sendFinishTurnWithDelay(); });
        }
    } else if (ui) {
        ui->restartTimer();
    }
}

// ------------------------------------------------------------------ custom rules panel

namespace {
// One panel per device: the devices of one process each show their own menu.
std::map<const Engine*, RulesController*>& livePanels() {
    static std::map<const Engine*, RulesController*> panels;
    return panels;
}
}  // namespace

void RulesController::Awake() {
    auto& panels = livePanels();
    auto it = panels.find(&engine());
    if (it == panels.end() || !it->second->alive()) panels[&engine()] = this;
    // A new panel shows its lists' first options again.
    GameController::Instance().customRuleOptions = {0, 0, 0};
}

void RulesController::OnDestroy() {
    auto& panels = livePanels();
    auto it = panels.find(&engine());
    if (it != panels.end() && it->second == this) panels.erase(it);
}

RulesController* RulesController::instanceCallBack() {
    Device* d = Device::current();
    if (!d) return nullptr;
    auto it = livePanels().find(&d->engine());
    return it == livePanels().end() ? nullptr : it->second;
}

int RulesController::Open_LudoPown() {
    int o = GameController::Instance().customRuleOptions[0];
    return o == 0 ? 6 : o == 1 ? 1 : 0;
}

bool RulesController::canMakeJointisnull() { return GameController::Instance().customRuleOptions[2] == 1; }

void RulesController::needkillenterhome() {
    GameController& gc = GameController::Instance();
    int o = gc.customRuleOptions[1];
    if (o != 0 && o != 1) return;
    gc.needToKillOpponentToEnterHome = o == 0;
    if (gc.playerObjects)
        for (auto& p : *gc.playerObjects)
            if (p->homeLockObjects) p->homeLockObjects->SetActive(o == 0);
}

void RulesController::setChoices(int open, int homeLock, int blockades) {
    GameController::Instance().customRuleOptions = {open, homeLock, blockades};
}

void RulesController::choose(int which, int option) {
    if (which >= 0 && which < 3) GameController::Instance().customRuleOptions[size_t(which)] = option;
}

void RulesController::SaveRules() {
    if (playbutton) playbutton->SetActive(true);
    node().SetActive(false);
}

}  // namespace ludo
