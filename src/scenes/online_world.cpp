#include "scenes/online_world.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "account/facebook_controller.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "match/autoplay.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/transcript.hpp"
#include "menu/set_player_data.hpp"
#include "online/backend_game_manager.hpp"
#include "online/bot_moves.hpp"
#include "online/private_code_manager.hpp"
#include "platform/local/local_services.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::online {

// Follows one device's room and match: writes the room's events to its transcript, and
// once the match scene is up, hooks the transcript and the autoplayer to it.
class RoomWatcher : public platform::RealtimeListener {
public:
    RoomWatcher(OnlineDevice& d, headless::World& w) : d_(d), w_(w) {}

    // `created_` tells the transcript whether this device made the room, which relies on
    // onCreatedRoom arriving first. It is cleared here so that a room joined later is not reported
    // as its own.
    void onJoinedRoom() override {
        auto* rt = d_.device->realtime;
        std::vector<std::string> members;
        for (auto& m : rt->room().members) members.push_back(m.name);
        d_.transcript->onRoomEntered(rt->room().name, created_, members);
        d_.roomEvents.push_back("room " + rt->room().name);
        created_ = false;
    }
    void onCreatedRoom() override { created_ = true; }
    void onMemberEntered(const platform::Member& m) override {
        d_.transcript->onMemberJoined(m.name);
        d_.roomEvents.push_back("joined " + m.name);
    }
    void onMemberLeft(const platform::Member& m) override {
        d_.transcript->onMemberLeft(m.name);
        d_.roomEvents.push_back("left " + m.name);
    }
    void onLeftRoom() override { d_.roomEvents.push_back("left the room"); }
    void onEvent(uint8_t, const platform::EventContent&, int) override { ++d_.eventsReceived; }

    // Each frame, from the device's watch script.
    void frame(const Engine& engine) {
        // The match's script goes only with its node, and a node goes only with one of the
        // engine's frees: while none has happened since the match was last seen, it is there.
        if (d_.ui && d_.ui == uiSeen_ && engine.nodesFreed() == freedSeen_) return;
        if (d_.inMatch()) {
            uiSeen_ = d_.ui;
            freedSeen_ = engine.nodesFreed();
            return;
        }
        uiSeen_ = nullptr;
        d_.ui = nullptr;
        d_.ctl = nullptr;
        // Looked for only while no match is known: walking the scene each frame costs.
        if (d_.device->engine().sceneName() != scenes::Match) return;
        GameUIControllerScript* ui = GameUIControllerScript::instanceCAllBAck();
        if (!ui || ui->playerObjects.empty()) return;  // the seats are set up at its first frame
        d_.ui = ui;
        d_.uiAlive = ui->liveToken();
        d_.ctl = ui->rules();
        ++d_.matchesSeen;
        d_.gameSceneAt = w_.time();
        auto* rt = d_.device->realtime;
        const std::string room = rt && rt->inRoom() ? rt->room().name : std::string();
        d_.transcript->onRoomStart(room);
        d_.roomEvents.push_back("start");
        GameController& gc = GameController::Instance();
        // The bots' script is spelt out only for a transcript that writes it down.
        if (d_.ctl)
            d_.transcript->writeHeader(*ui, *d_.ctl, d_.seed,
                                       d_.transcript->active() ? formatBotMoves(BotMoves{gc.botDiceValues, gc.botDelays})
                                                               : std::string());
        if (d_.autoplay) ui->node().addChild("Autoplay").addScript<Autoplay>();
    }

private:
    OnlineDevice& d_;
    headless::World& w_;
    bool created_ = false;
    const GameUIControllerScript* uiSeen_ = nullptr;  // the match last seen alive
    uint64_t freedSeen_ = 0;                         // the engine's frees then
};

namespace {
// Calls the watcher every frame, whatever scene is loaded.
class WatchScript : public Script {
public:
    RoomWatcher* watcher = nullptr;
    WatchScript() { wantsUpdate = true; }
    void Awake() override { node().keepAcrossLoads = true; }
    void Update(float) override {
        if (watcher) watcher->frame(engine());
    }
};
}  // namespace

// May be called repeatedly: a live object is kept, while one that is found but already destroyed
// counts as absent and is replaced.
void EnsureFacebookManager(Engine& engine) {
    Node* n = engine.find("FacebookManager");
    if (n && !n->destroyed()) return;
    engine.root().addChild("FacebookManager").addScript<FacebookController>();
}

namespace {
// What every successful login does next: the identity, a new account's facts, the token.
void LoggedIn(Device* d, const platform::LoginResult& r, const std::string& loggedType) {
            // Runs from a backend callback, where the scope opened by the login function may have
            // closed, so the device is made current again.
            Device::Scope s(*d);
            GameController& gc = GameController::Instance();
            BackendGameManager* m = gc.backendManager;
            if (!m) return;
            m->BackendId = r.playerId;
            // Existing accounts skip this, so their stored record is not overwritten with starting
            // values.
            if (r.newlyCreated) {
                // A new guest's facts and starting record, as the login screen writes them.
                std::map<std::string, std::string> facts;
                // The defaults go in first, so the login type and the guest name set below win
                // over any default under the same key.
                for (auto& [k, v] : MyPlayerData::InitialUserData(false)) facts[k] = v;
                facts[MyPlayerData::LoggedTypeKey] = loggedType;
                facts[MyPlayerData::PlayerName] = "Guest" + std::to_string(d->engine().random().range(100000, 1000000));
                d->backend->updateUserData(
                    facts, true, [] {}, [](const platform::BackendError& e) { Log("Data updated error ", e.message); });
            }
            gc.logged = true;
            // The token is asked for without waiting for the update above, whose failure is logged
            // and does not stop the login.
            m->GetRealtimeToken();
}
}  // namespace

// Returns before the login is decided. A failure is just logged, so callers find out by waiting
// for the lobby with a limit. The callback keeps a raw pointer, so the device must outlive the
// request.
void LoginStraight(Device& device, const std::string& customId) {
    Device::Scope scope(device);
    platform::BackendClient* backend = device.backend;
    if (!backend) return;
    Device* d = &device;
    backend->loginWithCustomId(
        customId, true, [d](const platform::LoginResult& r) { LoggedIn(d, r, "Guest"); },
        [](const platform::BackendError& e) { Log("Login failed: ", e.message); });
}

// Tries to log in and falls back to registering on one particular error; both successes go through
// LoggedIn. Like the guest login it returns at once and reports failures in the log.
void LoginWithEmail(Device& device, const std::string& email, const std::string& password) {
    Device::Scope scope(device);
    platform::BackendClient* backend = device.backend;
    if (!backend) return;
    Device* d = &device;
    backend->loginWithEmail(
        email, password, [d](const platform::LoginResult& r) { LoggedIn(d, r, "Email"); },
        [d, email, password](const platform::BackendError& e) {
            Device::Scope s(*d);
            // The service answers an unknown address and a wrong password alike; registering
            // tells them apart (the address is taken when only the password was wrong).
            if (e.error != "InvalidEmailOrPassword") {
                Log("Login failed: ", e.message);
                return;
            }
            d->backend->registerWithEmail(
                email, password, [d](const platform::LoginResult& r) { LoggedIn(d, r, "Email"); },
                [e](const platform::BackendError& e2) {
                    // An address already taken means the password was wrong, so the first error's
                    // message is logged instead of the registration's. `e` is captured by value
                    // because it must outlast the first callback.
                    Log("Login failed: ", e2.error == "EmailAddressNotAvailable" ? e.message : e2.message);
                });
        });
}

OnlineWorld::OnlineWorld(WorldOptions options) : options_(std::move(options)) {
    world_.movingFrame = options_.movingFrame;
    world_.idleFrame = options_.idleFrame;
    if (options_.connect) return;
    platform::local::LocalServicesOptions so;
    headless::World* w = &world_;
    so.clock = platform::Clock::Reading(w->timeKept());  // read every frame by every session
    so.dataDir = options_.dataDir;
    so.gameVersions = options_.gameVersions;
    so.idSeed = options_.seed * 0x9E3779B97F4A7C15ull + 1;
    services_ = std::make_unique<platform::local::LocalServices>(so);
}

// The watchers belong to the device records, so they are taken off the realtime clients while both
// still exist; otherwise a client could call a destroyed listener.
OnlineWorld::~OnlineWorld() {
    // The devices go first: their clients still speak to the services.
    for (auto& d : devices_)
        if (d->device && d->device->realtime && d->watcher) d->device->realtime->removeListener(d->watcher.get());
}

OnlineDevice& OnlineWorld::addDevice(const std::string& name, const std::string& gameVersion, std::FILE* transcriptOut) {
    auto od = std::make_unique<OnlineDevice>();
    Engine::Options eo;
    eo.seed = options_.seed * 1000003ull + devices_.size() * 7919ull + 1;
    eo.keepLog = options_.logging;
    eo.logging = options_.logging || options_.logToStderr;
    eo.logToStderr = options_.logToStderr;
    eo.soundList = false;  // no speaker follows these devices: their sounds are only counted
    Device& d = world_.addDevice(eo, name);
    od->device = &d;
    od->name = name;
    od->seed = eo.seed;
    od->transcript = std::make_unique<TranscriptObserver>(transcriptOut, options_.keepTranscripts);
    if (options_.connect) {
        options_.connect(d);
    } else {
        d.ownedRealtime = services_->realtime();
        d.ownedBackend = services_->backend();
        d.ownedChat = services_->chat();
    }
    d.attachClients();
    od->watcher = std::make_unique<RoomWatcher>(*od, world_);
    d.realtime->addListener(od->watcher.get());
    {
        Device::Scope scope(d);
        Engine& e = d.engine();
        scenes::RegisterAll(e);
        // These players accepted the privacy notice long ago: the notice holds the game's
        // time until it is accepted.
        e.prefs().SetInt(prefkeys::PP, 1);
        e.LoadScene(scenes::LoginSplash);
        GameController& gc = GameController::Instance();
        gc.observer = od->transcript.get();
        if (gc.backendManager) gc.backendManager->gameVersion = gameVersion;
        e.root().addChild("OnlineWatch").addScript<WatchScript>().watcher = od->watcher.get();
    }
    devices_.push_back(std::move(od));
    return *devices_.back();
}

// May return null, which the waits in this code check for at each poll.
BackendGameManager* OnlineWorld::manager(OnlineDevice& d) {
    Device::Scope scope(*d.device);
    return GameController::Instance().backendManager;
}

bool OnlineWorld::inRoom(OnlineDevice& d) { return d.device->realtime && d.device->realtime->inRoom(); }

bool OnlineWorld::login(OnlineDevice& d, const std::string& customId, double limit) {
    LoginStraight(*d.device, customId.empty() ? d.name : customId);
    return world_.runUntil(
        [&] {
            BackendGameManager* m = manager(d);
            return m && m->isInMaster && m->isInLobby && d.device->engine().sceneName() == scenes::Menu;
        },
        limit);
}

// The choices travel through GameController instead of arguments, so they must be set before
// startRandomGame. Clearing JoinedByID keeps an earlier value from carrying over into this search.
void OnlineWorld::searchRandom(OnlineDevice& d, MyGameType type, MyGameMode mode, int32_t bet,
                               std::array<int32_t, 3> rules) {
    Device::Scope scope(*d.device);
    GameController& gc = GameController::Instance();
    gc.type = type;
    gc.mode = mode;
    gc.payoutCoins = bet;
    gc.customRuleOptions = rules;
    gc.JoinedByID = false;
    EnsureFacebookManager(d.device->engine());
    // Without the controller no search starts and nothing is reported; the caller notices when its
    // wait runs out.
    if (gc.facebookManager) gc.facebookManager->startRandomGame();
}

// Type and bet are set here, while the mode stays what the controller already holds.
void OnlineWorld::createPrivate(OnlineDevice& d, int32_t bet, const std::string& code, MyGameType type) {
    Device::Scope scope(*d.device);
    GameController& gc = GameController::Instance();
    gc.type = type;
    gc.payoutCoins = bet;
    gc.JoinedByID = false;
    if (gc.matchPlayerObject)
        if (auto* panel = gc.matchPlayerObject->getScript<SetPlayerData>()) panel->MatchPlayer();
    if (BackendGameManager* m = gc.backendManager) {
        // CreatePrivateRoom takes no argument, so the code has to be stored first.
        m->nextRoomCode = code;
        Log("Joined and created");
        m->CreatePrivateRoom();
    }
}

// Goes through the menu's own panel: show it, enter the code, tap the button. If the scene has no
// such panel, it returns with no request sent, so call it once the menu is up.
void OnlineWorld::joinByCode(OnlineDevice& d, const std::string& code) {
    Device::Scope scope(*d.device);
    GameController& gc = GameController::Instance();
    gc.type = MyGameType::Private;
    Engine& e = d.device->engine();
    Node* panel = e.find("JoinByCodePanel");
    if (!panel) return;
    panel->SetActive(true);
    if (auto* pcm = panel->getScript<PrivateCodeManager>()) pcm->type(code);
    headless::World::tap(*d.device, "JoinByCodeButton");
}

bool OnlineWorld::playToEnd(const std::vector<OnlineDevice*>& devices, double limit) {
    return world_.runUntil(
        [&] {
            // A device in a match must show its result window. One outside a match holds up the
            // wait if it has not seen any yet, and counts as done if it has, since it then left.
            // An empty list is done at once.
            for (OnlineDevice* d : devices) {
                if (d->inMatch() && !d->ui->FinishWindowActive) return false;
                if (!d->inMatch() && d->matchesSeen == 0) return false;
            }
            return true;
        },
        limit);
}

// The coins are filled in even without a match; the rest then keeps its defaults, such as `ended`
// false and `localSeat` -1.
DeviceResult OnlineWorld::result(OnlineDevice& d) {
    DeviceResult r;
    Device::Scope scope(*d.device);
    GameController& gc = GameController::Instance();
    r.coins = gc.myPlayerData.GetCoins();
    GameUIControllerScript* ui = GameUIControllerScript::instanceCAllBAck();
    if (!ui || !ui->rules()) return r;
    LudoGameControllerScript* ctl = ui->rules();
    r.ended = ui->FinishWindowActive;
    r.localSeat = ui->myIndex;
    for (auto& p : ui->playerObjects) {
        r.seatIds.push_back(p->id);
        int prize = 0;
        // Prizes are listed by seat but depend on finishing order. If seat 2 finished first and
        // seat 0 second among four, the list is second prize, 0, first prize, 0. Players who have
        // not finished get 0.
        for (size_t k = 0; k < ui->playersFinished.size(); ++k)
            if (ui->playersFinished[k] == p) prize = k == 0 ? ui->firstPlacePrize : k == 1 ? ui->secondPlacePrize : 0;
        r.prizes.push_back(prize);
    }
    const rules::Match& m = ctl->match;
    // Just the first `rankedCount` entries are copied; with a count of 2 the remaining places are
    // left out.
    for (int k = 0; k < m.rankedCount; ++k) r.ranking.push_back(m.ranking[size_t(k)]);
    r.turnDigests = ui->turnDigests;
    r.digest = MatchStateDigest(*ui, *ctl);
    r.desync = ui->desyncSeen;
    return r;
}

// The results of the waits are ignored on purpose of flow: a room that stalls does not stop the
// others and shows up in the totals as not ended.
RoomsResult PlayRooms(OnlineWorld& w, const std::vector<RoomSpec>& rooms, double limitSeconds) {
    RoomsResult r;
    const double start = w.time();
    std::vector<std::vector<OnlineDevice*>> members(rooms.size());
    // The clamp gives a room between one and four devices, so 0 humans still makes one. The code
    // below relies on that when it takes `members[k][0]`.
    for (size_t k = 0; k < rooms.size(); ++k)
        for (int h = 0; h < std::clamp(rooms[k].humans, 1, 4); ++h) {
            OnlineDevice& d = w.addDevice("r" + std::to_string(k) + "p" + std::to_string(h));
            members[k].push_back(&d);
            // The world's size has already grown by this device, which makes the ids distinct: in
            // an empty world the first is r0p0-1 and the next in that room r0p1-2.
            LoginStraight(*d.device, d.name + "-" + std::to_string(w.size()));
        }
    w.runUntil(
        [&] {
            for (auto& m : members)
                for (OnlineDevice* d : m) {
                    BackendGameManager* bm = w.manager(*d);
                    if (!bm || !bm->isInLobby || d->device->engine().sceneName() != scenes::Menu) return false;
                }
            return true;
        },
        60);
    // Every room's first player makes it; the others follow once it exists.
    for (size_t k = 0; k < rooms.size(); ++k) {
        const RoomSpec& spec = rooms[k];
        // Room 0 bets 500 and room 3 bets 503, so random searches of different rooms do not ask
        // for the same bet. The second loop must compute the same value.
        const int32_t bet = 500 + int32_t(k);  // a key of its own
        char code[24];
        // Eight digits with leading zeros: room 12 gets 00000012. The remainder keeps larger
        // indices within eight digits.
        std::snprintf(code, sizeof code, "%08zu", k % 100000000);
        if (spec.type == MyGameType::Private)
            w.createPrivate(*members[k][0], bet, code);
        else
            w.searchRandom(*members[k][0], spec.type, spec.mode, bet, spec.rules);
    }
    w.runUntil(
        [&] {
            for (auto& m : members)
                if (!w.inRoom(*m[0])) return false;
            return true;
        },
        10);
    w.advance(0.2);  // the lobby lists the private rooms
    for (size_t k = 0; k < rooms.size(); ++k) {
        const RoomSpec& spec = rooms[k];
        char code[24];
        std::snprintf(code, sizeof code, "%08zu", k % 100000000);
        // Starts at 1 because the first player is already in the room.
        for (size_t h = 1; h < members[k].size(); ++h) {
            if (spec.type == MyGameType::Private)
                w.joinByCode(*members[k][h], code);
            else
                w.searchRandom(*members[k][h], spec.type, spec.mode, 500 + int32_t(k), spec.rules);
        }
    }
    // Private rooms start by hand once everyone is in.
    w.runUntil(
        [&] {
            bool all = true;
            for (size_t k = 0; k < rooms.size(); ++k) {
                // Rooms of other types, and private ones whose creator has seen the match, need
                // nothing more. The rest keep the wait going, and the button is tapped at each
                // check until the match shows.
                if (rooms[k].type != MyGameType::Private || members[k][0]->matchesSeen) continue;
                OnlineDevice& c = *members[k][0];
                if (w.inRoom(c) && c.device->realtime->room().members.size() == members[k].size())
                    headless::World::tap(*c.device, "StartPrivateButton");
                all = false;
            }
            return all;
        },
        30);
    std::vector<OnlineDevice*> everyone;
    for (auto& m : members) everyone.insert(everyone.end(), m.begin(), m.end());
    w.playToEnd(everyone, limitSeconds);
    for (auto& m : members) {
        ++r.rooms;
        bool ended = true, agree = true;
        // The first device is the yardstick: the others must have the same digests, turn by turn
        // and equal in number.
        const DeviceResult first = w.result(*m[0]);
        for (OnlineDevice* d : m) {
            DeviceResult x = w.result(*d);
            ended = ended && x.ended;
            agree = agree && x.turnDigests == first.turnDigests;
            // Desyncs are counted per device, disagreements per room: if two of three devices
            // differ from the first, `disagreements` still grows by one.
            r.desyncs += x.desync;
            r.events += d->eventsReceived;
        }
        r.ended += ended;
        r.disagreements += !agree;
    }
    r.virtualSeconds = w.time() - start;
    return r;
}

}  // namespace ludo::online
