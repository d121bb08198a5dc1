// Turn order, clocks and departures.
#include "match/dice_manager.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/match_observer.hpp"
#include "match/pown_controller.hpp"
#include "match/room_messages.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

MatchObserver* GameUIControllerScript::observer() const { return GameController::Instance().observer; }

void GameUIControllerScript::SetTurn() {
    if (FinishWindowActive) return;
    Log("SET TURN CALLED");
    GameController& gc = GameController::Instance();
    PlayerObject* current = seat(currentPlayerIndex);
    if (!current) return;
    for (auto& p : playerObjects)
        if (p->dice) p->dice->EnableDiceShadow();
    if (current->dice) current->dice->DisableDiceShadow();
    gc.currentPlayer = playerObjects[size_t(currentPlayerIndex)];
    if (MatchObserver* o = observer()) o->onTurnStart(currentPlayerIndex);
    if (current->id == myId)
        SetMyTurn();
    else if (current->isBot)
        BotTurn();
    else
        SetOpponentTurn();
}

void GameUIControllerScript::SetMyTurn() {
    GameController& gc = GameController::Instance();
    gc.isMyTurn = true;
    if (gc.miniGame) gc.miniGame->setMyTurn();
    StartTimer();
}

void GameUIControllerScript::SetOpponentTurn() {
    Log("Opponent turn");
    engine().playSound(oppoTurnSource);
    GameController::Instance().isMyTurn = false;
    StartTimer();
}

void GameUIControllerScript::BotTurn() {
    GameController& gc = GameController::Instance();
    engine().playSound(oppoTurnSource);
    gc.isMyTurn = false;
    Log("Bot Turn");
    StartTimer();
    if (gc.miniGame) gc.miniGame->BotTurn(true);
}

void GameUIControllerScript::SendFinishTurn() {
    if (FinishWindowActive || ActivePlayersInRoom < 2) return;
    PlayerObject* current = seat(currentPlayerIndex);
    if (!current) return;
    std::string reason = turnEndReason;
    turnEndReason = "moved";
    int from = currentPlayerIndex;
    if (current->isBot) {
        BotDelay();
        if (MatchObserver* o = observer()) o->onTurnEnd(from, reason, currentPlayerIndex);
        return;
    }
    // Only the local player's own turn is ended from here; a remote player's comes as his message.
    if (current->id != myId) return;
    RaiseRoomEvent(EnumRoom::NextPlayerTurn, int32_t(myIndex));
    Log("PLAYER BEFORE: ", myIndex);
    setCurrentPlayerIndex(myIndex);
    PlayerObject* next = seat(currentPlayerIndex);
    Log("PLAYER AFTER: ", currentPlayerIndex, " isbot: ", next && next->isBot);
    if (MatchObserver* o = observer()) o->onTurnEnd(from, reason, currentPlayerIndex);
    SetTurn();
    if (auto* mg = GameController::Instance().miniGame) mg->setOpponentTurn();
}

void GameUIControllerScript::BotDelay() {
    setCurrentPlayerIndex(currentPlayerIndex);
    SetTurn();
}

void GameUIControllerScript::setCurrentPlayerIndex(int current) {
    GameController& gc = GameController::Instance();
    const int n = int(playerObjects.size());
    if (n == 0) return;
    for (int step = 1; step <= n; ++step) {
        int i = ((current + step) % n + n) % n;
        currentPlayerIndex = i;
        gc.currentPlayer = playerObjects[size_t(i)];
        PlayerAvatarController* panel = playerObjects[size_t(i)]->AvatarObject;
        if (panel && panel->Active) return;
    }
}

void GameUIControllerScript::StartTimer() {
    PlayerObject* current = seat(currentPlayerIndex);
    for (auto* t : PlayersTimers)
        if (t && (!current || t != current->timer)) t->node().SetActive(false);
    if (current && current->timer) {
        current->timer->node().SetActive(true);
        current->timer->restartTimer();
    }
}

void GameUIControllerScript::PauseTimers() {
    if (PlayerObject* c = seat(currentPlayerIndex); c && c->timer) c->timer->Pause();
}

void GameUIControllerScript::restartTimer() {
    if (PlayerObject* c = seat(currentPlayerIndex); c && c->timer) c->timer->restartTimer();
}

void GameUIControllerScript::StopTimers() {
    for (auto* t : PlayersTimers)
        if (t) t->node().SetActive(false);
}

void GameUIControllerScript::setPlayerDisconnected(int i) {
    PlayerObject* s = seat(i);
    if (!s) return;
    requiredToStart--;
    if (FinishWindowActive) return;
    PlayerAvatarController* panel = s->AvatarObject;
    const bool finished = panel && panel->finished;
    if (!finished) {
        ActivePlayersInRoom--;
        Log("Active players: ", ActivePlayersInRoom);
    }
    const bool heldTurn = i == currentPlayerIndex;
    if (panel) panel->PlayerLeftRoom();  // the seat leaves the turn order before the turn passes it by
    if (heldTurn && ActivePlayersInRoom > 1) {
        setCurrentPlayerIndex(i);
        if (MatchObserver* o = observer()) o->onTurnEnd(i, "departure", currentPlayerIndex);
        if (AllPlayersReady) SetTurn();
    }
    Log("za petla");
    if (s->dice) s->dice->node().SetActive(false);
    if (!finished)
        for (auto* p : s->pawns)
            if (p) p->GoToInitPosition(false);
}

void GameUIControllerScript::onMemberLeft(const platform::Member& member) {
    Device::Scope scope(device());
    Log("Player disconnected: ", member.name);
    GameController::Instance().opponentDisconnected = true;
    for (int i = 0; i < int(playerObjects.size()); ++i) {
        if (playerObjects[size_t(i)]->id == member.name) {
            setPlayerDisconnected(i);
            break;
        }
    }
    CheckPlayersIfShouldFinishGame();
}

}  // namespace ludo
