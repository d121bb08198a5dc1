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

#include <algorithm>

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
    // A message that waited for this turn may apply now.
    drainRemote();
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
        // The turn's end is recorded before the next turn starts: messages that waited for it
        // may apply at once.
        setCurrentPlayerIndex(currentPlayerIndex);
        noteTurnEnd(from, reason);
        SetTurn();
        return;
    }
    // Only the local player's own turn is ended from here; a remote player's comes as his message.
    if (current->id != myId) return;
    Raise(msg::NextPlayerTurn{myIndex});
    Log("PLAYER BEFORE: ", myIndex);
    setCurrentPlayerIndex(myIndex);
    PlayerObject* next = seat(currentPlayerIndex);
    Log("PLAYER AFTER: ", currentPlayerIndex, " isbot: ", next && next->isBot);
    noteTurnEnd(from, reason);
    SetTurn();
    if (auto* mg = GameController::Instance().miniGame) mg->setOpponentTurn();
}

void GameUIControllerScript::BotDelay() {
    setCurrentPlayerIndex(currentPlayerIndex);
    SetTurn();
}

void GameUIControllerScript::setCurrentPlayerIndex(int current) {
    if (playerObjects.empty()) return;
    rules::PassTurn(match, current);
    GameController::Instance().currentPlayer = playerObjects[size_t(currentPlayerIndex)];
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
    // The seat leaves the turn order, and its pawns the board, before the turn passes it by.
    const bool wasPlaying = rules::DepartSeat(match, i);
    if (wasPlaying) Log("Active players: ", ActivePlayersInRoom);
    const bool heldTurn = i == currentPlayerIndex;
    if (panel) panel->PlayerLeftRoom();
    if (heldTurn && ActivePlayersInRoom > 1) {
        setCurrentPlayerIndex(i);
        noteTurnEnd(i, "departure");
        if (AllPlayersReady) SetTurn();
    }
    Log("za petla");
    if (s->dice) s->dice->node().SetActive(false);
    if (auto* ctl = rules()) ctl->showPawnsInBase();
}

void GameUIControllerScript::onMemberLeft(const platform::Member& member) {
    Device::Scope scope(device());
    Log("Player disconnected: ", member.name);
    // Whatever the member sent before he left is applied first.
    RemoteItem item;
    item.who = member.name;
    item.leave = true;
    item.at = engine().time();
    // Each device hears of a departure at its own moment, maybe in the middle of a bot's turn
    // on one and of the next on another; the bot may capture one of the leaver's pawns on one
    // device and not on the other. With other players still here the departure therefore waits
    // for the leaver's own turn. Alone with bots (or before the first turn) nothing can
    // disagree, and it applies at once.
    item.atHisTurn = AllPlayersReady && RoomMembers().size() >= 2;
    remote_.push_back(std::move(item));
    drainRemote();
}

void GameUIControllerScript::departMember(const std::string& name) {
    GameController::Instance().opponentDisconnected = true;
    for (int i = 0; i < int(playerObjects.size()); ++i) {
        if (playerObjects[size_t(i)]->id == name) {
            setPlayerDisconnected(i);
            break;
        }
    }
    CheckPlayersIfShouldFinishGame();
}

namespace {
// A hostile or broken member cannot grow the queue without bound, nor hold a message back for ever.
constexpr size_t kMaxWaitingMessages = 256;
constexpr double kMaxWaitSeconds = 120;

bool turnBound(uint8_t code) {
    return code == EnumGame::DiceRoll || code == EnumGame::PawnMove || code == EnumGame::PawnRemove ||
           code == EnumRoom::NextPlayerTurn;
}
}  // namespace

void GameUIControllerScript::queueRemote(uint8_t code, const platform::EventContent& content, int sender) {
    const std::string* who = MemberNameOf(sender);
    if (!who) return;  // not a member of this room
    if (code == EnumRoom::FinishedGame) {
        // Only a player himself may say he has finished; anything else never waits in line.
        auto m = msg::Decode<msg::FinishedGame>(content);
        if (!m) return LogMalformed(code, sender);
        if (m->member != *who) return;
    }
    if (remote_.size() >= kMaxWaitingMessages) {
        Log("Dropped a room message from member ", sender, ": too many waiting");
        return;
    }
    // Nearly every message finds nothing waiting before it and need not wait itself: it is
    // applied at once, as the line would apply it, without being copied into the line.
    if (remote_.empty() && !draining_ && !waitsInLine(code, *who)) {
        remoteWho_ = *who;  // the name as it was when the message came, as a waiting one keeps it
        draining_ = true;
        applyRemote(code, content, sender, remoteWho_);
        draining_ = false;
        if (!remote_.empty()) drainRemote();  // what came meanwhile, from the start of the line
        return;
    }
    RemoteItem item;
    item.code = code;
    item.content = content;
    item.sender = sender;
    item.who = *who;
    item.at = engine().time();
    remote_.push_back(std::move(item));
    drainRemote();
}

bool GameUIControllerScript::waitsInLine(uint8_t code, const std::string& who) const {
    PlayerObject* holder = seat(currentPlayerIndex);
    bool waits = !FinishWindowActive && turnBound(code) && (!holder || holder->id != who);
    if (!FinishWindowActive && code == EnumRoom::FinishedGame) {
        // A finish this device cannot see yet (the sender's device is ahead in a bot's
        // turn) waits until the match here has ranked him too, or left him the last one
        // playing, as it was on his device.
        const int i = GetPlayerPosition(who);
        waits = i >= 0 && match.isPlaying(i) && ActivePlayersInRoom > 1;
    }
    return waits;
}

void GameUIControllerScript::drainRemote() {
    if (draining_) {
        drainAgain_ = true;
        return;
    }
    draining_ = true;
    do {
        drainAgain_ = false;
        std::vector<std::string> blocked;  // senders whose earliest waiting message cannot apply yet
        for (auto it = remote_.begin(); it != remote_.end();) {
            if (std::find(blocked.begin(), blocked.end(), it->who) != blocked.end()) {
                ++it;
                continue;
            }
            PlayerObject* holder = seat(currentPlayerIndex);
            if (it->leave && it->atHisTurn && !FinishWindowActive && holder && holder->id != it->who) {
                const int i = GetPlayerPosition(it->who);
                if (i >= 0 && match.isPlaying(i)) {
                    blocked.push_back(it->who);
                    ++it;
                    continue;
                }
            }
            const bool waits = !it->leave && waitsInLine(it->code, it->who);
            if (waits) {
                const int i = GetPlayerPosition(it->who);
                const bool mayYetHoldTurn = i >= 0 && match.isPlaying(i);
                if (mayYetHoldTurn && engine().time() - it->at <= kMaxWaitSeconds) {
                    blocked.push_back(it->who);
                    ++it;
                    continue;
                }
                // Its sender will never hold the turn here: the message is not his to send.
                Log("Dropped a room message ", int(it->code), " from ", it->who, ": not his turn");
                it = remote_.erase(it);
                continue;
            }
            RemoteItem item = std::move(*it);
            remote_.erase(it);
            if (item.leave)
                departMember(item.who);
            else
                applyRemote(item.code, item.content, item.sender, item.who);
            drainAgain_ = true;  // the match has moved on: look again from the start
            break;
        }
    } while (drainAgain_);
    draining_ = false;
}

void GameUIControllerScript::applyRemote(uint8_t code, const platform::EventContent& content, int sender,
                                         const std::string& who) {
    if (FinishWindowActive && turnBound(code)) return;
    if (code == EnumGame::DiceRoll || code == EnumGame::PawnMove || code == EnumGame::PawnRemove) {
        if (auto* ctl = rules()) ctl->applyRemote(code, content, sender);
        return;
    }
    if (code == EnumRoom::NextPlayerTurn) {
        auto m = msg::Decode<msg::NextPlayerTurn>(content);
        if (!m) return LogMalformed(code, sender);
        if (m->seat != currentPlayerIndex) return;  // only the turn holder passes the turn
        int from = currentPlayerIndex;
        setCurrentPlayerIndex(m->seat);
        noteTurnEnd(from, "remote");
        SetTurn();
        return;
    }
    if (code == EnumRoom::FinishedGame) {
        auto m = msg::Decode<msg::FinishedGame>(content);
        if (!m) return LogMalformed(code, sender);
        if (m->member != who) return;
        SetFinishGame(m->member, false);
    }
}

}  // namespace ludo
