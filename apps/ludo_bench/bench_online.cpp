// Whole online matches: devices log in, find each other through the realtime service,
// get bots after the waits and play to the result window, every device playing the
// bots itself. Each kind of match is measured apart, and a match whose devices end
// with different boards, rankings or payouts, or that saw a desync, fails the run.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/enums.hpp"
#include "base/game_controller.hpp"
#include "bench.hpp"
#include "server_child.hpp"
#include "platform/headless/world.hpp"
#include "scenes/online_world.hpp"
#include "match/game_ui_controller_script.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/net/net_clients.hpp"

namespace ludo::bench {

namespace {

const char* kUsage =
    "usage: ludo-bench online [--rooms R] [--batch B] [--seed N] [--only TwoPlayer|FourPlayer|Private|teamplay]\n"
    "                         [--udp [--speed K]]\n"
    "  R rooms (default 1000) of one to four human devices, the empty seats filled by bots,\n"
    "  play whole matches through the realtime service in this process on the virtual clock,\n"
    "  B rooms at a time (default 1) in one world of services kept for the whole run: after a match\n"
    "  its players go back to the menu and search again. The kinds of match take turns:\n"
    "  TwoPlayer, FourPlayer, Private (two to four friends by room code, no bots) and teamplay,\n"
    "  and the modes Classic, Master, Quick and custom (open on 1, no home lock, blockades).\n"
    "  Prints matches per second of one core, room events per match and desyncs for each kind;\n"
    "  exits 1 when any match stalled, disagreed between its devices or saw a desync.\n"
    "  --udp: R rooms (default 40) at once over UDP and HTTP against a ludo-server started on\n"
    "  127.0.0.1 (the one beside this program), the game at K times its pace (default 20) since a\n"
    "  real server keeps real time; prints the server's CPU per match.";

// CPU seconds of the whole process (the store's writer thread included): a figure per core,
// whatever the disk's flushes cost in waiting.
double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Kind {
    MyGameType type;
    const char* name;
    int minHumans, maxHumans;
    int seats;  // every kind here seats 2 or 4
};
const Kind kKinds[] = {
    {MyGameType::TwoPlayer, "TwoPlayer", 1, 2, 2},
    {MyGameType::FourPlayer, "FourPlayer", 1, 4, 4},
    {MyGameType::Private, "Private", 2, 4, 4},
    {MyGameType::teamplay, "teamplay", 1, 4, 4},
};
const MyGameMode kModes[] = {MyGameMode::Classic, MyGameMode::Master, MyGameMode::Quick, MyGameMode::custom};

// One room of the run: its kind, mode and how many people play in it.
struct Plan {
    const Kind* kind;
    MyGameMode mode;
    int humans;
    int32_t bet;
};

struct Tally {
    int matches = 0, failed = 0, desyncs = 0, seats = 0;
    long long events = 0, turns = 0;
    // Every match's turn digests folded in play order: a change that should leave the matches
    // as they were must leave this as it was.
    uint64_t digests = 1469598103934665603ull;
    double wall = 0;   // CPU seconds from the first search to the last result window
};

// One world of services and its devices, kept for the whole run: a room's devices go back
// to the menu after their match and search again, as players do, so a figure per match
// holds the match, not the start of a world and its logins.
class Hall {
public:
    // `perRoom` devices in each of the `slots / 4` rooms it holds at once.
    Hall(int slots, int perRoom, uint64_t seed) : perRoom_(perRoom) {
        online::WorldOptions wo;
        wo.seed = seed;
        wo.logging = std::getenv("LUDO_BENCH_LOG") != nullptr;
        wo.keepTranscripts = false;
        // Frames only at events (timed calls, messages, tween ends): the same matches, faster.
        wo.movingFrame = std::numeric_limits<double>::infinity();
        wo.idleFrame = 5.0;
        wo.dataDir = dataDir_.path;
        w_ = std::make_unique<online::OnlineWorld>(wo);
        for (int i = 0; i < slots; ++i) {
            if (i % 4 >= perRoom) {
                devices_.push_back(nullptr);
                continue;
            }
            auto& d = w_->addDevice("player" + std::to_string(i));
            if (!w_->login(d)) error_ = "a login did not reach the lobby";
            devices_.push_back(&d);
        }
    }
    const std::string& error() const { return error_; }
    online::OnlineWorld& world() { return *w_; }
    online::OnlineDevice& device(size_t i) { return *devices_[i]; }

private:
    // The services' store, on a memory file system where there is one, so that the figure is
    // the game's and the services' work rather than the disk's flushes; removed at the end.
    struct TempDir {
        std::string path;
        TempDir() {
            std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
            path = base + "/ludo-bench-online-" + std::to_string(::getpid());
            std::filesystem::create_directories(path);
        }
        ~TempDir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } dataDir_;
    std::unique_ptr<online::OnlineWorld> w_;
    int perRoom_ = 0;
    std::vector<online::OnlineDevice*> devices_;
    std::string error_;
};

struct Room {
    Plan plan;
    std::vector<online::OnlineDevice*> devices;
    std::vector<int> matchesBefore;
};

GameUIControllerScript* MatchOf(online::OnlineDevice& d) {
    Device::Scope scope(*d.device);
    return GameUIControllerScript::instanceCAllBAck();
}

// Plays one batch of rooms side by side in the hall; adds what it saw to the tallies.
void playBatch(Hall& hall, const std::vector<Plan>& plans, uint64_t batchNo, std::map<std::string, Tally>& tallies,
               std::vector<std::string>& failures) {
    online::OnlineWorld& w = hall.world();
    const double t1 = cpuNow();
    std::vector<Room> rooms;
    for (size_t i = 0; i < plans.size(); ++i) {
        Room r{plans[i], {}, {}};
        for (int h = 0; h < plans[i].humans; ++h) {
            online::OnlineDevice& d = hall.device(i * 4 + size_t(h));
            r.devices.push_back(&d);
            r.matchesBefore.push_back(d.matchesSeen);
            // The bench's players never run dry: a loser is given back what a few matches cost.
            Device::Scope scope(*d.device);
            GameController& gc = GameController::Instance();
            if (gc.myPlayerData.GetCoins() < 20 * plans[i].bet && gc.backendManager)
                gc.backendManager->addCoinsRequest(100 * plans[i].bet);
        }
        rooms.push_back(std::move(r));
    }

    // Searches start together; each room has a bet of its own so rooms of one kind and mode
    // stay apart, and friends of a private room join its creator by code.
    for (size_t i = 0; i < rooms.size(); ++i) {
        Room& r = rooms[i];
        const Plan& p = r.plan;
        const std::array<int32_t, 3> rules = p.mode == MyGameMode::custom ? std::array<int32_t, 3>{1, 0, 1}
                                                                           : std::array<int32_t, 3>{0, 0, 0};
        if (p.kind->type == MyGameType::Private) {
            {
                // The creator's rules; the friends take them from the room.
                Device::Scope scope(*r.devices[0]->device);
                GameController::Instance().mode = p.mode;
                GameController::Instance().customRuleOptions = rules;
            }
            char code[16];
            std::snprintf(code, sizeof code, "%08llu", (unsigned long long)((batchNo * 211 + i) % 100000000));
            w.createPrivate(*r.devices[0], p.bet, code);
            if (!w.runUntil([&] { return w.inRoom(*r.devices[0]); }, 10)) {
                failures.push_back("Private: the creator's room did not come up");
                continue;
            }
            // The friends type the code once the lobby lists the room.
            w.advance(0.5);
            for (size_t k = 1; k < r.devices.size(); ++k) w.joinByCode(*r.devices[k], code);
        } else {
            for (auto* d : r.devices) w.searchRandom(*d, p.kind->type, p.mode, p.bet, rules);
        }
    }
    // A private room starts when its creator presses start with every friend in.
    for (Room& r : rooms) {
        if (r.plan.kind->type != MyGameType::Private) continue;
        online::OnlineDevice& creator = *r.devices[0];
        const size_t want = r.devices.size();
        if (!w.runUntil([&] { return w.inRoom(creator) && creator.device->realtime->room().members.size() == want; },
                        20)) {
            failures.push_back("Private: not every friend reached the room");
            continue;
        }
        w.advance(0.5);  // the friends' records are read and they are shown as seated
        headless::World::tap(*creator.device, "StartPrivateButton");
    }
    auto over = [&](Room& r, size_t k) {
        GameUIControllerScript* ui = MatchOf(*r.devices[k]);
        return r.devices[k]->matchesSeen > r.matchesBefore[k] && ui && ui->FinishWindowActive;
    };
    const bool ended = w.runUntil(
        [&] {
            for (Room& r : rooms)
                for (size_t k = 0; k < r.devices.size(); ++k)
                    if (!over(r, k)) return false;
            return true;
        },
        6 * 3600);

    for (Room& r : rooms) {
        Tally& t = tallies[r.plan.kind->name];
        t.matches++;
        online::DeviceResult first = w.result(*r.devices[0]);
        // A private room seats the friends who came, never bots.
        const int seats = r.plan.kind->type == MyGameType::Private ? int(r.devices.size()) : r.plan.kind->seats;
        bool ok = ended && over(r, 0) && int(first.seatIds.size()) == seats;
        bool desync = first.desync;
        for (size_t k = 1; k < r.devices.size(); ++k) {
            online::DeviceResult o = w.result(*r.devices[k]);
            desync = desync || o.desync;
            ok = ok && over(r, k) && o.seatIds == first.seatIds && o.ranking == first.ranking &&
                 o.prizes == first.prizes && o.turnDigests == first.turnDigests;
        }
        for (size_t k = 0; k < r.devices.size(); ++k) t.events += long(r.devices[k]->roomEvents.size());
        t.turns += long(first.turnDigests.size());
        for (uint64_t d : first.turnDigests) t.digests = (t.digests ^ d) * 1099511628211ull;
        t.seats += int(first.seatIds.size());
        if (desync) t.desyncs++;
        if (!ok || desync) {
            t.failed++;
            failures.push_back(std::string(r.plan.kind->name) + " with " + std::to_string(r.devices.size()) +
                               " humans, batch " + std::to_string(batchNo) + ": " +
                               (!ended ? "did not end" : desync ? "a desync was seen" : "the devices disagree"));
            if (const char* dump = std::getenv("LUDO_BENCH_DUMP"))
                if (std::FILE* f = std::fopen(dump, "w")) {
                    for (auto* d : r.devices)
                        for (auto& l : d->device->engine().logLines()) std::fprintf(f, "%s: %s\n", d->name.c_str(), l.c_str());
                    std::fclose(f);
                }
        }
    }
    // Back to the menu, in the lobby again, ready for the next search.
    for (Room& r : rooms)
        for (auto* d : r.devices) {
            d->roomEvents.clear();
            headless::World::tap(*d->device, "ResultLeaveButton");
        }
    const bool back = w.runUntil(
        [&] {
            for (Room& r : rooms)
                for (auto* d : r.devices) {
                    BackendGameManager* m = w.manager(*d);
                    if (!m || !m->isInLobby || d->device->engine().sceneName() != "MenuScene") return false;
                }
            return true;
        },
        60);
    if (!back) failures.push_back("a device did not get back to the menu after its match");
    const double t2 = cpuNow();
    for (Room& r : rooms) {
        tallies[r.plan.kind->name].wall += (t2 - t1) / double(rooms.size());
        // A private room seats only the friends who came: its figure apart for each count.
        if (r.plan.kind->type == MyGameType::Private) {
            Tally& bySeats = tallies[std::string(r.plan.kind->name) + " " + std::to_string(r.devices.size())];
            bySeats.matches++;
            bySeats.wall += (t2 - t1) / double(rooms.size());
        }
    }
}


// The rooms over UDP and HTTP against a ludo-server: all at once, on the wall clock at
// `speed` times the game's pace, since a real server keeps real time.
int runOverUdp(const std::vector<Plan>& plans, uint64_t seed, double speed) {
    std::string dir = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string()) +
                      "/ludo-bench-online-udp-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    RemovedAtExit cleanup{dir};
    ServerChild server;
    ServerChild::Options so;
    so.dataDir = dir + "/server";
    so.logFile = dir + "/server.log";
    // The bench's players all come from one address and make their accounts at once: the
    // server is bounded only by the machine.
    so.extra = {"--accounts-per-address-per-hour", "0", "--realtime-connections-per-address", "0",
                "--chat-connections-per-address", "0"};
    if (!server.start(so)) return 1;
    online::WorldOptions wo;
    wo.seed = seed;
    wo.keepTranscripts = false;
    wo.logging = std::getenv("LUDO_BENCH_LOG") != nullptr;
    platform::net::ServerEndpoints ends;
    ends.backendPort = server.backendPort;
    ends.realtimePort = server.realtimePort;
    ends.chatPort = server.chatPort;
    wo.connect = [ends](Device& d) {
        d.ownedRealtime = platform::net::MakeRealtimeClient(ends);
        d.ownedBackend = platform::net::MakeBackendClient(ends);
        d.ownedChat = platform::net::MakeChatClient(ends);
    };
    online::OnlineWorld w(wo);
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    auto run = [&](const std::function<bool()>& done, double limit) {
        const auto end = clock::now() + std::chrono::duration<double>(limit);
        while (!done()) {
            if (clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            auto now = clock::now();
            // Matchmaking keeps the game's own pace, so that the players of a room find it
            // before its five seconds for bots run out; the match is then sped up.
            for (size_t i = 0; i < w.size(); ++i)
                w.device(i).device->engine().setTimeScale(w.device(i).matchesSeen > 0 ? float(speed) : 1.0f);
            w.world().frame(std::chrono::duration<double>(now - last).count());
            last = now;
        }
        return true;
    };
    std::vector<Room> rooms;
    int n = 0;
    for (const Plan& p : plans) {
        Room r{p, {}, {}};
        for (int h = 0; h < p.humans; ++h) {
            auto& d = w.addDevice("udp" + std::to_string(n++));
            online::LoginStraight(*d.device, "bench-" + std::to_string(seed) + "-" + std::to_string(n));
            r.devices.push_back(&d);
            r.matchesBefore.push_back(0);
        }
        rooms.push_back(std::move(r));
    }
    const bool in = run(
        [&] {
            for (Room& r : rooms)
                for (auto* d : r.devices) {
                    BackendGameManager* m = w.manager(*d);
                    if (!m || !m->isInLobby || d->device->engine().sceneName() != "MenuScene") return false;
                }
            return true;
        },
        60);
    if (!in) {
        std::fprintf(stderr, "ludo-bench online --udp: not every player reached the lobby within 60 s\n");
        return 1;
    }
    // What the server costs with every player connected and nobody playing, so that the figure
    // per match is told apart from the services' own ticking.
    const double idle0 = server.cpuSeconds();
    run([] { return false; }, 3);
    const double idlePerSecond = (server.cpuSeconds() - idle0) / 3;
    const double cpu0 = server.cpuSeconds();
    const auto wall0 = clock::now();
    // The first player of each room searches (or creates its private room); the others follow
    // once that room exists, so that they meet instead of each making a room of his own.
    for (size_t i = 0; i < rooms.size(); ++i) {
        const Plan& p = rooms[i].plan;
        const std::array<int32_t, 3> rules = p.mode == MyGameMode::custom ? std::array<int32_t, 3>{1, 0, 1}
                                                                           : std::array<int32_t, 3>{0, 0, 0};
        {
            Device::Scope scope(*rooms[i].devices[0]->device);
            GameController::Instance().mode = p.mode;
            GameController::Instance().customRuleOptions = rules;
        }
        char code[16];
        std::snprintf(code, sizeof code, "%08llu", (unsigned long long)((seed * 7919 + i) % 100000000));
        if (p.kind->type == MyGameType::Private)
            w.createPrivate(*rooms[i].devices[0], int32_t(500 + i), code);
        else
            w.searchRandom(*rooms[i].devices[0], p.kind->type, p.mode, int32_t(500 + i), rules);
    }
    run([&] {
        for (Room& r : rooms)
            if (!w.inRoom(*r.devices[0])) return false;
        return true;
    }, 30);
    run([] { return false; }, 0.5);  // the lobby lists the private rooms
    for (size_t i = 0; i < rooms.size(); ++i) {
        Room& r = rooms[i];
        const Plan& p = r.plan;
        char code[16];
        std::snprintf(code, sizeof code, "%08llu", (unsigned long long)((seed * 7919 + i) % 100000000));
        for (size_t k = 1; k < r.devices.size(); ++k) {
            if (p.kind->type == MyGameType::Private)
                w.joinByCode(*r.devices[k], code);
            else
                w.searchRandom(*r.devices[k], p.kind->type, p.mode, int32_t(500 + i),
                               p.mode == MyGameMode::custom ? std::array<int32_t, 3>{1, 0, 1}
                                                            : std::array<int32_t, 3>{0, 0, 0});
        }
    }
    std::vector<bool> started(rooms.size(), false);
    auto over = [&](Room& r, size_t k) {
        GameUIControllerScript* ui = MatchOf(*r.devices[k]);
        return r.devices[k]->matchesSeen > 0 && ui && ui->FinishWindowActive;
    };
    const bool ended = run(
        [&] {
            bool all = true;
            for (size_t i = 0; i < rooms.size(); ++i) {
                Room& r = rooms[i];
                // A private room starts once every friend is in it.
                if (r.plan.kind->type == MyGameType::Private && !started[i] && w.inRoom(*r.devices[0]) &&
                    r.devices[0]->device->realtime->room().members.size() == r.devices.size()) {
                    started[i] = true;
                    headless::World::tap(*r.devices[0]->device, "StartPrivateButton");
                }
                for (size_t k = 0; k < r.devices.size(); ++k) all = all && over(r, k);
            }
            return all;
        },
        1800);
    const double wall = std::chrono::duration<double>(clock::now() - wall0).count();
    const double serverCpu = server.cpuSeconds() - cpu0;

    int failed = 0, desyncs = 0;
    long events = 0;
    for (Room& r : rooms) {
        online::DeviceResult first = w.result(*r.devices[0]);
        bool ok = over(r, 0);
        bool desync = first.desync;
        for (size_t k = 1; k < r.devices.size(); ++k) {
            online::DeviceResult o = w.result(*r.devices[k]);
            desync = desync || o.desync;
            ok = ok && over(r, k) && o.seatIds == first.seatIds && o.ranking == first.ranking &&
                 o.prizes == first.prizes && o.turnDigests == first.turnDigests;
        }
        for (auto* d : r.devices) events += long(d->roomEvents.size());
        if (desync) desyncs++;
        if (!ok || desync) {
            failed++;
            std::printf("FAILED: %s with %zu humans over UDP: %s\n", r.plan.kind->name, r.devices.size(),
                        !ended ? "did not end" : desync ? "a desync was seen" : "the devices disagree");
            for (auto* d : r.devices) {
                online::DeviceResult o = w.result(*d);
                std::string ids;
                for (auto& id : o.seatIds) ids += id + " ";
                std::printf("  %s: ended %d, seats %s, %zu turns, digest %016llx\n", d->name.c_str(), int(o.ended),
                            ids.c_str(), o.turnDigests.size(), (unsigned long long)o.digest);
            }
        }
    }
    std::printf("online matches over UDP and HTTP against a ludo-server on 127.0.0.1, %zu rooms at once, the game "
                "at %.0f times its pace\n",
                rooms.size(), speed);
    std::printf("allocator of this process: %s\n", allocatorInUse());
    std::printf("matches %zu, failed %d, desyncs %d, room events per match %.1f, %.1f s of wall time\n", rooms.size(),
                failed, desyncs, double(events) / double(rooms.size()), wall);
    std::printf("server CPU (backend, realtime and chat, every thread): %.3f s in all, %.1f ms per match; with\n"
                "everyone connected and nobody playing it uses %.1f %% of a core, %.1f ms per match of this run's\n"
                "length, so the matches themselves cost about %.1f ms each\n",
                serverCpu, 1000 * serverCpu / double(rooms.size()), 100 * idlePerSecond,
                1000 * idlePerSecond * wall / double(rooms.size()),
                1000 * std::max(0.0, serverCpu - idlePerSecond * wall) / double(rooms.size()));
    std::printf("bound: the game's pace (turn clocks, bot delays, walks) at --speed times, not the server\n");
    return failed || desyncs || !ended ? 1 : 0;
}

}  // namespace

int runOnline(const Args& args) {
    int rooms = -1, batch = 1;
    uint64_t seed = 1;
    std::string only;
    bool udp = false;
    double speed = 20;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&]() -> const char* { return i + 1 < args.size() ? args[++i].c_str() : nullptr; };
        if (a == "--help" || a == "-h") {
            std::puts(kUsage);
            return 0;
        }
        const char* v = nullptr;
        if (a == "--rooms" && (v = next())) rooms = std::atoi(v);
        else if (a == "--batch" && (v = next())) batch = std::atoi(v);
        else if (a == "--seed" && (v = next())) seed = std::strtoull(v, nullptr, 10);
        else if (a == "--only" && (v = next())) only = v;
        else if (a == "--udp") udp = true;
        else if (a == "--speed" && (v = next())) speed = std::atof(v);
        else {
            std::fprintf(stderr, "ludo-bench online: unknown or incomplete option '%s'\n%s\n", a.c_str(), kUsage);
            return 2;
        }
    }
    if (rooms < 0) rooms = udp ? 40 : 1000;
    if (rooms < 1 || batch < 1 || batch > 200 || !(speed >= 1 && speed <= 200)) {
        std::fprintf(stderr, "ludo-bench online: --rooms must be at least 1, --batch 1 to 200 and --speed 1 to 200\n");
        return 2;
    }
    std::vector<const Kind*> kinds;
    for (const Kind& k : kKinds)
        if (only.empty() || only == k.name) kinds.push_back(&k);
    if (kinds.empty()) {
        std::fprintf(stderr, "ludo-bench online: --only takes TwoPlayer, FourPlayer, Private or teamplay\n");
        return 2;
    }

    std::vector<Plan> plans;
    for (int i = 0; i < rooms; ++i) {
        const Kind* k = kinds[size_t(i) % kinds.size()];
        const int span = k->maxHumans - k->minHumans + 1;
        const int humans = k->minHumans + (i / int(kinds.size())) % span;
        const MyGameMode mode = kModes[size_t(i / int(kinds.size() * size_t(span))) % 4];
        plans.push_back({k, mode, humans, 0});
    }
    if (udp) return runOverUdp(plans, seed, speed);
    std::map<std::string, Tally> tallies;
    std::vector<std::string> failures;
    const double s0 = cpuNow();
    double setup = 0;
    int halls = 0;
    // One hall of players for each number of humans a room has, so that nobody idles in a
    // world where others play: a world's frames are the union of its devices' frames.
    struct Seated {
        std::unique_ptr<Hall> hall;
    };
    std::map<int, Seated> hallsByHumans;
    for (int start = 0; start < rooms; start += batch) {
        std::vector<Plan> part(plans.begin() + start, plans.begin() + std::min(rooms, start + batch));
        int humans = 0;
        for (const Plan& p : part) humans = std::max(humans, p.humans);
        Seated& seated = hallsByHumans[humans];
        // A login's session lasts a day of the services' clock: the players of the run are
        // renewed well before their sessions end.
        if (!seated.hall || seated.hall->world().time() > 12 * 3600) {
            const double h0 = cpuNow();
            seated.hall.reset();
            seated.hall = std::make_unique<Hall>(int(part.size()) * 4, humans, seed + uint64_t(halls++));
            setup += cpuNow() - h0;
            if (!seated.hall->error().empty()) {
                std::fprintf(stderr, "ludo-bench online: %s\n", seated.hall->error().c_str());
                return 1;
            }
        }
        Hall& hall = *seated.hall;
        for (size_t j = 0; j < part.size(); ++j) part[j].bet = int32_t(500 + j);
        playBatch(hall, part, uint64_t(start / batch), tallies, failures);
        if (std::getenv("LUDO_BENCH_LOG"))
            std::fprintf(stderr, "  room %d: %s, %d humans, %.3f CPU-s so far, virtual %.0f s\n", start,
                         part[0].kind->name, part[0].humans, cpuNow() - s0, hall.world().time());
        if ((start / batch) % 10 == 9)
            std::fprintf(stderr, "  %d of %d rooms played\n", std::min(rooms, start + batch), rooms);
    }

    std::printf("online matches through the realtime service, in-process, virtual clock, one core, %d rooms, "
                "%d at a time\n",
                rooms, batch);
    std::printf("%d worlds of services and their logged-in players took %.3f CPU-s to set up (not in the figures)\n",
                halls, setup);
    std::printf("allocator: %s\n", allocatorInUse());
    std::printf("%-11s %8s %14s %13s %10s %8s %8s\n", "kind", "matches", "matches/cpu-s", "events/match", "turns",
                "desyncs", "failed");
    int failed = 0, desyncs = 0, total = 0;
    double fourSeatWall = 0;
    int fourSeat = 0;
    for (const Kind* k : kinds) {
        const Tally& t = tallies[k->name];
        if (!t.matches) continue;
        std::printf("%-11s %8d %14.1f %13.1f %10.1f %8d %8d\n", k->name, t.matches, t.matches / t.wall,
                    double(t.events) / t.matches, double(t.turns) / t.matches, t.desyncs, t.failed);
        failed += t.failed;
        desyncs += t.desyncs;
        total += t.matches;
        if (k->type != MyGameType::TwoPlayer && k->type != MyGameType::Private) {
            fourSeatWall += t.wall;
            fourSeat += t.matches;
        }
    }
    if (tallies["Private"].matches) {
        std::printf("Private by seats:");
        for (int seats = 2; seats <= 4; ++seats) {
            const Tally& t = tallies["Private " + std::to_string(seats)];
            if (t.matches) std::printf("  %d seats %d matches %.1f/cpu-s", seats, t.matches, t.matches / t.wall);
        }
        std::printf("\n");
    }
    std::printf("turn digests of every match, folded:");
    for (const Kind* k : kinds)
        if (tallies[k->name].matches) std::printf(" %s %016llx", k->name, (unsigned long long)tallies[k->name].digests);
    std::printf("\n");
    if (fourSeat) std::printf("four-seat matches (FourPlayer and teamplay): %.1f per CPU-second\n", fourSeat / fourSeatWall);
    // Private rooms of four friends are four-seat matches too, each with four whole scenes:
    // the same figure with them in, so the headline does not leave the dearest rooms out.
    const Tally& fourFriends = tallies["Private 4"];
    if (fourSeat && fourFriends.matches)
        std::printf("every four-seat room (FourPlayer, teamplay and private rooms of four): %.1f per CPU-second\n",
                    (fourSeat + fourFriends.matches) / (fourSeatWall + fourFriends.wall));
    std::printf("desyncs: %d over %d matches\n", desyncs, total);
    std::printf("bound: one thread carries every device, the services and the clock; each device runs the whole\n"
                "match scene (scripts, tweens on the virtual clock) and plays every bot itself, so a room costs\n"
                "about its human count times a headless scene match, plus the service's relaying\n");
    for (size_t i = 0; i < failures.size() && i < 20; ++i) std::printf("FAILED: %s\n", failures[i].c_str());
    return failed || desyncs ? 1 : 0;
}

}  // namespace ludo::bench
