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
#include "platform/same_text.hpp"
#include "menu/game_complete_controller.hpp"
#include "menu/small_scripts.hpp"
#include "base/static_object_strings.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

// Finishes whichever seat holds the turn now, local or not; the local player's seat is told by
// comparing member names.
void GameUIControllerScript::FinishedGame() {
    PlayerObject* current = seat(currentPlayerIndex);
    if (!current) return;
    SetFinishGame(current->id, current->id == LocalMemberName());
}

int GameUIControllerScript::GetPlayerPosition(const std::string& id) const {
    for (int i = 0; i < int(playerObjects.size()); ++i)
        if (SameText(playerObjects[size_t(i)]->id, id)) return i;
    return -1;
}

void GameUIControllerScript::SetFinishGame(const std::string& id, bool me) {
    if (me && iFinished) return;
    const int i = GetPlayerPosition(id);
    if (i < 0) return;  // nobody of that name sits here
    // A seat is ranked once: a repeated or late message must not give it a second place. A seat
    // the turn engine ranked when its last move was decided is shown here now.
    if (shownRanked_[size_t(i)]) return;
    // RankSeat runs only for a seat that has no place yet, so a place the engine already gave is
    // kept and merely shown.
    if (match.place[size_t(i)] == 0 && rules::RankSeat(match, i) == 0) return;  // it has left
    showRanked(i, me, i == currentPlayerIndex, true);
}

// Each seat is shown with its own check switched off, because a check after the first partner
// could close the match while the second still lacks its medal. In team play one move can rank two
// seats, and only the one holding the turn passes it.
void GameUIControllerScript::showFinished(const rules::MoveOutcome& move, bool madeHere) {
    const std::string me = LocalMemberName();
    for (int k = 0; k < move.finishedCount; ++k) {
        const int i = move.finished[size_t(k)];
        PlayerObject* s = seat(i);
        if (!s || shownRanked_[size_t(i)] || FinishWindowActive) continue;
        // The mover's turn ends with its finish, once: its partner ranked with it holds no turn.
        showRanked(i, s->id == me, madeHere && i == currentPlayerIndex, false);
    }
    // Whether the match is over is asked once both partners show their places.
    CheckPlayersIfShouldFinishGame();
    drainRemote();  // a finish that waited for these may apply now
}

// Shows a place the engine has already given, pays the local player and passes the turn if asked.
// The seat is marked as shown first, so a call that comes back here through SendFinishTurn or the
// final check finds it done and cannot pay twice.
void GameUIControllerScript::showRanked(int i, bool me, bool passTurn, bool check) {
    PlayerObject& s = *playerObjects[size_t(i)];
    GameController& gc = GameController::Instance();
    shownRanked_[size_t(i)] = true;
    Log("SET FINISH");
    // The list is rebuilt from the engine's ranking instead of appended to, so its order holds
    // even when two seats were ranked by one move or are shown late.
    playersFinished.clear();
    for (int k = 0; k < match.rankedCount; ++k) playersFinished.push_back(playerObjects[size_t(match.ranking[size_t(k)])]);
    const int place = match.place[size_t(i)];
    if (PlayerAvatarController* panel = s.AvatarObject) {
        // The name stays: the place medal beside it tells who finished where.
        panel->Active = false;
        panel->finished = true;
        if (place == 1 && panel->Crown) panel->Crown->SetActive(true);
    }
    if (s.dice) s.dice->node().SetActive(false);
    int32_t paid = 0;
    if (me) {
        if (auto* rt = device().realtime) rt->setBackgroundKeepAlive(StaticObjectStrings::realtimeDisconnectTimeoutLong);
        // Set before the turn passes, so SetFinishGame refuses the local player from here on. The
        // finish is raised ahead of SendFinishTurn, and receivers apply a sender's messages in
        // arrival order.
        iFinished = true;
        Raise(msg::FinishedGame{LocalMemberName()});
        Log("set finish call finish turn");
        if (passTurn) {
            turnEndReason = "finished";
            SendFinishTurn();
        }
        MyPlayerData& d = gc.myPlayerData;
        if (place == 1) {
            engine().playSound(WinSound);
            // The sums are taken as unsigned because signed overflow is undefined in C++; a total
            // above 2147483647 wraps round to a negative number.
            ChangeMap changes{
                {MyPlayerData::CoinsKey, std::to_string(int32_t(uint32_t(d.GetCoins()) + uint32_t(firstPlacePrize)))},
                {MyPlayerData::TotalEarningsKey,
                 std::to_string(int32_t(uint32_t(d.GetTotalEarnings()) + uint32_t(firstPlacePrize)))}};
            // Only two-player and four-player matches have a win counter here; a win in another
            // type changes coins and earnings alone.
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
    } else if (s.isBot) {
        // A bot has no device of its own to end its turn, so it is ended here. It is paid nothing,
        // and the observer is told 0.
        if (passTurn) {
            turnEndReason = "finished";
            SendFinishTurn();
        }
    } else {
        // Another human's prize is paid on his own device; the transcript still shows what the place pays.
        paid = place == 1 ? firstPlacePrize : place == 2 ? secondPlacePrize : 0;
    }
    if (MatchObserver* o = observer()) o->onFinish(i, place, paid);
    if (s.AvatarObject) s.AvatarObject->setPositionSprite(place);
    if (check) CheckPlayersIfShouldFinishGame();
}

// Not a pure question: the first bot whose panel is still active is also marked finished, which
// keeps it off the list of seats still playing in the finish window.
bool GameUIControllerScript::CheckIfOtherPlayerIsBot() {
    for (auto& p : playerObjects) {
        if (p->isBot && p->AvatarObject && p->AvatarObject->Active) {
            p->AvatarObject->finished = true;
            return true;
        }
    }
    return false;
}

// Gives the bots still active their places without playing on. Unlike showRanked it passes no turn
// and pays nobody, as it is called when the match is about to stop. A seat for which RankSeat
// returns 0 gets no place and is skipped.
void GameUIControllerScript::AddBotToListOfWinners() {
    for (int i = 0; i < int(playerObjects.size()); ++i) {
        auto& p = playerObjects[size_t(i)];
        if (!p->isBot || !p->AvatarObject || !p->AvatarObject->Active) continue;
        const int place = rules::RankSeat(match, i);
        if (place == 0) continue;
        shownRanked_[size_t(i)] = true;
        p->AvatarObject->Active = false;
        p->AvatarObject->finished = true;
        p->AvatarObject->setPositionSprite(place);
        if (MatchObserver* o = observer()) o->onFinish(i, place, 0);
    }
    playersFinished.clear();
    for (int k = 0; k < match.rankedCount; ++k) playersFinished.push_back(playerObjects[size_t(match.ranking[size_t(k)])]);
}

// Decides by the number of seats still playing. With one left and the local player unranked, that
// seat is his and he takes the last place. With one left and him ranked, a bot is ranked at once
// and the match stops, but a human may play on, so no window opens. With none left it stops. With
// more left, a ranked local player gets the tip button.
void GameUIControllerScript::CheckPlayersIfShouldFinishGame() {
    if (FinishWindowActive) return;
    const int n = ActivePlayersInRoom;
    // Ranked as the turn engine has it: a last move still walking has already finished the seat.
    const bool meRanked = iFinished || (myIndex >= 0 && myIndex < 4 && match.place[size_t(myIndex)] > 0);
    if (n == 1 && !meRanked) {
        StopAndFinishGame();
    } else if (n == 1) {
        if (CheckIfOtherPlayerIsBot()) {
            AddBotToListOfWinners();
            StopAndFinishGame();
        }
    } else if (n <= 0) {
        StopAndFinishGame();
    } else if (meRanked) {
        if (TIPButtonObject) TIPButtonObject->SetActive(true);
    }
}

void GameUIControllerScript::StopAndFinishGame() {
    StopTimers();
    // The local player must be ranked before the window opens, because the window reads
    // playersFinished and outcome() reads his place. It also pays him when the engine ranked him
    // but his finish was not shown yet.
    if (!iFinished) SetFinishGame(LocalMemberName(), true);
    ShowGameFinishWindow();
}

void GameUIControllerScript::ShowGameFinishWindow() {
    // Ranking the last seat may itself run the final check and open the window from within
    // StopAndFinishGame; the outer call then ends here instead of filling it twice.
    if (FinishWindowActive) return;
    FinishWindowActive = true;
    // Seats neither ranked nor gone are handed over separately, so the window can list them beside
    // those with a place.
    std::vector<std::shared_ptr<PlayerObject>> playing;
    for (auto& p : playerObjects)
        if (p->AvatarObject && p->AvatarObject->Active && !p->AvatarObject->finished) playing.push_back(p);
    // The in-match controls go with the match: the window is the one thing left to press.
    if (TIPButtonObject) TIPButtonObject->SetActive(false);
    if (TIPObject) TIPObject->SetActive(false);
    if (GameFinishWindow) {
        if (auto* result = GameFinishWindow->getScript<GameCompleteController>()) {
            result->showWindow(playersFinished, playing, firstPlacePrize, secondPlacePrize);
            const Outcome o = outcome();
            result->showOutcome(o.title, o.coins, o.good);
            // The notes are relative to the local seat: his partner's seat and the other two are
            // labelled, his own gets none.
            if (teamPlay())
                for (auto& p : playerObjects) {
                    if (p->seatIndex == rules::partnerSeat(myIndex))
                        result->setNote(p->id, "Your partner");
                    else if (p->seatIndex != myIndex)
                        result->setNote(p->id, "Other team");
                }
        } else {
            GameFinishWindow->SetActive(true);
        }
    }
    if (auto* ctl = rules()) ctl->Unhighlight();
}

namespace {
// Entry 0 is a filler so that a place indexes its own word; a number beyond the table, such as 5,
// becomes "5th".
std::string ordinal(int place) {
    static const char* kOrdinals[] = {"", "1st", "2nd", "3rd", "4th"};
    return place >= 1 && place <= 4 ? kOrdinals[place] : std::to_string(place) + "th";
}
}  // namespace

bool GameUIControllerScript::teamPlay() const { return match.rules.teams; }

// Title and coin line are worked out separately. The title follows the place, the coin line
// follows prize minus bet, so a second place can read as good while the coins show a loss. An
// index outside the four seats counts as place 0, which has no prize.
GameUIControllerScript::Outcome GameUIControllerScript::outcome() const {
    Outcome o;
    const int place = myIndex >= 0 && myIndex < 4 ? match.place[size_t(myIndex)] : 0;
    const int32_t bet = GameController::Instance().payoutCoins;
    const int32_t prize = place == 1 ? firstPlacePrize : place == 2 ? secondPlacePrize : 0;
    if (teamPlay()) {
        // The team finishing first takes both prizes: both partners are placed first and second.
        o.good = place == 1 || place == 2;
        o.title = o.good ? "Your team won!" : "Your team lost";
    } else if (place == 1) {
        o.good = true;
        o.title = "You won!";
    } else if (place == 2 && secondPlacePrize > 0) {
        // A second place counts as a success only if it pays; with a second prize of 0 it falls to
        // the branch below and reads "You lost: 2nd place".
        o.good = true;
        o.title = "You came 2nd";
    } else {
        o.title = place > 0 ? "You lost: " + ordinal(place) + " place" : "You lost";
    }
    // With a bet of 500, a prize of 1500 gives net 1000, "You won"; a prize of 500 gives 0, the
    // bet came back; a prize of 300 gives -200, a loss that names both sums; no prize loses the
    // whole bet.
    const int32_t net = prize - bet;
    if (net > 0)
        o.coins = "You won " + GroupedCoins(net) + " coins (prize " + GroupedCoins(prize) + ", bet " +
                  GroupedCoins(bet) + ")";
    else if (net == 0 && bet > 0)
        o.coins = "Your bet of " + GroupedCoins(bet) + " coins came back";
    else if (net == 0)
        o.coins = "No coins were at stake";
    else if (prize > 0)
        o.coins = "You lost " + GroupedCoins(-net) + " coins (prize " + GroupedCoins(prize) + ", bet " +
                  GroupedCoins(bet) + ")";
    else
        o.coins = "You lost your bet of " + GroupedCoins(bet) + " coins";
    return o;
}

bool GameUIControllerScript::matchOver() const {
    if (FinishWindowActive) return true;
    for (auto& p : playerObjects)
        if (p->AvatarObject && p->AvatarObject->Active) return false;
    // Before setup there are no seats, and an empty match must not count as over.
    return !playerObjects.empty();
}

void GameUIControllerScript::LeaveGame(bool finishWindow) {
    // A ranked player who leaves during play is shown the result first; the call with finishWindow
    // true then goes on to the menu.
    if (iFinished && !finishWindow) {
        ShowGameFinishWindow();
        return;
    }
    GameController& gc = GameController::Instance();
    PreferenceStore& prefs = engine().prefs();
    // A missing counter is read as 1, so the first match left stores 2.
    prefs.SetInt(prefkeys::GamesPlayed, prefs.GetInt(prefkeys::GamesPlayed, 1) + 1);
    prefs.Save();
    engine().LoadScene("MenuScene");
    if (auto* rt = device().realtime) {
        rt->setBackgroundKeepAlive(StaticObjectStrings::realtimeDisconnectTimeoutLong);
        if (rt->inRoom()) rt->leaveRoom();
    }
    if (gc.backendManager) gc.backendManager->roomOwner = false;
    gc.roomOwner = false;
    // The reset stays last, since the lines above still read the controller's backend manager.
    gc.resetAllData();
}

void GameUIControllerScript::ButtonClick(const std::string& id) {
    // Kept before any check because AddFriendButtonClick takes its target from here, even when the
    // info window does not open.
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
    // Copied, because the answer may come after another player's button has changed
    // CurrentPlayerID.
    std::string target = CurrentPlayerID;
    // The script may be destroyed before the backend answers. Both callbacks test this token
    // before they touch any member; without it they would use a dead object.
    std::weak_ptr<bool> alive = liveToken();
    backend->addFriend(
        target,
        [this, alive, target] {
            if (alive.expired()) return;
            GameController& gc = GameController::Instance();
            // The message goes out to the room with the target's id in it, and each receiver
            // compares that id with its own name before acting.
            Raise(msg::AddFriend{LocalMemberName(), gc.nameMy, target});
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
    // GameController::Instance() gives the current device's controller, so this script's device
    // has to be current while the message is handled.
    Device::Scope scope(device());
    Log("received event: ", int(code));
    GameController& gc = GameController::Instance();
    switch (code) {
        case EnumRoom::NextPlayerTurn:
        case EnumRoom::FinishedGame:
            // Applied in order behind the sender's moves, once this device has reached his turn.
            queueRemote(code, content, sender);
            return;
        case EnumRoom::SendChatMessage:
        case EnumRoom::SendChatEmojiMessage: {
            std::string member;
            std::string phrase;
            std::optional<int32_t> number;
            if (code == EnumRoom::SendChatMessage) {
                auto m = msg::Decode<msg::ChatMessage>(content);
                if (!m) return LogMalformed(code, sender);
                member = m->member, phrase = m->phrase;
            } else {
                auto m = msg::Decode<msg::ChatEmoji>(content);
                if (!m) {
                    // A member name after a field that is no number is still a well-formed chat text.
                    if (!msg::Decode<msg::ChatMessage>(content)) LogMalformed(code, sender);
                    return;
                }
                member = m->member, number = m->number;
                phrase = std::to_string(m->number);
            }
            // The name inside the message must be the sender's own, so no member can chat in
            // another's bubble. A sender without a known name compares unequal and is dropped too.
            if (MemberName(sender) != member) return;
            Log("Received message ", phrase, " from ", member);
            PlayerObject* s = seat(GetPlayerPosition(member));
            if (!s || !s->ChatBubble) return;
            s->ChatBubble->SetActive(true);
            if (code == EnumRoom::SendChatMessage) {
                if (s->ChatBubbleText) {
                    s->ChatBubbleText->SetActive(true);
                    s->ChatBubbleText->text = phrase;
                }
                if (s->ChatbubbleImage) s->ChatbubbleImage->SetActive(false);
            } else {
                // Must come before the clamp, whose upper bound would be -1 with no sprites, below
                // its lower bound, which is undefined. With 10 sprites a number of 40 shows sprite
                // 9 and -3 shows sprite 0.
                if (emojiSprites.empty()) return;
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
            auto m = msg::Decode<msg::AddFriend>(content);
            if (!m) return LogMalformed(code, sender);
            if (MemberName(sender) != m->member) return;
            // As with the other switches, nonzero means off, so requests are accepted until the
            // player turns them off.
            if (engine().prefs().GetInt(StaticObjectStrings::FriendsRequestesKey, 0) != 0) {
                Log("Invitations OFF");
                return;
            }
            if (m->target == LocalMemberName() && gc.onFriendRequest) gc.onFriendRequest(m->member, m->name);
            return;
        }
        case msg::kMatchDigestCode:
            onMatchDigest(content, sender);
            return;
        default:
            return;
    }
}

}  // namespace ludo
