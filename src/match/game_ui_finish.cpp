// Ranking, the end of the match, leaving it, and the orchestrator's small controls
// and room messages.
#include <algorithm>

#include "match/dice_manager.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/match_observer.hpp"
#include "match/pown_controller.hpp"
#include "match/room_messages.hpp"
#include "menu/game_complete_controller.hpp"
#include "base/static_object_strings.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

void GameUIControllerScript::FinishedGame() {
    PlayerObject* current = seat(currentPlayerIndex);
    if (!current) return;
    SetFinishGame(current->id, current->id == LocalMemberName());
}

int GameUIControllerScript::GetPlayerPosition(const std::string& id) const {
    for (int i = 0; i < int(playerObjects.size()); ++i)
        if (playerObjects[size_t(i)]->id == id) return i;
    return -1;
}

void GameUIControllerScript::SetFinishGame(const std::string& id, bool me) {
    if (me && iFinished) return;
    const int i = GetPlayerPosition(id);
    if (i < 0) return;  // nobody of that name sits here
    PlayerObject& s = *playerObjects[size_t(i)];
    // A seat is ranked once: a repeated or late message must not give it a second place.
    if (std::any_of(playersFinished.begin(), playersFinished.end(), [&](auto& p) { return p.get() == &s; })) return;
    GameController& gc = GameController::Instance();
    Log("SET FINISH");
    ActivePlayersInRoom--;
    playersFinished.push_back(playerObjects[size_t(i)]);
    if (PlayerAvatarController* panel = s.AvatarObject) {
        if (panel->Name) panel->Name->text.clear();
        panel->Active = false;
        panel->finished = true;
        if (playersFinished.size() == 1 && panel->Crown) panel->Crown->SetActive(true);
    }
    if (s.dice) s.dice->node().SetActive(false);
    const int place = int(playersFinished.size());
    int32_t paid = 0;
    if (me) {
        if (auto* rt = device().realtime) rt->setBackgroundKeepAlive(StaticObjectStrings::realtimeDisconnectTimeoutLong);
        iFinished = true;
        RaiseRoomEvent(EnumRoom::FinishedGame, LocalMemberName());
        Log("set finish call finish turn");
        turnEndReason = "finished";
        SendFinishTurn();
        MyPlayerData& d = gc.myPlayerData;
        if (place == 1) {
            engine().playSound(WinSound);
            ChangeMap changes{
                {MyPlayerData::CoinsKey, std::to_string(int32_t(uint32_t(d.GetCoins()) + uint32_t(firstPlacePrize)))},
                {MyPlayerData::TotalEarningsKey,
                 std::to_string(int32_t(uint32_t(d.GetTotalEarnings()) + uint32_t(firstPlacePrize)))}};
            if (gc.type == MyGameType::TwoPlayer)
                changes.push_back({MyPlayerData::TwoPlayerWinsKey, std::to_string(d.GetTwoPlayerWins() + 1)});
            if (gc.type == MyGameType::FourPlayer)
                changes.push_back({MyPlayerData::FourPlayerWinsKey, std::to_string(d.GetFourPlayerWins() + 1)});
            d.UpdateUserData(changes);
            paid = firstPlacePrize;
        } else if (place == 2) {
            d.UpdateUserData(
                {{MyPlayerData::CoinsKey, std::to_string(int32_t(uint32_t(d.GetCoins()) + uint32_t(secondPlacePrize)))},
                 {MyPlayerData::TotalEarningsKey,
                  std::to_string(int32_t(uint32_t(d.GetTotalEarnings()) + uint32_t(secondPlacePrize)))}});
            paid = secondPlacePrize;
        }
    } else if (PlayerObject* current = seat(currentPlayerIndex); current && current->isBot && current == &s) {
        turnEndReason = "finished";
        SendFinishTurn();
    } else if (!s.isBot) {
        // Another human's prize is paid on his own device; the transcript still shows what the place pays.
        paid = place == 1 ? firstPlacePrize : place == 2 ? secondPlacePrize : 0;
    }
    if (MatchObserver* o = observer()) o->onFinish(i, place, paid);
    if (s.AvatarObject) s.AvatarObject->setPositionSprite(place);
    rankPartnerIfTeamDone(i);
    CheckPlayersIfShouldFinishGame();
}

// A team is done when both its seats have all their pawns home; the partner of the seat
// that made the last move is ranked right behind it, so it leaves the turn order too.
void GameUIControllerScript::rankPartnerIfTeamDone(int seatIndex) {
    GameController& gc = GameController::Instance();
    if (gc.type != MyGameType::teamplay || playerObjects.size() != 4 || FinishWindowActive) return;
    const int partner = rules::partnerSeat(seatIndex);
    PlayerObject* p = seat(partner);
    if (!p || !p->AvatarObject || !p->AvatarObject->Active) return;
    if (gc.teamMark(seatIndex) != 4 || gc.teamMark(partner) != 4) return;
    SetFinishGame(p->id, p->id == LocalMemberName());
}

bool GameUIControllerScript::CheckIfOtherPlayerIsBot() {
    for (auto& p : playerObjects) {
        if (p->isBot && p->AvatarObject && p->AvatarObject->Active) {
            p->AvatarObject->finished = true;
            return true;
        }
    }
    return false;
}

void GameUIControllerScript::AddBotToListOfWinners() {
    for (int i = 0; i < int(playerObjects.size()); ++i) {
        auto& p = playerObjects[size_t(i)];
        if (!p->isBot || !p->AvatarObject || !p->AvatarObject->Active) continue;
        playersFinished.push_back(p);
        const int place = int(playersFinished.size());
        p->AvatarObject->Active = false;
        p->AvatarObject->finished = true;
        p->AvatarObject->setPositionSprite(place);
        if (MatchObserver* o = observer()) o->onFinish(i, place, 0);
    }
}

void GameUIControllerScript::CheckPlayersIfShouldFinishGame() {
    if (FinishWindowActive) return;
    const int n = ActivePlayersInRoom;
    if (n == 1 && !iFinished) {
        StopAndFinishGame();
    } else if (n == 1) {
        if (CheckIfOtherPlayerIsBot()) {
            AddBotToListOfWinners();
            StopAndFinishGame();
        }
    } else if (n <= 0) {
        StopAndFinishGame();
    } else if (iFinished) {
        if (TIPButtonObject) TIPButtonObject->SetActive(true);
    }
}

void GameUIControllerScript::StopAndFinishGame() {
    StopTimers();
    if (!iFinished) SetFinishGame(LocalMemberName(), true);
    ShowGameFinishWindow();
}

void GameUIControllerScript::ShowGameFinishWindow() {
    if (FinishWindowActive) return;
    FinishWindowActive = true;
    std::vector<std::shared_ptr<PlayerObject>> playing;
    for (auto& p : playerObjects)
        if (p->AvatarObject && p->AvatarObject->Active && !p->AvatarObject->finished) playing.push_back(p);
    if (GameFinishWindow) {
        if (auto* result = GameFinishWindow->getScript<GameCompleteController>())
            result->showWindow(playersFinished, playing, firstPlacePrize, secondPlacePrize);
        else
            GameFinishWindow->SetActive(true);
    }
    if (auto* ctl = rules()) ctl->Unhighlight();
}

bool GameUIControllerScript::matchOver() const {
    if (FinishWindowActive) return true;
    for (auto& p : playerObjects)
        if (p->AvatarObject && p->AvatarObject->Active) return false;
    return !playerObjects.empty();
}

void GameUIControllerScript::LeaveGame(bool finishWindow) {
    if (iFinished && !finishWindow) {
        ShowGameFinishWindow();
        return;
    }
    GameController& gc = GameController::Instance();
    PreferenceStore& prefs = engine().prefs();
    prefs.SetInt(prefkeys::GamesPlayed, prefs.GetInt(prefkeys::GamesPlayed, 1) + 1);
    prefs.Save();
    engine().LoadScene("MenuScene");
    if (auto* rt = device().realtime) {
        rt->setBackgroundKeepAlive(StaticObjectStrings::realtimeDisconnectTimeoutLong);
        if (rt->inRoom()) rt->leaveRoom();
    }
    if (gc.backendManager) gc.backendManager->roomOwner = false;
    gc.roomOwner = false;
    gc.resetAllData();
}

void GameUIControllerScript::ButtonClick(const std::string& id) {
    CurrentPlayerID = id;
    int i = GetPlayerPosition(id);
    if (i < 0) i = 0;
    PlayerObject* s = seat(i);
    if (!s || !s->AvatarObject || !s->AvatarObject->Active || !PlayerInfoWindow) return;
    PlayerInfoWindow->SetActive(true);
    if (Node* n = PlayerInfoWindow->find("PlayerInfoName")) n->text = s->name;
    if (Node* n = PlayerInfoWindow->find("PlayerInfoAvatar"); n && !s->avatar.empty()) n->picture = s->avatar;
}

void GameUIControllerScript::AddFriendButtonClick() {
    if (CurrentPlayerID.find("_BOT") != std::string::npos) {
        Log("Add Friend - It's bot!");
        if (addedFriendWindow) addedFriendWindow->SetActive(true);
        return;
    }
    auto* backend = device().backend;
    if (!backend) {
        if (addedFriendWindow) addedFriendWindow->SetActive(true);
        Log("Error adding friend: ", "NotLoggedIn");
        return;
    }
    std::string target = CurrentPlayerID;
    std::weak_ptr<bool> alive = liveToken();
    backend->addFriend(
        target,
        [this, alive, target] {
            if (alive.expired()) return;
            GameController& gc = GameController::Instance();
            RaiseRoomEvent(EnumRoom::AddFriend, LocalMemberName() + ";" + gc.nameMy + ";" + target);
            if (addedFriendWindow) addedFriendWindow->SetActive(true);
            Log("Added friend successfully");
        },
        [this, alive](const platform::BackendError& error) {
            if (alive.expired()) return;
            if (addedFriendWindow) addedFriendWindow->SetActive(true);
            Log("Error adding friend: ", error.code);
        });
}

void GameUIControllerScript::TIPButton() {
    if (TIPObject) TIPObject->SetActive(!TIPObject->activeSelf());
}

void GameUIControllerScript::ShowHideChatWindow() {
    if (ChatWindow) ChatWindow->SetActive(!ChatWindow->activeSelf());
}

void GameUIControllerScript::onEvent(uint8_t code, const platform::EventContent& content, int sender) {
    Device::Scope scope(device());
    Log("received event: ", int(code));
    GameController& gc = GameController::Instance();
    switch (code) {
        case EnumRoom::NextPlayerTurn: {
            auto s = ContentInt(content);
            if (!s || FinishWindowActive || *s != currentPlayerIndex) return;
            PlayerObject* holder = seat(*s);
            if (!holder || MemberName(sender) != holder->id) return;  // only the turn holder passes the turn
            int from = currentPlayerIndex;
            setCurrentPlayerIndex(*s);
            if (MatchObserver* o = observer()) o->onTurnEnd(from, "remote", currentPlayerIndex);
            SetTurn();
            return;
        }
        case EnumRoom::SendChatMessage:
        case EnumRoom::SendChatEmojiMessage: {
            const std::string* text = ContentText(content);
            if (!text) return;
            auto fields = SplitFields(*text);
            if (fields.size() < 2 || MemberName(sender) != fields[1]) return;
            Log("Received message ", fields[0], " from ", fields[1]);
            int i = GetPlayerPosition(fields[1]);
            PlayerObject* s = seat(i);
            if (!s || !s->ChatBubble) return;
            s->ChatBubble->SetActive(true);
            if (code == EnumRoom::SendChatMessage) {
                if (s->ChatBubbleText) {
                    s->ChatBubbleText->SetActive(true);
                    s->ChatBubbleText->text = fields[0];
                }
                if (s->ChatbubbleImage) s->ChatbubbleImage->SetActive(false);
            } else {
                auto number = ParseDecimal(fields[0]);
                if (!number || emojiSprites.empty()) return;
                int k = std::clamp(*number, 0, int(emojiSprites.size()) - 1);
                if (s->ChatBubbleText) s->ChatBubbleText->SetActive(false);
                if (s->ChatbubbleImage) {
                    s->ChatbubbleImage->SetActive(true);
                    s->ChatbubbleImage->picture = emojiSprites[size_t(k)];
                }
            }
            if (s->ChatBubble->hasClip("MessageBubbleAnimation")) s->ChatBubble->play("MessageBubbleAnimation");
            return;
        }
        case EnumRoom::AddFriend: {
            const std::string* text = ContentText(content);
            if (!text) return;
            auto fields = SplitFields(*text);
            if (fields.size() < 3 || MemberName(sender) != fields[0]) return;
            if (engine().prefs().GetInt(StaticObjectStrings::FriendsRequestesKey, 0) != 0) {
                Log("Invitations OFF");
                return;
            }
            if (fields[2] == LocalMemberName() && gc.onFriendRequest) gc.onFriendRequest(fields[0], fields[1]);
            return;
        }
        case EnumRoom::FinishedGame: {
            const std::string* text = ContentText(content);
            if (!text || MemberName(sender) != *text) return;
            SetFinishGame(*text, false);
            return;
        }
        default:
            return;
    }
}

}  // namespace ludo
