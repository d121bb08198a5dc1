// Rooms, matchmaking with bots filling the empty seats, and private rooms.
#include <algorithm>

#include "account/facebook_controller.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "match/room_messages.hpp"
#include "online/backend_game_manager.hpp"
#include "online/bot_moves.hpp"
#include "online/control_avatars_pics.hpp"
#include "platform/engine.hpp"
#include "online/usable.hpp"
#include "platform/node.hpp"

namespace ludo {

namespace {
// Null stands both for a screen that was not set and for one that is no longer alive, so callers
// need a single test before they touch it. The room logic goes on without a screen.
ControlAvatarsPics* screen() {
    ControlAvatarsPics* s = GameController::Instance().controlAvatars;
    return s && s->alive() ? s : nullptr;
}
// Mode, type and bet are joined without a separator, so a bet of 500 ends the key in "500". The
// search filter and the created room's "m" must both come from here, or players with equal choices
// would not find each other.
std::string matchmakingKey(const GameController& gc) {
    return std::string(Name(gc.mode)) + Name(gc.type) + std::to_string(gc.payoutCoins);
}
// Null means either that the key is absent or that its value has another type. The pointer leads
// into props, so it must not be kept longer than they are.
const std::string* textProp(const platform::Props& props, const std::string& key) {
    auto it = props.find(key);
    return it == props.end() ? nullptr : std::get_if<std::string>(&it->second);
}
// Only an exact int32_t matches; a number stored under another type counts as absent. That is why
// the room creators cast "fp", "md" and "pc" to int32_t.
const int32_t* intProp(const platform::Props& props, const std::string& key) {
    auto it = props.find(key);
    return it == props.end() ? nullptr : std::get_if<int32_t>(&it->second);
}
const std::string* field(const platform::UserData& data, const std::string& key) {
    auto it = data.find(key);
    return it == data.end() ? nullptr : &it->second.value;
}
}  // namespace

// Once switched_ is set this is false even if the client still sits in a room. Delayed work asks
// it together with roomSerial_, since being in a room does not tell whether it is the same room.
bool BackendGameManager::inRoomNow() const {
    platform::RealtimeClient* rt = realtime();
    return !switched_ && rt && rt->inRoom();
}

// ---------------------------------------------------------------- random matchmaking

namespace {
// Every device of a room must play the same rules, but a private room's key names only its
// bet, and a random room's key names the mode without the custom choices. So the creator
// writes the mode ("md") and the custom choices ("cr", as "o,l,b") into the room, and whoever
// enters takes them; a room without them (an older creator) leaves the device's own.
void putRulesProps(platform::Props& props, const GameController& gc) {
    props["md"] = int32_t(gc.mode);
    const auto& c = gc.customRuleOptions;
    // Choices 1, 0 and 1 become "1,0,1". takeRulesProps accepts just this shape of five
    // characters, so the writer and the reader must change together.
    props["cr"] = std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// The properties were written by another device, so each is checked for type and range. One that
// fails leaves the matching setting as it was and does not stop the other from being taken.
void takeRulesProps(const platform::Props& props, GameController& gc) {
    if (auto it = props.find("md"); it != props.end())
        if (const int32_t* md = std::get_if<int32_t>(&it->second); md && *md >= 0 && *md <= 3)
            gc.mode = MyGameMode(*md);
    if (auto it = props.find("cr"); it != props.end())
        if (const std::string* cr = std::get_if<std::string>(&it->second);
            cr && cr->size() == 5 && (*cr)[1] == ',' && (*cr)[3] == ',') {
            // The digits are gathered in a copy, so a bad text changes nothing: "1,x,0" fails at
            // the second digit and customRuleOptions keeps all its old values.
            std::array<int32_t, 3> c{};
            bool ok = true;
            for (int i = 0; i < 3; ++i) {
                // The digits stand at positions 0, 2 and 4, with the commas between them already
                // checked.
                const char ch = (*cr)[size_t(2 * i)];
                ok = ok && (ch == '0' || ch == '1');
                c[size_t(i)] = ch - '0';
            }
            if (ok) gc.customRuleOptions = c;
        }
}
}  // namespace

// Starts a search with a fresh count of creation tries. If no room fits, onJoinRandomFailed goes
// on to create one under the same key.
void BackendGameManager::JoinRoomAndStartGame() {
    GameController& gc = GameController::Instance();
    randomRoomTries_ = 0;
    joinRandomWhenReady({{"m", matchmakingKey(gc)}});
}

void BackendGameManager::joinRandomWhenReady(const platform::Props& filter) {
    // A wait ends when a newer search or room creation replaced it, or when the client got
    // into a room by another way meanwhile: a stale wait would otherwise poll for the whole
    // match and join a random room once the player is back in the lobby.
    const uint64_t wait = ++roomWait_;
    // True means "ask again later", false means the wait is over, whether the call was made or is
    // no longer wanted. The filter is captured by value because the wait outlives this method.
    auto attempt = [this, filter, wait] {
        if (switched_ || wait != roomWait_ || inAnyRoom()) return false;
        if (!(isInMaster && isInLobby)) return true;
        if (auto* rt = realtime()) rt->joinRandomRoom(filter, 0);
        return false;
    };
    // The first attempt runs at once; polling every 0.05 seconds starts only if the client is not
    // yet ready in the lobby.
    if (attempt()) Repeat(0.05f, attempt);
}

void BackendGameManager::onJoinRandomFailed(int, const std::string& message) {
    Device::Scope scope(device());  // whoever delivers it, it is this device's news
    Log("Join random failed: ", message);
    createRandomRoomWhenReady();
}

// The options are filled in before the wait, so later changes to GameController do not reach a
// room that is still waiting to be created. A retry comes through here again and builds them anew,
// with new bot moves and a new first player.
void BackendGameManager::createRandomRoomWhenReady() {
    GameController& gc = GameController::Instance();
    platform::RoomOptions options;
    options.maxMembers = gc.requiredPlayers;
    options.lobbyKeys = {"m"};
    options.properties["m"] = matchmakingKey(gc);
    options.properties["bt"] = generateBotMoves();
    // The creator draws the first player once and stores it in the room, so that all who enter
    // read the same number in onJoinedRoom. With four players it lies between 0 and 3.
    options.properties["fp"] = int32_t(engine().random().range(0, gc.requiredPlayers));
    putRulesProps(options.properties, gc);
    Log("Create Room: ", Name(gc.mode), Name(gc.type), gc.payoutCoins);
    // A failure notice does not say which kind of room was meant, so retryRoomCreation reads it
    // from this flag. It must be set before createRoom is called.
    lastCreateWasPrivate_ = false;
    const uint64_t wait = ++roomWait_;
    auto attempt = [this, options, wait] {
        if (switched_ || wait != roomWait_ || inAnyRoom()) return false;
        if (!(isInMaster && isInLobby)) return true;
        // A false result is an immediate refusal, while a later failure arrives through
        // onCreateRoomFailed. Both end in retryRoomCreation and use up the same tries.
        if (auto* rt = realtime(); !rt || !rt->createRoom("", options)) retryRoomCreation();
        return false;
    };
    if (attempt()) Repeat(0.05f, attempt);
}

std::string BackendGameManager::generateBotMoves() {
    return ludo::generateBotMoves(engine().random(), GameController::Instance().playerTime);
}

// The old lists are cleared before parsing, so a bad text cannot leave the bots playing the moves
// of an earlier room.
void BackendGameManager::extractBotMoves(const std::string& data) {
    GameController& gc = GameController::Instance();
    gc.botDiceValues.clear();
    gc.botDelays.clear();
    BotMoves moves;
    std::string why;
    // A list that is not one leaves the bots without a script rather than with half of one.
    if (!parseBotMoves(data, moves, &why)) {
        Log("Bad bot move list: ", why);
        return;
    }
    gc.botDiceValues = std::move(moves.diceValues);
    gc.botDelays = std::move(moves.delays);
}

// An empty id marks a free seat: with "a", "" and "b" the answer is 1. Whoever takes the slot must
// write its id before the next call, or the same slot is handed out again.
int BackendGameManager::GetFirstFreeSlot() const {
    const auto& ids = GameController::Instance().opponentsIDs;
    for (int i = 0; i < int(ids.size()); ++i)
        if (ids[size_t(i)].empty()) return i;
    return 0;
}

// ---------------------------------------------------------------- entering and creating rooms

void BackendGameManager::onCreatedRoom() {
    Device::Scope scope(device());  // whoever delivers it, it is this device's news
    if (switched_) return;
    Log("OnCreatedRoom");
    GameController& gc = GameController::Instance();
    // onJoinedRoom reads this flag to skip the search for members already present; the creator
    // learns of his opponents through onMemberEntered instead.
    roomOwner = true;
    gc.roomOwner = true;
    gc.currentPlayersCount = 1;
    // Success clears both counters, so a later creation starts with its full number of tries.
    privateRoomTries = 0;
    randomRoomTries_ = 0;
    const std::string name = realtime()->room().name;
    if (ControlAvatarsPics* s = screen())
        s->updateRoomID(name);
    else
        gc.privateRoomID = name;
}

void BackendGameManager::onJoinedRoom() {
    Device::Scope scope(device());  // whoever delivers it, it is this device's news
    if (switched_) return;
    platform::RealtimeClient* rt = realtime();
    GameController& gc = GameController::Instance();
    // A new number makes delayed work and record requests of an earlier room recognise themselves
    // as stale. It has to rise before WaitForNewPlayer and requestOpponentRecord below, which both
    // save it.
    ++roomSerial_;
    Log("OnJoinedRoom");
    const platform::RoomState& room = rt->room();
    if (const std::string* bt = textProp(room.properties, "bt")) extractBotMoves(*bt);
    const int32_t* fp = intProp(room.properties, "fp");
    // A room without "fp" starts with player 0, so devices that find no value still agree.
    gc.firstPlayerInGame = fp ? *fp : 0;
    takeRulesProps(room.properties, gc);
    const int members = int(room.members.size());
    Log("Players in room ", members);
    // Only the local player is counted here, however many members the room has. Opponents are
    // announced to the screen one by one through PlayerJoined, once their records have come.
    gc.currentPlayersCount = 1;
    ControlAvatarsPics* s = screen();
    if (s) s->setCancelButton();
    if (members == 1) {
        gc.roomOwner = true;
        WaitForNewPlayer();
    } else if (members >= gc.requiredPlayers) {
        // A full room is closed and hidden so that matchmaking sends nobody else into it.
        rt->setRoomOpen(false);
        rt->setRoomVisible(false);
    }
    if (s && !ControlAvatarsPics::isRoomCreator())
        s->setStatus(members == 1 ? "Waiting for other players to join..." : "Meeting the other players...");
    if (roomOwner) return;
    if (gc.backButtonMatchPlayers) gc.backButtonMatchPlayers->SetActive(false);
    for (const platform::Member& m : room.members) {
        if (m.number == rt->localNumber()) continue;
        int slot = GetFirstFreeSlot();
        // The id goes in before the record is requested. It marks the slot as taken for the next
        // turn of this loop, and the reply is compared with it to see whether the seat still
        // belongs to the same player.
        gc.opponentsIDs[size_t(slot)] = m.name;
        requestOpponentRecord(slot, m.name);
    }
}

// The answer comes later, when this manager, the room or the opponent may be gone. So the callback
// carries a life token, the room's serial and the id, and checks all three before it writes
// anything.
void BackendGameManager::requestOpponentRecord(int slot, const std::string& id) {
    platform::BackendClient* backend = device().backend;
    if (!backend) return;
    auto alive = liveToken();
    const int serial = roomSerial_;
    backend->getUserData(
        id,
        [this, alive, serial, slot, id](const platform::UserData& data) {
            // The token must be tested first: if the manager no longer exists, even reading
            // roomSerial_ would touch freed memory.
            if (alive.expired() || serial != roomSerial_ || !inRoomNow()) return;
            if (GameController::Instance().opponentsIDs[size_t(slot)] != id) {
                // He left before his record came, and the slot may be someone else's by now:
                // nothing of his is written there; the screen only balances its count.
                if (ControlAvatarsPics* s = screen()) s->PlayerJoined(slot, id);
                return;
            }
            const std::string* logged = field(data, MyPlayerData::LoggedTypeKey);
            if (!logged) {
                Log("ERROR");
                return;
            }
            const std::string* name = field(data, MyPlayerData::PlayerName);
            // A Facebook record passes without a name, and getOpponentData then fills in its
            // fallback name. For other logins the name is required at this point.
            if (*logged != "Facebook") {
                if (!name) {
                    Log("ERROR");
                    return;
                }
                GameController::Instance().opponentsNames[size_t(slot)] = *name;
            }
            const std::string* avatar = field(data, MyPlayerData::AvatarIndexKey);
            // The avatar field holds either "fb" or a number as text: "7" gives index 7, while
            // "fb" or a missing field gives 0.
            const bool fb = avatar && *avatar == "fb";
            const int index = fb || !avatar ? 0 : ParseStoredInt(*avatar, 0);
            getOpponentData(data, slot, fb, index, id);
        },
        [](const platform::BackendError& e) { Log("Get user data error: ", e.message); });
}

void BackendGameManager::getOpponentData(const platform::UserData& data, int index, bool fbAvatar, int avatarIndex,
                                         const std::string& id) {
    GameController& gc = GameController::Instance();
    const std::string* name = field(data, MyPlayerData::PlayerName);
    gc.opponentsNames[size_t(index)] = name ? *name : "Guest857643";
    const std::string* url = field(data, MyPlayerData::PlayerAvatarUrlKey);
    // Both conditions are needed: a player marked "fb" without a stored address falls through to
    // the built-in avatar at index 0.
    if (url && fbAvatar) {
        loadImageOpponent(*url, index, id);
        return;
    }
    Log("GET OPPONENT DATA: ", index);
    // An index that is no built-in avatar shows the first one rather than nothing.
    if (avatarIndex < 0 || avatarIndex >= int(avatarSprites.size())) avatarIndex = 0;
    // With no sprites loaded the slot gets an empty string, because even index 0 would then be out
    // of range.
    gc.opponentsAvatars[size_t(index)] = avatarSprites.empty() ? std::string() : avatarSprites[size_t(avatarIndex)];
    if (ControlAvatarsPics* s = screen()) s->PlayerJoined(index, id);
}

void BackendGameManager::loadImageOpponent(const std::string& url, int index, const std::string& id) {
    // The renderer fetches pictures named by address itself; the slot holds the address.
    GameController::Instance().opponentsAvatars[size_t(index)] = url;
    if (ControlAvatarsPics* s = screen()) s->PlayerJoined(index, id);
}

// ---------------------------------------------------------------- bots fill-in

void BackendGameManager::WaitForNewPlayer() {
    platform::RealtimeClient* rt = realtime();
    // Only the master client runs the countdown, so a room has one device deciding when bots come.
    // Private rooms do not get this countdown.
    if (!inRoomNow() || !rt->isMasterClient() || GameController::Instance().type == MyGameType::Private) return;
    Log("START INVOKE");
    // Calling this again restarts the full wait instead of leaving two countdowns running.
    CancelInvoke("StartGameWithBots");
    const int serial = roomSerial_;
    Invoke("StartGameWithBots", StaticObjectStrings::WaitTimeUntilStartWithBots, [this, serial] {
        if (serial == roomSerial_ && inRoomNow()) StartGameWithBots();
    });
}

void BackendGameManager::StartGameWithBots() {
    platform::RealtimeClient* rt = realtime();
    if (!inRoomNow()) return;
    // The state is read again when the countdown ends, because the master role or the number of
    // members may have changed since it began.
    if (!rt->isMasterClient()) {
        Log("Not Master client");
        return;
    }
    if (int(rt->room().members.size()) < GameController::Instance().requiredPlayers) {
        Log("Master Client");
        LoadBots();
    }
}

void BackendGameManager::LoadBots() {
    platform::RealtimeClient* rt = realtime();
    if (!inRoomNow()) return;
    Log("Close room - add bots");
    rt->setRoomOpen(false);
    rt->setRoomVisible(false);
    if (ControlAvatarsPics* s = screen()) s->setStatus("Nobody else came: bots take the free seats");
    // The master waits three seconds and then raises StartWithBots from AddBots. The other devices
    // arrive here on that message, when the wait is already over, so they add their bots at once.
    if (rt->isMasterClient()) {
        const int serial = roomSerial_;
        Invoke("AddBots", 3.0f, [this, serial] {
            if (serial == roomSerial_ && inRoomNow()) AddBots();
        });
    } else {
        AddBots();
    }
}

void BackendGameManager::AddBots() {
    platform::RealtimeClient* rt = realtime();
    if (!inRoomNow()) return;
    GameController& gc = GameController::Instance();
    Log("Add Bots with delay");
    // Somebody may have got in before the room was closed, so the seats are counted again after
    // the wait. A full room sends no message and gets no bots.
    if (int(rt->room().members.size()) >= gc.requiredPlayers) return;
    if (rt->isMasterClient()) Raise(msg::StartWithBots{});
    // There is one opponent slot fewer than players: four players give slots 0 to 2, two players
    // give slot 0 only. Slots held by real players keep their ids and are passed over.
    for (int i = 0; i <= gc.requiredPlayers - 2 && i < 3; ++i)
        if (gc.opponentsIDs[size_t(i)].empty()) AddBot(i);
}

void BackendGameManager::AddBot(int i) {
    // Bots arrive one after another like people: slot 0 within the first 0.9 seconds, slot 1
    // between 1 and 1.9, slot 2 between 2 and 2.9.
    const float delay = float(i) + engine().random().rangef(0.0f, 0.9f);
    const int serial = roomSerial_;
    After(delay, [this, i, serial] {
        if (serial != roomSerial_ || !inRoomNow()) return;
        GameController& gc = GameController::Instance();
        Random& random = engine().random();
        if (avatarSprites.size() > 1)
            gc.opponentsAvatars[size_t(i)] = avatarSprites[size_t(random.range(0, int(avatarSprites.size()) - 1))];
        else if (!avatarSprites.empty())
            gc.opponentsAvatars[size_t(i)] = avatarSprites[0];
        // The id depends on the slot alone, for example "_BOT1" for slot 1. The name and picture
        // are drawn at random on the device that runs this.
        gc.opponentsIDs[size_t(i)] = "_BOT" + std::to_string(i);
        gc.opponentsNames[size_t(i)] = "Guest" + std::to_string(random.range(100000, 1000000));
        Log("Name: ", gc.opponentsNames[size_t(i)]);
        if (ControlAvatarsPics* s = screen()) s->PlayerJoined(i, gc.opponentsIDs[size_t(i)]);
    });
}

// ---------------------------------------------------------------- the start

void BackendGameManager::StartGame() {
    platform::RealtimeClient* rt = realtime();
    if (!inRoomNow()) return;
    rt->setRoomOpen(false);
    rt->setRoomVisible(false);
    // Without this the bot countdown could end during the three seconds before the match.
    CancelInvoke("StartGameWithBots");
    if (ControlAvatarsPics* s = screen()) s->setStatus("Everyone is here: the match starts in 3 seconds");
    const int serial = roomSerial_;
    Invoke("startGameScene", 3.0f, [this, serial] {
        if (serial == roomSerial_ && inRoomNow()) startGameScene();
    });
}

void BackendGameManager::startGameScene() {
    GameController& gc = GameController::Instance();
    // The count is read after the delay, so somebody may have left by then. With three of four
    // players a random match does not start, and the master begins the bot countdown again; a
    // private match starts with whoever is there.
    if (gc.currentPlayersCount >= gc.requiredPlayers || gc.type == MyGameType::Private) {
        LoadGameScene();
        if (gc.type == MyGameType::Private)
            Raise(msg::BeginPrivateGame{});
        else
            Raise(msg::StartGame{});
    } else if (gc.type == MyGameType::teamplay) {
        LoadGameScene();
        Raise(msg::BeginPrivateGame{});
    } else if (realtime() && realtime()->isMasterClient()) {
        WaitForNewPlayer();
    }
}

void BackendGameManager::LoadGameScene() {
    GameController& gc = GameController::Instance();
    gc.GameScene = "GameScene";
    // A device can get here both by its own start and by a message from another. The flag lets
    // only the first of these load the scene, so a running match is not loaded over.
    if (!gc.gameSceneStarted) {
        gc.offlineMode = false;
        engine().LoadScene(gc.GameScene);
        gc.gameSceneStarted = true;
    }
}

// ---------------------------------------------------------------- room events

void BackendGameManager::OnEvent(uint8_t code, const platform::EventContent&, int senderNumber) {
    if (switched_) return;
    Log("Received event: ", int(code), " Sender ID: ", senderNumber);
    GameController& gc = GameController::Instance();
    platform::RealtimeClient* rt = realtime();
    switch (code) {
        case EnumRoom::BeginPrivateGame:
        case EnumRoom::StartGame:
            LoadGameScene();
            return;
        case EnumRoom::StartWithBots:
            // Only the master client decides that bots come; anyone else saying so is ignored.
            if (rt && rt->inRoom() && senderNumber == rt->room().masterNumber && senderNumber != rt->localNumber())
                LoadBots();
            return;
        case EnumRoom::ReadyToPlay:
            gc.readyPlayersCount++;
            return;
        default:
            return;
    }
}

// ---------------------------------------------------------------- members

void BackendGameManager::onMemberEntered(const platform::Member& member) {
    Device::Scope scope(device());  // whoever delivers it, it is this device's news
    if (switched_) return;
    platform::RealtimeClient* rt = realtime();
    GameController& gc = GameController::Instance();
    // A real player has come, so the countdown that would fill the seats with bots stops.
    CancelInvoke("StartGameWithBots");
    Log("New player joined ", member.name);
    Log("Players Count: ", gc.currentPlayersCount);
    if (int(rt->room().members.size()) >= gc.requiredPlayers) {
        rt->setRoomOpen(false);
        rt->setRoomVisible(false);
    }
    if (ControlAvatarsPics* s = screen()) SetUsable(s->startButtonPrivate, true);
    int slot = GetFirstFreeSlot();
    // As in onJoinedRoom, the id must be in place before the request, because the reply is checked
    // against it.
    gc.opponentsIDs[size_t(slot)] = member.name;
    requestOpponentRecord(slot, member.name);
}

void BackendGameManager::onMemberLeft(const platform::Member& member) {
    Device::Scope scope(device());  // whoever delivers it, it is this device's news
    if (switched_) return;
    GameController& gc = GameController::Instance();
    gc.opponentDisconnected = true;
    ControlAvatarsPics* s = screen();
    if (!s) return;
    Log("PLAYER DISCONNECTED ", member.name);
    // A private match needs at least two members, so the button goes dead when the creator is left
    // alone.
    SetUsable(s->startButtonPrivate, realtime()->room().members.size() >= 2);
    for (int i = 0; i < int(gc.opponentsIDs.size()); ++i)
        if (!member.name.empty() && gc.opponentsIDs[size_t(i)] == member.name) {
            s->PlayerDisconnected(i);
            break;
        }
}

void BackendGameManager::onMasterClientSwitched(const platform::Member& newMaster) {
    Device::Scope scope(device());  // whoever delivers it, it is this device's news
    if (switched_) return;
    GameController& gc = GameController::Instance();
    ControlAvatarsPics* s = screen();
    if (s && (gc.type == MyGameType::Private || gc.type == MyGameType::teamplay)) {
        // The room was its creator's: without him it cannot start.
        if (auto* rt = realtime()) rt->leaveRoom();
        s->ShowJoinFailed("The room's creator left");
        return;
    }
    // The countdown ran on the old master only and went with him, so the new one starts its own.
    if (realtime() && newMaster.number == realtime()->localNumber()) {
        Log("Im new master client");
        WaitForNewPlayer();
    }
}

void BackendGameManager::onLeftRoom() {
    Device::Scope scope(device());  // whoever delivers it, it is this device's news
    if (switched_) return;
    Log("OnLeftRoom called");
    ++roomSerial_;  // whatever was delayed for that room does nothing now
    CancelInvoke("StartGameWithBots");
    CancelInvoke("AddBots");
    CancelInvoke("startGameScene");
    // If this stayed set, the next onJoinedRoom would take the player for the room's creator and
    // skip the opponents already there.
    roomOwner = false;
    GameController& gc = GameController::Instance();
    gc.roomOwner = false;
    gc.resetAllData();
}

void BackendGameManager::onJoinRoomFailed(int, const std::string& message) {
    Device::Scope scope(device());  // whoever delivers it, it is this device's news
    if (switched_) return;
    Log("Failed to join room");
    GameController& gc = GameController::Instance();
    // A random player is sent straight into a new search. With a private or team room a particular
    // room was wanted, so the screen reports the failure instead.
    if (gc.type != MyGameType::Private && gc.type != MyGameType::teamplay) {
        if (gc.facebookManager)
            gc.facebookManager->startRandomGame();
        else
            JoinRoomAndStartGame();
    } else if (ControlAvatarsPics* s = screen()) {
        s->ShowJoinFailed(message);
    }
}

// ---------------------------------------------------------------- private rooms

std::string BackendGameManager::drawRoomCode() {
    std::string code;
    if (!nextRoomCode.empty()) {
        // Taken once: a retry after a failed creation draws a fresh one.
        code.swap(nextRoomCode);
        // A preset code is used only if it is exactly eight digits; "1234567" is dropped and a
        // random code drawn in its place.
        if (code.size() == 8 && code.find_first_not_of("0123456789") == std::string::npos) return code;
        code.clear();
    }
    for (int i = 0; i < 8; ++i) code += char('0' + engine().random().range(0, 10));
    return code;
}

void BackendGameManager::CreatePrivateRoom() {
    // Only a new request by the player resets the count. Retries call createPrivateRoomAttempt
    // directly, otherwise they would never reach the limit.
    privateRoomTries = 0;
    createPrivateRoomAttempt();
}

void BackendGameManager::createPrivateRoomAttempt() {
    GameController& gc = GameController::Instance();
    gc.JoinedByID = false;
    const std::string code = drawRoomCode();
    platform::RoomOptions options;
    options.maxMembers = 4;
    options.lobbyKeys = {"pc"};
    options.properties["pc"] = int32_t(gc.payoutCoins);
    putRulesProps(options.properties, gc);
    Log("Private room name: ", code);
    lastCreateWasPrivate_ = true;
    // The try is counted before createRoom, so an immediate refusal already finds it included in
    // retryRoomCreation.
    ++privateRoomTries;
    platform::RealtimeClient* rt = realtime();
    if (!rt || !rt->createRoom(code, options)) retryRoomCreation();
}

void BackendGameManager::onCreateRoomFailed(int, const std::string& message) {
    Device::Scope scope(device());  // whoever delivers it, it is this device's news
    if (switched_) return;
    Log("Failed to create room");
    Log(message);
    retryRoomCreation();
}

void BackendGameManager::retryRoomCreation() {
    // The usual cause is a code in use, which a fresh code mends; anything else (no connection)
    // would fail forever, so the tries are spaced and end with a word to the player.
    const bool isPrivate = lastCreateWasPrivate_;
    // A private try was counted when it was made, a random one is counted here on failure. Raising
    // both in this place would count private tries twice.
    const int tries = isPrivate ? privateRoomTries : ++randomRoomTries_;
    if (tries >= kMaxPrivateRoomTries) {
        Log("Room creation failed ", tries, " times; giving up");
        if (ControlAvatarsPics* s = screen())
            s->ShowCreateFailed("No room could be created. Check your connection and try again.");
        return;
    }
    // The pauses grow with the tries: 0.25 seconds after the first failure, 0.5 after the second,
    // 0.75 after the third.
    const float delay = 0.25f * float(tries);
    After(delay, [this, isPrivate] {
        // The player may have entered another room during the pause, and creating one now would
        // get in its way.
        if (switched_ || inRoomNow()) return;
        if (isPrivate)
            createPrivateRoomAttempt();
        else
            createRandomRoomWhenReady();
    });
}

// ---------------------------------------------------------------- realtime notifications

void BackendGameManager::onEvent(uint8_t code, const platform::EventContent& content, int senderNumber) {
    Device::Scope scope(device());  // whoever delivers it, it is this device's news
    OnEvent(code, content, senderNumber);
}

}  // namespace ludo
