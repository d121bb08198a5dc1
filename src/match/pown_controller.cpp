#include "match/pown_controller.hpp"


#include "match/rules/turn_engine.hpp"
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

// Turns the ids on the board's square into pawn scripts, skipping an id that has no script.
// Without a controller the result is empty.
std::vector<PownController*> PathController::pawns() const {
    std::vector<PownController*> out;
    if (!controller) return out;
    const auto& q = controller->board.square(squareId);
    for (int i = 0; i < q.count; ++i)
        if (auto* p = controller->pawn(q.pawns[i])) out.push_back(p);
    return out;
}

// Goes through the board so that its crowded and barring sets stay in step with the list. The
// board does not look for duplicates: adding a pawn twice lists it twice, and a square already
// holding 16 ignores the addition.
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
    // Walks enlarge the pawn to 1.2 times this scale, and resetScale returns to it.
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

// An unassigned seat is -1 and would index outside the board's arrays, so it is answered here as
// being in base.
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

// Tests the move with this pawn's own opening value in a copy of the match rules. Success also
// highlights the pawn, but failure leaves an earlier highlight alone. A bot's pawn returns true
// without lighting up.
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
    // The full roll is kept before the controller's copy is halved, because both the message and
    // applyMove expect it unhalved. For a pair and a roll of 6, steps becomes 3 while applyMove
    // still receives 6, and the board halves that itself.
    int roll = ludoController->steps;
    Raise(msg::PawnMove{index, playerIndex, roll});
    if (pawnInJoint()) ludoController->steps /= 2;
    GameController::Instance().diceShot = true;
    myTurn = true;
    if (auto* p = pawnInJoint()) p->myTurn = true;
    if (auto* ui = ludoController->gUIController) ui->PauseTimers();
    ludoController->Unhighlight();
    ludoController->applyMove(this, roll, true);
}

// Same order as MakeMove, but it raises no message, leaves diceShot and the highlights alone, and
// clears myTurn on the pawn and its partner.
void PownController::MakeMovePC() {
    if (!ludoController) return;
    int roll = ludoController->steps;
    if (pawnInJoint()) ludoController->steps /= 2;
    myTurn = false;
    if (auto* p = pawnInJoint()) p->myTurn = false;
    if (auto* ui = ludoController->gUIController) ui->PauseTimers();
    PlayerObject* current = GameController::Instance().currentPlayer.get();
    ludoController->applyMove(this, roll, current && current->isBot);
}

void PownController::showWalk(const LudoGameControllerScript::ShownMove& move) {
    const rules::MoveStart& m = move.outcome.start;
    // Only the moving pawn holds the pending move, so a pair that ends two walks settles once.
    pending_ = move;
    if (m.fromBase) {
        GoToStartPosition();
        return;
    }
    // The walkers have already left this square's list, so the layout covers just the pawns that
    // stay behind.
    ludoController->layoutSquare(ludoController->board.squareIdAt(playerIndex, m.from));
    if (PownController* partner = ludoController->pawn(m.partner)) partner->MoveBySteps(m.walked);
    MoveBySteps(m.walked);
}

void PownController::playStep() {
    if (sound.empty()) return;
    engine().playSound(sound[size_t(currentAudioSource) % sound.size()]);
    // The index wraps round the list: three sounds play as 0, 1, 2, 0. The empty check above also
    // keeps this from dividing by zero.
    currentAudioSource = int((size_t(currentAudioSource) + 1) % sound.size());
}

// The pawn's current position already holds the destination; the walk only shows the way there.
void PownController::MoveBySteps(int steps) {
    node().bringToFront();
    int to = currentPosition();
    int from = to - steps;
    node().scale = initScale * 1.2f;
    // Each square's tween starts where the last one ended: every square is read once.
    Vec2 c = steps > 0 ? ludoController->squarePosition(playerIndex, from) : Vec2{};
    for (int k = 0; k < steps; ++k) {
        const Vec2 a = c;
        c = ludoController->squarePosition(playerIndex, from + k + 1);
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
    // Read before the pawn is sent home, since sending a pawn to base clears the pairing on both
    // sides.
    PownController* partner = pawnInJoint();
    // The board may have sent it home already (a capture is settled when decided); otherwise
    // this is the return itself (a departure, a removal message).
    if (isOnBoard()) rules::SendPawnHome(ludoController->match, id());
    engine().playSound(killedPawnSound);
    node().bringToFront();
    showJointPicture(false);
    // A walk still under way would pull the node along the path while it slides home.
    engine().stopTweens(node());
    // Dropped so that the MoveFinished at the end of this slide only resets the scale and settles
    // nothing.
    pending_.reset();
    engine().tween(node(), node().position, initPosition, MoveToStartPositionSpeed, 0, [this] { MoveFinished(); });
    // By now the board no longer pairs the two, so the partner's own call finds no partner and the
    // recursion stops there.
    if (partner && partner != this) partner->GoToInitPosition(false);
}

// A pawn about to leave base still stands at its initial position, so a pending move counts as
// having left.
bool PownController::atBase() const {
    return node().position.x == initPosition.x && node().position.y == initPosition.y && !pending_;
}

void PownController::showJointPicture(bool joint) {
    // Both pictures live on the pawn itself; the blockade one replaces the single one.
    node().picture = joint ? pawnTopMultiple : pawnTop;
    node().tags["joint"] = joint ? "1" : "0";
}

void PownController::resetScale() { node().scale = initScale; }

void PownController::UpdatePosition(Vec2 pos) { node().position = pos; }

// The position is an index on this pawn's own path and is translated to a shared square id; a pawn
// in base (-1) has no square to lay out.
void PownController::RepositionPawns(int /*otherCount*/, int position) {
    if (!ludoController || position < 0) return;
    ludoController->layoutSquare(ludoController->board.squareIdAt(playerIndex, position));
}

int PownController::GetMoveScore(int steps) const {
    if (!ludoController) return 0;
    // The match rules serve unchanged here because moveScore does not read the opening value.
    return rules::moveScore(ludoController->board, ludoController->ruleSet, id(), steps, ludoController->match.current);
}

void PownController::MoveFinished() {
    resetScale();
    if (!ludoController || !pending_) return;  // a return to base, or the pair's other walk
    // Copied because the reset on the next line destroys the stored move, which is still needed
    // below. Resetting before showSettled also lets that call start another walk without its
    // pending move being wiped afterwards.
    const LudoGameControllerScript::ShownMove move = *pending_;
    pending_.reset();
    if (PownController* partner = ludoController->pawn(move.outcome.start.partner)) partner->resetScale();
    ludoController->showSettled(move);
}

// ------------------------------------------------------------------ custom rules panel

void RulesController::Awake() {
    GameController& gc = GameController::Instance();
    if (!gc.rulesPanel || !gc.rulesPanel->alive()) gc.rulesPanel = this;
    // A new panel shows its lists' first options again.
    gc.customRuleOptions = {0, 0, 0};
}

void RulesController::OnDestroy() {
    GameController& gc = GameController::Instance();
    // A second panel never replaces a living first one, so its destruction must not unregister the
    // first.
    if (gc.rulesPanel == this) gc.rulesPanel = nullptr;
}

RulesController* RulesController::instanceCallBack() {
    return Device::current() ? GameController::Instance().rulesPanel : nullptr;
}

int RulesController::Open_LudoPown() {
    int o = GameController::Instance().customRuleOptions[0];
    return rules::OpenValueOf(o);
}

bool RulesController::canMakeJointisnull() { return GameController::Instance().customRuleOptions[2] == 1; }

void RulesController::needkillenterhome() {
    GameController& gc = GameController::Instance();
    int o = gc.customRuleOptions[1];
    // Any other option leaves both the flag and the lock objects as they were.
    if (o != 0 && o != 1) return;
    gc.needToKillOpponentToEnterHome = o == 0;
    if (gc.playerObjects)
        for (auto& p : *gc.playerObjects)
            if (p->homeLockObjects) p->homeLockObjects->SetActive(o == 0);
}

void RulesController::setChoices(int open, int homeLock, int blockades) {
    GameController::Instance().customRuleOptions = {open, homeLock, blockades};
}

// An unknown list number is ignored, but the option is stored unchecked; the functions that read
// it decide what an unexpected value means.
void RulesController::choose(int which, int option) {
    if (which >= 0 && which < 3) GameController::Instance().customRuleOptions[size_t(which)] = option;
}

// Stores nothing itself: choose and setChoices have already written the options. It only reveals
// the play button and hides the panel.
void RulesController::SaveRules() {
    if (playbutton) playbutton->SetActive(true);
    node().SetActive(false);
}

}  // namespace ludo
