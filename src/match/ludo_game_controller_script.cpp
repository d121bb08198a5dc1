#include "match/ludo_game_controller_script.hpp"

#include <climits>
#include <stdexcept>

#include "match/dice_manager.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/pown_controller.hpp"
#include "match/room_messages.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

void LudoGameControllerScript::Awake() {
    GameController::Instance().miniGame = this;
    if (auto* rt = device().realtime) {
        rt->addListener(this);
        subscribed_ = true;
    }
}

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
        float k = gameBoardScaler->size.x / gameBoard->size.x;
        gameBoard->scale = {k, k};
    }
    if (GameGui) gUIController = GameGui->getScript<GameUIControllerScript>();
}

PownController* LudoGameControllerScript::pawn(rules::PawnId p) const {
    if (!p.valid() || p.seat >= 4 || p.pawn < 0 || p.pawn >= 4) return nullptr;
    return pawnOf[size_t(p.seat)][size_t(p.pawn)];
}

int LudoGameControllerScript::currentSeat() const { return gUIController ? gUIController->currentPlayerIndex : 0; }

int LudoGameControllerScript::scriptIndex() const {
    const auto& delays = GameController::Instance().botDelays;
    if (delays.empty()) return 0;
    return int((int64_t(botCounter) + 1) % int64_t(delays.size()));
}

void LudoGameControllerScript::HighlightPawnsToMove(int /*player*/, int value) {
    GameController& gc = GameController::Instance();
    botPawns.clear();
    if (gUIController) gUIController->restartTimer();
    int seat = currentSeat();
    if (gc.type == MyGameType::teamplay && gc.teamMark(seat) == 4) seat = rules::partnerSeat(seat);
    steps = value;
    if (value == checkStep) {
        nextShotPossible = true;
        extraReason = "extra-roll value";
        if (++SixStepsCount == 3) {
            nextShotPossible = false;
            if (gUIController) gUIController->turnEndReason = "third extra-roll value";
            Invoke("sendFinishTurnWithDelay", 1.0f, [this] { sendFinishTurnWithDelay(); });
            return;
        }
    } else {
        SixStepsCount = 0;
        nextShotPossible = false;
    }
    PlayerObject* owner = gUIController ? gUIController->seat(seat) : nullptr;
    if (owner && rules::homeLockStalls(board, ruleSet, seat)) {
        // Every device sees the same board, so every device opens the same home at the same roll.
        Log("Home opened: the lock left no move");
        board.canEnterHome[size_t(seat)] = true;
        owner->canEnterHome = true;
        if (owner->homeLockObjects) owner->homeLockObjects->SetActive(false);
    }
    if (owner)
        for (auto* p : owner->pawns)
            if (p && p->CheckIfCanMove(value)) botPawns.push_back(p);
    PlayerObject* current = gc.currentPlayer.get();
    const bool bot = current && current->isBot;
    auto start = [&](PownController* p) {
        if (bot)
            movePawn(p, false);
        else
            p->MakeMove();
    };
    if (botPawns.size() == 2 && botPawns[1]->pawnInJoint() && botPawns[1]->pawnInJoint() == botPawns[0]) {
        start(botPawns[0]->mainInJoint() ? botPawns[1] : botPawns[0]);
    } else if (botPawns.size() == 1) {
        start(botPawns[0]);
    } else if (!botPawns.empty()) {
        if (bot) {
            PownController* best = nullptr;
            int bestScore = INT_MIN;
            for (auto* p : botPawns) {
                int s = p->GetMoveScore(value);
                if (!best || s > bestScore) {  // only a strictly higher score replaces: ties go to the lower pawn
                    best = p;
                    bestScore = s;
                }
            }
            movePawn(best, true);
        }
        // The local player taps one of the highlighted pawns while his clock runs.
    } else {
        if (gUIController) {
            gUIController->PauseTimers();
            gUIController->turnEndReason = "nothing to move";
        }
        Invoke("sendFinishTurnWithDelay", 1.0f, [this] { sendFinishTurnWithDelay(); });
    }
}

void LudoGameControllerScript::setMyTurn() {
    SixStepsCount = 0;
    GameController::Instance().diceShot = false;
    if (dice[0]) dice[0]->EnableShot();
}

void LudoGameControllerScript::setOpponentTurn() {
    SixStepsCount = 0;
    GameController::Instance().diceShot = false;
    if (dice[0]) dice[0]->DisableShot();
    Unhighlight();
}

void LudoGameControllerScript::CheckShot() { throw std::logic_error("CheckShot is not implemented"); }

void LudoGameControllerScript::BotTurn(bool first) {
    auto& gc = GameController::Instance();
    if (first) SixStepsCount = 0;
    float delay = 2.0f;
    if (!gc.botDelays.empty()) delay = gc.botDelays[size_t(scriptIndex())];
    Invoke("RollDiceWithDelay", delay, [this] { RollDiceWithDelay(); });
    ++botCounter;
}

void LudoGameControllerScript::RollDiceWithDelay() {
    auto& gc = GameController::Instance();
    int value;
    if (!gc.botDiceValues.empty())
        value = gc.botDiceValues[size_t(scriptIndex()) % gc.botDiceValues.size()];
    else
        value = int((botCounter % 6) + 1);  // no shared script: still the same on every device
    PlayerObject* current = gc.currentPlayer.get();
    if (current && current->dice) current->dice->RollDiceBot(value);
}

void LudoGameControllerScript::movePawn(PownController* p, bool delay) {
    if (!p) return;
    if (!delay) {
        p->MakeMovePC();
        return;
    }
    auto& gc = GameController::Instance();
    float wait = gc.botDelays.empty() ? 2.0f : gc.botDelays[size_t(scriptIndex())];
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

Vec2 LudoGameControllerScript::squarePosition(int seat, int index) const {
    if (seat < 0 || index < 0 || index >= rules::kPathLength) return {};
    PathController* sq = squares[size_t(board.squareIdAt(seat, index))];
    return sq ? sq->node().position : Vec2{};
}

void LudoGameControllerScript::layoutSquare(int squareId) {
    if (squareId < 0 || !squares[size_t(squareId)]) return;
    const rules::Square& q = board.square(squareId);
    int me = gUIController ? gUIController->myIndex : 0;
    // Other seats' pawns first, the local player's last, so his are drawn on top.
    std::vector<PownController*> order;
    for (int i = 0; i < q.count; ++i) {
        PownController* p = pawn(q.pawns[i]);
        if (!p) continue;
        if (p->playerIndex == me)
            order.push_back(p);
        else
            order.insert(order.begin(), p);
    }
    const int n = int(order.size());
    Vec2 at = squares[size_t(squareId)]->node().position;
    for (int a = 0; a < n; ++a) {
        PownController* p = order[size_t(a)];
        p->node().position = {at.x + (20.0f / float(n)) * (float(a) + 0.5f - float(n) / 2.0f), at.y};
        p->node().scale = p->initScale * (1.05f - 0.05f * float(n));
        p->node().bringToFront();
    }
}

void LudoGameControllerScript::updateTeamMarks() {
    GameController& gc = GameController::Instance();
    if (gc.type != MyGameType::teamplay) return;
    for (int s = 0; s < board.seats; ++s) {
        bool allHome = true;
        for (int k = 0; k < 4; ++k) allHome = allHome && board.pos[size_t(s)][size_t(k)] == rules::kFinalIndex;
        if (allHome) gc.teamMark(s) = 4;
    }
}

void LudoGameControllerScript::onEvent(uint8_t code, const platform::EventContent& content, int sender) {
    Device::Scope scope(device());
    Log("Received event Ludo: ", int(code));
    if (code != EnumGame::DiceRoll && code != EnumGame::PawnMove && code != EnumGame::PawnRemove) return;
    if (!gUIController) return;
    // Only the member whose seat holds the turn may roll, move or remove on this board.
    PlayerObject* current = gUIController->seat(gUIController->currentPlayerIndex);
    auto who = MemberName(sender);
    if (!current || !who || *who != current->id) return;
    const std::string* text = ContentText(content);
    if (!text) return;
    auto f = SplitFields(*text);
    GameController& gc = GameController::Instance();
    if (code == EnumGame::DiceRoll) {
        if (f.size() != 2) return;
        auto v = ParseDecimal(f[0]);
        auto s = ParseDecimal(f[1]);
        if (!v || !s || *v < 1 || *v > 6 || !gUIController->seat(*s)) return;
        gUIController->PauseTimers();
        steps = *v;
        if (auto* d = gUIController->seat(*s)->dice) d->RollDiceStart(*v);
    } else if (code == EnumGame::PawnMove) {
        if (f.size() != 3) return;
        auto k = ParseDecimal(f[0]);
        auto s = ParseDecimal(f[1]);
        auto v = ParseDecimal(f[2]);
        if (!k || !s || !v || *k < 0 || *k > 3 || !gUIController->seat(*s) || *v < 1 || *v > 6) return;
        int cur = gUIController->currentPlayerIndex;
        bool partnerPawn = gc.type == MyGameType::teamplay && *s == rules::partnerSeat(cur);
        if (*s != cur && !partnerPawn) return;
        steps = *v;
        if (PownController* p = pawn(rules::PawnId{int8_t(*s), int8_t(*k)})) p->MakeMovePC();
    } else {
        if (f.size() != 2) return;
        auto s = ParseDecimal(f[0]);
        auto k = ParseDecimal(f[1]);
        if (!s || !k || *k < 0 || *k > 3 || !gUIController->seat(*s)) return;
        if (PownController* p = pawn(rules::PawnId{int8_t(*s), int8_t(*k)})) p->GoToInitPosition(false);
    }
}

}  // namespace ludo
