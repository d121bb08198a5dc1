#include "match/ludo_game_controller_script.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "match/dice_manager.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/match_observer.hpp"
#include "match/pown_controller.hpp"
#include "match/room_messages.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

// The subscription is remembered because a device may have no realtime layer; OnDestroy then has
// nothing to undo.
void LudoGameControllerScript::Awake() {
    GameController::Instance().miniGame = this;
    if (auto* rt = device().realtime) {
        rt->addListener(this);
        subscribed_ = true;
    }
}

// The global pointer is cleared only while it still names this controller, so a successor that has
// already registered itself is not wiped out.
void LudoGameControllerScript::OnDestroy() {
    auto& gc = GameController::Instance();
    if (gc.miniGame == this) gc.miniGame = nullptr;
    if (subscribed_ && device().realtime) device().realtime->removeListener(this);
    subscribed_ = false;
}

void LudoGameControllerScript::Start() {
    checkStep = 6;
    if (GameController::Instance().mode == MyGameMode::custom) checkStep = RulesController::Open_LudoPown();
    if (gameBoard && gameBoardScaler && gameBoard->size.x > 0) {
        // One factor for both axes, taken from the widths: a 600 wide board in a 900 wide scaler
        // gets 1.5 and keeps its proportions. The zero width check above guards this division.
        float k = gameBoardScaler->size.x / gameBoard->size.x;
        gameBoard->scale = {k, k};
    }
    if (GameGui) gUIController = GameGui->getScript<GameUIControllerScript>();
}

// Bridges the engine's pawn ids to the scene. Ids outside the 4 by 4 table give null, and so does
// an empty slot, so callers test the result before using it.
PownController* LudoGameControllerScript::pawn(rules::PawnId p) const {
    if (!p.valid() || p.seat >= 4 || p.pawn < 0 || p.pawn >= 4) return nullptr;
    return pawnOf[size_t(p.seat)][size_t(p.pawn)];
}

// Points one entry past the counter: with 5 delays, a counter of 3 gives 4 and a counter of 4
// wraps to 0. The sum is made in 64 bits so that adding 1 cannot overflow. Without delays the
// result is 0, which is no valid index into that empty list.
int LudoGameControllerScript::scriptIndex() const {
    const auto& delays = GameController::Instance().botDelays;
    if (delays.empty()) return 0;
    return int((int64_t(botCounter) + 1) % int64_t(delays.size()));
}

// Resolves a roll into one of three outcomes: a move made at once, a choice left open, or a turn
// that ends a second later. The first parameter is ignored; whose pawns may move comes from the
// decision itself.
void LudoGameControllerScript::HighlightPawnsToMove(int /*player*/, int value) {
    GameController& gc = GameController::Instance();
    botPawns.clear();
    if (gUIController) gUIController->restartTimer();
    steps = value;
    const rules::RollDecision d = lastRoll = rules::DecideRoll(match, value);
    const bool mine = gc.isMyTurn && gc.currentPlayer && !gc.currentPlayer->isBot;
    // Handled before any pawn is lit: this roll gives no move, so the method leaves with botPawns
    // empty and only the end of the turn scheduled.
    if (d.kind == rules::RollKind::ThirdExtraValue) {
        if (gUIController) gUIController->turnEndReason = "third extra-roll value";
        if (gUIController && mine)
            gUIController->showTurnNote("A third " + std::to_string(value) + " in a row: your turn passes");
        Invoke("sendFinishTurnWithDelay", 1.0f, [this] { sendFinishTurnWithDelay(); });
        return;
    }
    PlayerObject* owner = gUIController ? gUIController->seat(d.mover) : nullptr;
    if (d.homeOpened) {
        Log("Home opened: the lock left no move");
        if (owner && owner->homeLockObjects) owner->homeLockObjects->SetActive(false);
    }
    // Lighting comes before the switch because in the Choice case a local player can only tap
    // pawns that are already lit.
    for (int i = 0; i < d.count; ++i)
        if (PownController* p = pawn(d.movable[size_t(i)])) {
            p->Highlight(true);
            botPawns.push_back(p);
        }
    PlayerObject* current = gc.currentPlayer.get();
    const bool bot = current && current->isBot;
    switch (d.kind) {
        case rules::RollKind::Lone:
            // With a single candidate there is nothing to choose, so a bot moves without the extra
            // thinking delay and the local player's pawn goes without a tap.
            if (PownController* p = pawn(d.pawn)) {
                if (bot)
                    movePawn(p, false);
                else
                    p->MakeMove();
            }
            break;
        case rules::RollKind::Choice:
            // The pawn is picked now but moved after the scripted wait. A choice that maps to no
            // scene pawn is dropped by movePawn.
            if (bot) movePawn(pawn(rules::BotChoice(match, d)), true);
            // The local player taps one of the highlighted pawns while his clock runs.
            break;
        // Every kind other than the three handled above lands here. The clock restarted at the top
        // is paused again, since the player has nothing left to do in the second before the turn
        // ends.
        default:
            if (gUIController) {
                gUIController->PauseTimers();
                gUIController->turnEndReason = "nothing to move";
                if (mine)
                    gUIController->showTurnNote("No pawn can move with a " + std::to_string(value) +
                                                ": your turn passes");
            }
            Invoke("sendFinishTurnWithDelay", 1.0f, [this] { sendFinishTurnWithDelay(); });
            break;
    }
}

// DecideRoll is run for what it changes in the match; the movable pawns it reports are not lit.
// Only an opened home lock has to be shown. Skipping this call would leave the extra-roll count
// here behind the sender's.
void LudoGameControllerScript::noteRemoteRoll(int value) {
    const rules::RollDecision d = rules::DecideRoll(match, value);
    if (d.homeOpened) {
        Log("Home opened: the lock left no move");
        PlayerObject* owner = gUIController ? gUIController->seat(d.mover) : nullptr;
        if (owner && owner->homeLockObjects) owner->homeLockObjects->SetActive(false);
    }
}

// The count of extra-roll values belongs to one turn, so it starts from zero in the shared match
// before the dice can be used.
void LudoGameControllerScript::setMyTurn() {
    SixStepsCount = 0;
    GameController::Instance().diceShot = false;
    if (dice[0]) dice[0]->EnableShot();
}

// Also puts out any pawns still lit from the turn before, so they no longer look movable while
// someone else plays.
void LudoGameControllerScript::setOpponentTurn() {
    SixStepsCount = 0;
    GameController::Instance().diceShot = false;
    if (dice[0]) dice[0]->DisableShot();
    Unhighlight();
}

void LudoGameControllerScript::CheckShot() { throw std::logic_error("CheckShot is not implemented"); }

// `first` separates a new turn from a further roll in the same one: only a new turn clears the
// extra-roll count, otherwise a third such value could not be recognised.
void LudoGameControllerScript::BotTurn(bool first) {
    auto& gc = GameController::Instance();
    if (first) SixStepsCount = 0;
    float delay = 2.0f;
    // The delay is read before the counter advances, and the roll afterwards. With 10 delays and a
    // counter of 0, the wait is entry 1 and the value later comes from position 2. Swapping these
    // steps would shift the script against devices that keep this order.
    if (!gc.botDelays.empty()) delay = gc.botDelays[size_t(scriptIndex())];
    Invoke("RollDiceWithDelay", delay, [this] { RollDiceWithDelay(); });
    ++botCounter;
}

void LudoGameControllerScript::RollDiceWithDelay() {
    auto& gc = GameController::Instance();
    int value;
    // scriptIndex wraps by the number of delays, so it is wrapped again by the number of values:
    // index 6 with 4 values reads entry 2. Without values, a counter of 8 rolls 8 % 6 + 1 = 3,
    // always within 1 to 6.
    if (!gc.botDiceValues.empty())
        value = gc.botDiceValues[size_t(scriptIndex()) % gc.botDiceValues.size()];
    else
        value = int((botCounter % 6) + 1);  // no shared script: still the same on every device
    PlayerObject* current = gc.currentPlayer.get();
    if (current && current->dice) current->dice->RollDiceBot(value);
}

// Only the delayed path uses up a script position. An immediate move leaves the counter alone, so
// the next bot roll reads on from where it was.
void LudoGameControllerScript::movePawn(PownController* p, bool delay) {
    if (!p) return;
    if (!delay) {
        p->MakeMovePC();
        return;
    }
    auto& gc = GameController::Instance();
    float wait = gc.botDelays.empty() ? 2.0f : gc.botDelays[size_t(scriptIndex())];
    // The counter advances when the move is made, not when it is scheduled; the wait above was
    // therefore read at the old position.
    After(wait, [this, p] {
        ++botCounter;
        p->MakeMovePC();
    });
}

void LudoGameControllerScript::sendFinishTurnWithDelay() {
    if (gUIController) gUIController->SendFinishTurn();
}

void LudoGameControllerScript::Unhighlight() {
    for (auto& list : Pawns)
        for (auto* p : list)
            if (p) p->Highlight(false);
}

// Translates a seat's own path index into the board's shared square and then into the scene. A
// negative seat, an index off the path or a square without a scene object gives the origin, which
// looks like a real position to the caller.
Vec2 LudoGameControllerScript::squarePosition(int seat, int index) const {
    if (seat < 0 || index < 0 || index >= rules::kPathLength) return {};
    PathController* sq = squares[size_t(board.squareIdAt(seat, index))];
    return sq ? sq->node().position : Vec2{};
}

void LudoGameControllerScript::layoutSquare(int squareId) {
    if (squareId < 0 || !squares[size_t(squareId)]) return;
    const rules::Square& q = board.square(squareId);
    int me = gUIController ? gUIController->myIndex : 0;
    // Other seats' pawns first (the latest come first), the local player's last in the order
    // they came, so his are drawn on top. A square holds a few pawns: no list is allocated.
    std::array<PownController*, rules::kMaxOnSquare> order, mine;  // only the first n are read
    size_t others = 0, own = 0;
    for (int i = 0; i < q.count; ++i) {
        PownController* p = pawn(q.pawns[size_t(i)]);
        if (!p) continue;
        if (p->playerIndex == me)
            mine[own++] = p;
        else
            order[others++] = p;
    }
    std::reverse(order.begin(), order.begin() + std::ptrdiff_t(others));
    std::copy(mine.begin(), mine.begin() + std::ptrdiff_t(own), order.begin() + std::ptrdiff_t(others));
    const int n = int(others + own);
    Vec2 at = squares[size_t(squareId)]->node().position;
    if (squareId >= rules::kTrackSquares + 20) {
        // A seat's final square: each pawn home keeps a place of its own in a row across the
        // seat's triangle of the centre, so the pawns home can be counted at a glance.
        const Vec2 centre = squares[size_t(squareId)]->node().position * (52.0f / 44.0f);
        for (int a = 0; a < n; ++a) {
            PownController* p = order[size_t(a)];
            // Across the triangle: square to the way from the board's centre (the board's middle
            // is the canvas origin of the squares).
            const Vec2 d = at;
            const float len = std::sqrt(d.x * d.x + d.y * d.y);
            const Vec2 across = len > 0 ? Vec2{-d.y / len, d.x / len} : Vec2{1, 0};
            p->node().position = centre + across * (24.0f * (float(p->index) - 1.5f));
            p->node().scale = p->initScale * 0.55f;
            p->node().bringToFront();
        }
        return;
    }
    for (int a = 0; a < n; ++a) {
        PownController* p = order[size_t(a)];
        p->node().position = {at.x + (20.0f / float(n)) * (float(a) + 0.5f - float(n) / 2.0f), at.y};
        p->node().scale = p->initScale * (1.05f - 0.05f * float(n));
        p->node().bringToFront();
    }
}

// The board is already final when the walk starts, so code running during the walk sees the pawn
// at its destination while the scene still shows it on the way.
void LudoGameControllerScript::applyMove(PownController* p, int roll, bool madeHere) {
    if (!p) return;
    GameController& gc = GameController::Instance();
    ShownMove shown;
    shown.madeHere = madeHere;
    shown.outcome = rules::ApplyMove(match, p->id(), roll);
    // Kept with the move because match.extraWhy can change before showSettled reads it.
    shown.why = match.extraWhy;
    const rules::MoveOutcome& o = shown.outcome;
    if (MatchObserver* obs = gc.observer)
        obs->onMove(p->playerIndex, p->index, o.start.from, o.start.to, o.start.walked, o.start.partner.valid());
    if (o.settle.jointFormed) Log("Joint");
    p->showWalk(shown);
    // A remote move's consequences are the sender's to act on; what it settled here is
    // shown at once, so that the messages behind it find the match as the sender left it.
    if (!madeHere && gUIController) gUIController->showFinished(o, false);
    // Comes last, so that messages waiting in the queue meet a board on which this move is already
    // settled.
    if (gUIController) gUIController->drainRemote();
}

// First corrects the scene for every move, then decides how the turn goes on, but only for a move
// made here. The order of the exits matters: a finish comes before an extra roll, and an extra
// roll before the end of the turn.
void LudoGameControllerScript::showSettled(const ShownMove& move) {
    GameController& gc = GameController::Instance();
    GameUIControllerScript* ui = gUIController;
    const rules::MoveOutcome& o = move.outcome;
    PownController* mainPawn = pawn(o.main);
    PownController* partnerBefore = pawn(o.partnerBefore);
    // Pictures follow the board: a pair may have formed, split, or parted onto two squares.
    for (PownController* q : {mainPawn, partnerBefore, mainPawn ? mainPawn->pawnInJoint() : nullptr})
        if (q) q->showJointPicture(board.inJoint(q->id()));
    // A pawn in base has a negative board position and no square to lay out. A main pawn that
    // stands alone is placed before its former partner; one in a joint is placed after, so the
    // shared square gets the last word.
    if (mainPawn && board.at(o.main) >= 0 && !board.inJoint(o.main)) layoutSquare(board.squareIdOf(o.main));
    if (partnerBefore && board.at(o.partnerBefore) >= 0) layoutSquare(board.squareIdOf(o.partnerBefore));
    if (mainPawn && board.inJoint(o.main)) layoutSquare(board.squareIdOf(o.main));
    MatchObserver* obs = gc.observer;
    // Captured pawns left the board when the move was applied; their pieces are sent back only
    // now, once the capturing pawn has arrived.
    for (int i = 0; i < o.settle.capturedCount; ++i) {
        const rules::PawnId c = o.settle.captured[size_t(i)];
        if (obs) obs->onCapture(o.main.seat, c.seat, c.pawn);
        if (PownController* cp = pawn(c)) cp->GoToInitPosition(false);
    }
    if (o.settle.captures > 0 && ui)
        if (PlayerObject* owner = ui->seat(o.main.seat); owner && owner->homeLockObjects)
            owner->homeLockObjects->SetActive(false);
    if (o.settle.reachedFinal) engine().playSound(mainPawn ? mainPawn->inHomeSound : "pawn_home");
    if (!ui) return;
    // The sender's device runs the continuation and reports it in its own messages. Going on here
    // as well would end the turn or grant the roll twice.
    if (!move.madeHere) {
        ui->restartTimer();
        return;
    }
    if (o.settle.reachedFinal) Log("FINISHSSSS");
    if (o.finishedCount > 0) {
        ui->showFinished(o, true);
        return;
    }
    if (o.rollAgain) {
        if (obs) obs->onExtraRoll(ui->currentPlayerIndex, rules::ExtraRollText(move.why));
        PlayerObject* current = gc.currentPlayer.get();
        if (current && current->dice) current->dice->EnableShot();
        ui->restartTimer();
    } else {
        Log("move finished call finish turn");
        ui->turnEndReason = "moved";
        Invoke("sendFinishTurnWithDelay", 1.0f, [this] { sendFinishTurnWithDelay(); });
    }
}

// Compares board and scene: only pawns of a real seat that the board has in base and that do not
// already stand there are moved, so repeated calls leave the rest untouched.
void LudoGameControllerScript::showPawnsInBase() {
    for (auto& list : Pawns)
        for (PownController* p : list)
            if (p && p->playerIndex >= 0 && board.at(p->id()) < 0 && !p->atBase()) p->GoToInitPosition(false);
}

void LudoGameControllerScript::onEvent(uint8_t code, const platform::EventContent& content, int sender) {
    // Makes this script's device the current one before anything else runs, since the event
    // arrives from the realtime layer and not from the device's own frame.
    Device::Scope scope(device());
    Log("Received event Ludo: ", int(code));
    if (code != EnumGame::DiceRoll && code != EnumGame::PawnMove && code != EnumGame::PawnRemove) return;
    // Applied in arrival order behind whatever this sender sent before, once the sender holds
    // the turn here (this device may still be finishing a bot's turn the sender has finished).
    if (gUIController) gUIController->queueRemote(code, content, sender);
}

// Plays one queued message. Each branch decodes it and checks the seat before touching anything;
// what cannot be decoded or names an empty seat is logged and dropped.
void LudoGameControllerScript::applyRemote(uint8_t code, const platform::EventContent& content, int sender) {
    if (!gUIController) return;
    const int cur = gUIController->currentPlayerIndex;
    GameController& gc = GameController::Instance();
    if (code == EnumGame::DiceRoll) {
        auto m = msg::Decode<msg::DiceRoll>(content);
        if (!m || !gUIController->seat(m->seat)) return LogMalformed(code, sender);
        // The turn holder rolls his own dice only: a roll naming another seat is not his to send.
        if (m->seat != cur) return;
        // The roll is entered in the match before the dice starts to turn, so the count and the
        // home lock are up to date whatever the animation takes.
        gUIController->PauseTimers();
        steps = m->value;
        noteRemoteRoll(m->value);
        if (auto* d = gUIController->seat(m->seat)->dice) d->RollDiceStart(m->value);
    } else if (code == EnumGame::PawnMove) {
        auto m = msg::Decode<msg::PawnMove>(content);
        if (!m || !gUIController->seat(m->seat)) return LogMalformed(code, sender);
        // In team play the turn holder may move his partner's pawns, so that one other seat is
        // accepted; in the other modes the seat must be the current one.
        const bool partnerPawn = gc.type == MyGameType::teamplay && m->seat == rules::partnerSeat(cur);
        if (m->seat != cur && !partnerPawn) return;
        // The sender's device is trusted with its own moves, but not with this device's memory:
        // a move the board here cannot make (a device that has drifted, or a forged message)
        // would walk a pawn off its path. It is dropped; the digests then tell the devices apart.
        const rules::PawnId id{int8_t(m->seat), int8_t(m->pawn)};
        if (!rules::canMove(board, ruleSet, id, m->value)) {
            Log("Dropped a move that cannot be made here: pawn ", m->pawn, " of seat ", m->seat, " by ", m->value,
                " from member ", sender);
            return;
        }
        steps = m->value;
        if (PownController* p = pawn(id)) p->MakeMovePC();
    } else {
        auto m = msg::Decode<msg::PawnRemove>(content);
        if (!m || !gUIController->seat(m->seat)) return LogMalformed(code, sender);
        if (PownController* p = pawn(rules::PawnId{int8_t(m->seat), int8_t(m->pawn)})) p->GoToInitPosition(false);
    }
}

}  // namespace ludo
