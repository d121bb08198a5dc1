// The realtime service of a real ludo-server under attack, with victims
// measuring what they get meanwhile:
//   forged  connects forged as from spoofed addresses at a steady rate, while
//           honest players keep connecting (time to the master server);
//   hog     one token opening connection after connection (how many it gets),
//           and another player connecting after it;
//   lobby   lobby listeners while rooms are made and dropped as fast as the
//           request limit allows, with rooms in play raising events (p99);
//   relay   the relay bench at 2,000, 4,000 and 8,000 rooms against the
//           service's own bounds (admitted rooms lose nothing; the rest are refused).
//
//   ludo-bench attack --udp [--only forged|hog|lobby|relay] [--seconds S] [--rate N]
//                          [--hog N] [--listeners N] [--creations N] [--rooms N]
// Exits 1 when a victim lost anything or could not play.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench.hpp"
#include "server_child.hpp"
#include "ludo_bench/udp_attackers.hpp"
#include "platform/net/net_realtime_client.hpp"
#include "services/host/data_files.hpp"
#include "services/protocol/auth_token.hpp"
#include "services/protocol/defaults.hpp"

namespace ludo::bench {
namespace {

using Clock = std::chrono::steady_clock;
// Both ends of every latency figure come from this steady clock in one process, so a wall-clock
// adjustment cannot bend a measurement.
int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }
double nowS() { return static_cast<double>(nowNs()) / 1e9; }

const char* kUsage =
    "usage: ludo-bench attack --udp [--only forged|hog|lobby|relay] [--seconds S] [--rate N] [--hog N]\n"
    "                              [--listeners N] [--creations N] [--rooms N]\n"
    "  --only A       one attack (default all four)\n"
    "  --seconds S    how long the forged connects last, and the relay runs (default 10)\n"
    "  --rate N       forged connects per second (default 1000)\n"
    "  --hog N        connections one token tries to open (default 5000)\n"
    "  --listeners N  lobby listeners (default 300)\n"
    "  --creations N  rooms made and dropped meanwhile (default 2500)\n"
    "  --rooms N      rooms of four in play meanwhile (default 50)\n";

struct Options {
    std::string only;
    double seconds = 10, rate = 1000;
    int hog = 5000, listeners = 300, creations = 2500, rooms = 50;
};

// ---- a ludo-server of its own ----

class Server {
public:
    // Returns true only when the child runs, has a realtime port and its key could be read. The
    // process id in the path keeps two benches run side by side apart, and anything left at that
    // path is cleared first. On a false return signer_ is still null, while the destructor still
    // stops the child and removes the directory.
    bool start(const std::vector<std::string>& extra) {
        dir_ = std::filesystem::temp_directory_path() / ("ludo-attack-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ServerChild::Options o;
        o.dataDir = (dir_ / "data").string();
        o.extra = extra;
        o.logFile = (dir_ / "server.log").string();
        if (!child_.start(o) || !child_.realtimePort) return false;
        std::string why;
        // The key comes from the data directory handed to the child, so that the tokens signed
        // here rest on the key file kept there.
        std::string secret = host::loadOrCreateSecretFile((dir_ / "data" / "secret.key").string(), &why);
        if (secret.empty()) return false;
        signer_ = std::make_unique<protocol::TokenSigner>(secret);
        return true;
    }
    ~Server() { stop(); }
    // The child stops before its directory goes, since its data and log are in there. Clearing
    // dir_ makes a second call, such as the destructor's, remove nothing.
    void stop() {
        child_.stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        dir_.clear();
    }
    uint16_t port() const { return child_.realtimePort; }
    // Needs a successful start(), because signer_ is dereferenced unchecked. The app id must be
    // the one Bot::connect puts into its settings.
    std::string token(const std::string& user) const {
        return signer_->issue(user, protocol::kDefaultRealtimeAppId, 3600, protocol::unixNow());
    }
    long residentKb() const { return long(child_.statusBytes("VmRSS:") / 1024); }

private:
    ServerChild child_;
    std::filesystem::path dir_;
    std::unique_ptr<protocol::TokenSigner> signer_;
};

// ---- players: the game's own client ----

struct Bot : platform::RealtimeListener {
    std::unique_ptr<platform::net::NetRealtimeClient> client;
    std::string name;
    // Apart from joined, these flags are never cleared: a bot that reached the master server and
    // was then dropped has both master and down set. Whoever counts live connections must test
    // both.
    bool master = false, down = false, joined = false, createFailed = false;
    std::string cause;
    // members starts at 1 for the bot itself and grows with each onMemberEntered.
    int members = 1, lists = 0;
    double connectAt = 0, masterAt = 0;
    // Null means this bot measures nothing. In lobby() all players share one vector without a
    // lock, so onEvent has to run on the thread that pumps, and the vector must outlive the bots.
    std::vector<int64_t>* latencies = nullptr;  // of events heard, when measuring

    Bot(uint16_t port, std::string user) : client(std::make_unique<platform::net::NetRealtimeClient>("127.0.0.1", port)), name(std::move(user)) {
        // The client is given a raw pointer to this bot, so a Bot must stay at its address. That
        // is why Bots holds unique_ptrs: the vector may grow without moving the bots themselves.
        client->addListener(this);
    }
    void connect(const std::string& token) {
        platform::RealtimeSettings s;
        s.appId = protocol::kDefaultRealtimeAppId;
        s.username = name;
        s.token = token;
        // Taken before the call, so the time to the master server includes everything the connect
        // itself does.
        connectAt = nowS();
        client->connect(s);
    }
    void onConnectedToMaster() override {
        // Only the first arrival is timed; a later return to the master server, as after leaving a
        // room, leaves masterAt alone.
        if (!master) masterAt = nowS();
        master = true;
    }
    void onDisconnected(const std::string& why) override {
        down = true;
        cause = why;
    }
    void onRoomListUpdate(const std::vector<platform::RoomInfo>&) override { ++lists; }
    void onJoinedRoom() override { joined = true; }
    void onLeftRoom() override { joined = false; }
    void onCreateRoomFailed(int, const std::string& m) override {
        createFailed = true;
        cause = m;
    }
    void onMemberEntered(const platform::Member&) override { ++members; }
    // Counts only string events of exactly 8 bytes, the stamp that lobby() sends as raw memory.
    // memcpy avoids an unaligned read, and byte order does not matter because the same process
    // wrote it. A stamp of 1,000,000 ns heard at 3,500,000 ns is stored as 2,500,000, that is 2.5
    // ms.
    void onEvent(uint8_t, const platform::EventContent& content, int) override {
        const auto* body = std::get_if<std::string>(&content);
        if (!latencies || !body || body->size() != 8) return;
        int64_t t;
        std::memcpy(&t, body->data(), 8);
        latencies->push_back(nowNs() - t);
    }
};

using Bots = std::vector<std::unique_ptr<Bot>>;

void pump(Bots& bots) {
    for (auto& b : bots) b->client->service();
}
template <class Done>
bool pumpUntil(std::vector<Bots*> groups, Done done, double limit) {
    // Services every group in turn until done() holds or limit seconds have passed. Passing a done
    // that returns false makes it a plain wait that keeps the connections serviced, which the
    // callers use for pauses. Bots left out of groups are not serviced meanwhile.
    const double end = nowS() + limit;
    while (nowS() < end) {
        for (Bots* g : groups) pump(*g);
        if (done()) return true;
        // Spares the processor between rounds, at the price of up to about 0.2 ms or more added to
        // anything timed through this loop.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Asked once more, so that a condition met in the last round, or a limit of zero, still gets a
    // true answer.
    return done();
}
// True once every bot is settled, refused ones included; otherwise one refused connect would hold
// a wait to its full limit. Callers that need real admissions must look at master and down
// themselves.
bool allMaster(const Bots& bots) {
    return std::all_of(bots.begin(), bots.end(), [](const auto& b) { return b->master || b->down; });
}

// Takes a copy because nth_element reorders it. The index is clamped to the last element: with 200
// values q = 0.5 picks index 100, and q = 1.0 gives 200, cut to 199, the maximum. An empty set
// yields 0.
double percentileMs(std::vector<int64_t> v, double q) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return static_cast<double>(v[k]) / 1e6;
}

void machineLine() {
    std::ifstream loadavg("/proc/loadavg");
    std::string l1, l5;
    loadavg >> l1 >> l5;
    std::printf("  machine: %u cores, load average %s (1 min) %s (5 min)\n", std::thread::hardware_concurrency(),
                l1.c_str(), l5.c_str());
}

// ---- the attacks ----

bool forged(const Options& o) {
    std::printf("forged connects: %.0f/s for %.0f s from spoofed-looking addresses, an honest player connecting every 0.5 s\n",
                o.rate, o.seconds);
    Server server;
    if (!server.start({})) return std::printf("  the server did not start\n"), false;
    Bots honest;
    std::vector<double> times;
    int failed = 0;
    // Declared after the server, so it is destroyed before the server it sends to, on any way out.
    ForgedConnectFlood flood(server.port(), o.rate);
    const double end = nowS() + o.seconds;
    int n = 0;
    while (nowS() < end) {
        // The bot's name and the token's user must agree, so n is advanced only in the next
        // statement, after both bot and token are named from it.
        honest.push_back(std::make_unique<Bot>(server.port(), "honest-" + std::to_string(n)));
        honest.back()->connect(server.token("honest-" + std::to_string(n++)));
        Bot& b = *honest.back();
        // Ends on success, refusal or after 10 s; a bot with neither flag by then counts as
        // failed. All earlier honest players are serviced too, so they stay connected as the crowd
        // grows.
        pumpUntil({&honest}, [&] { return b.master || b.down; }, 10);
        if (b.master) times.push_back(b.masterAt - b.connectAt);
        else ++failed;
        // Waits out the rest of the half second counted from the connect: after a 0.03 s connect
        // about 0.47 s, after a 0.7 s connect nothing. Slow connects therefore mean fewer players,
        // not overlapping ones.
        pumpUntil({&honest}, [] { return false; }, std::max(0.0, 0.5 - (nowS() - b.connectAt)));
    }
    // Stopped before sent() is read, so the printed total no longer moves.
    flood.stop();
    std::sort(times.begin(), times.end());
    std::printf("  forged connects sent %llu; honest players connected %zu of %d", static_cast<unsigned long long>(flood.sent()),
                times.size(), n);
    if (!times.empty())
        std::printf(", time to the master server p50 %.1f ms, max %.1f ms (target: within 2 s)", times[times.size() / 2] * 1e3,
                    times.back() * 1e3);
    std::printf("\n  server resident memory %ld KB\n", server.residentKb());
    machineLine();
    // times is sorted, so back() is the slowest connect. The empty test must come before it, and
    // also makes a run in which nobody connected count as failed.
    return failed == 0 && !times.empty() && times.back() < 2;
}

bool hog(const Options& o) {
    std::printf("one token opening %d connections\n", o.hog);
    Server server;
    if (!server.start({"--realtime-connections-per-address", "0"})) return std::printf("  the server did not start\n"), false;
    const std::string token = server.token("hog");
    Bots crowd;
    std::map<std::string, int> causes;
    // In waves, as fast as the client side manages.
    for (int i = 0; i < o.hog; i += 100) {
        // The last wave is cut to what remains: 250 connections go out as 100, 100 and 50.
        for (int k = i; k < std::min(o.hog, i + 100); ++k) {
            crowd.push_back(std::make_unique<Bot>(server.port(), "hog"));
            crowd.back()->connect(token);
        }
        // Services the whole crowd, not just the new wave, so connections admitted earlier stay
        // alive and keep their places. A single connection without any answer makes this and every
        // later wave last the full 10 s.
        pumpUntil({&crowd}, [&] { return allMaster(crowd); }, 10);
    }
    int admitted = 0;
    for (auto& b : crowd) {
        // Counted only after the last wave, because a connection admitted early may have been
        // dropped since. Those not admitted are grouped by the reason given, or as "no answer"
        // when neither flag was set.
        if (b->master && !b->down) ++admitted;
        else ++causes[b->down ? b->cause : "no answer"];
    }
    Bots victim;
    victim.push_back(std::make_unique<Bot>(server.port(), "victim"));
    victim.back()->connect(server.token("victim"));
    // The crowd is still serviced, so the victim connects while the hog's admitted connections are
    // held open.
    pumpUntil({&victim, &crowd}, [&] { return victim.back()->master || victim.back()->down; }, 10);
    const Bot& v = *victim.back();
    std::printf("  admitted %d of %d (the bound is 4 devices per account)\n", admitted, o.hog);
    for (const auto& [cause, count] : causes) std::printf("  refused %d: \"%s\"\n", count, cause.c_str());
    std::printf("  another player: %s in %.1f ms\n", v.master ? "connected" : ("not connected: " + v.cause).c_str(),
                (v.masterAt - v.connectAt) * 1e3);
    machineLine();
    return admitted <= 4 && v.master;
}

bool lobby(const Options& o) {
    std::printf("%d lobby listeners, %d rooms made and dropped, %d rooms of 4 in play at 10 events/s each\n", o.listeners,
                o.creations, o.rooms);
    Server server;
    if (!server.start({"--realtime-connections-per-address", "0"})) return std::printf("  the server did not start\n"), false;
    // Declared before the bots, which keep pointers to it, so it is destroyed after them.
    std::vector<int64_t> latencies;
    Bots listeners, players, churners;
    for (int i = 0; i < o.listeners; ++i) {
        listeners.push_back(std::make_unique<Bot>(server.port(), "listener-" + std::to_string(i)));
        listeners.back()->connect(server.token(listeners.back()->name));
    }
    // Room r owns players 4r to 4r + 3, and player 4r creates it. The indexing below relies on
    // this order.
    for (int i = 0; i < o.rooms * 4; ++i) {
        players.push_back(std::make_unique<Bot>(server.port(), "player-" + std::to_string(i)));
        players.back()->connect(server.token(players.back()->name));
        players.back()->latencies = &latencies;
    }
    // Each churner makes and drops rooms at its request limit (two requests a room).
    const int churnerCount = std::max(1, o.creations / 25);
    // With the default 2500 creations there are 100 churners. Each sends at most one request per
    // 0.11 s, so a room costs about 0.22 s and the whole churn takes some 5.5 s at best.
    for (int i = 0; i < churnerCount; ++i) {
        churners.push_back(std::make_unique<Bot>(server.port(), "churner-" + std::to_string(i)));
        churners.back()->connect(server.token(churners.back()->name));
    }
    if (!pumpUntil({&listeners, &players, &churners},
                   [&] { return allMaster(listeners) && allMaster(players) && allMaster(churners); }, 30))
        return std::printf("  set-up timed out\n"), false;
    for (auto& l : listeners) l->client->joinLobby();
    pumpUntil({&listeners}, [&] {
        return std::all_of(listeners.begin(), listeners.end(), [](const auto& b) { return b->client->isInLobby(); });
    }, 10);
    for (int r = 0; r < o.rooms; ++r) players[static_cast<size_t>(r * 4)]->client->createRoom("play-" + std::to_string(r), {});
    // The others join by room name, so every creator must be in its room before the joins go out.
    pumpUntil({&players}, [&] {
        for (int r = 0; r < o.rooms; ++r)
            if (!players[static_cast<size_t>(r * 4)]->joined) return false;
        return true;
    }, 10);
    for (int r = 0; r < o.rooms; ++r)
        for (int s = 1; s < 4; ++s) players[static_cast<size_t>(r * 4 + s)]->client->joinRoom("play-" + std::to_string(r));
    pumpUntil({&players}, [&] {
        return std::all_of(players.begin(), players.end(), [](const auto& b) { return b->joined && b->members == 4; });
    }, 10);
    for (auto& l : listeners) l->lists = 0;

    int created = 0;
    uint64_t raised = 0;
    std::vector<double> nextRaise(players.size());
    std::vector<double> nextChurn(churners.size(), 0);
    // The rooms in play alone first, for a yardstick of what this client side adds; then with the churn.
    auto phase = [&](bool churn, double seconds) {
        // With churn the phase runs until enough rooms are created, capped at 120 s, and seconds
        // is ignored; without churn it runs for seconds.
        const double start = nowS();
        // Spreads the first raises over a tenth of a second, so the players do not all send in one
        // burst: player 48 starts about 49 ms in.
        for (size_t i = 0; i < players.size(); ++i) nextRaise[i] = start + 0.1 * static_cast<double>(i % 97) / 97.0;
        while (churn ? created < o.creations && nowS() - start < 120 : nowS() - start < seconds) {
            const double t = nowS();
            for (size_t i = 0; i < players.size(); ++i) {
                if (t < nextRaise[i] || !players[i]->joined) continue;
                // Counts from the due time, not from now, so small delays do not lower the rate:
                // due at 5.0 and sent at 5.02, the next is due at 5.1. After a long stall the
                // backlog is bounded: due at 5.0 but reached at 6.0, the next is due at 5.9,
                // instead of ten events being caught up at once.
                nextRaise[i] = std::max(nextRaise[i] + 0.1, t - 0.1);
                int64_t stamp = nowNs();
                players[i]->client->raiseEvent(1, std::string(reinterpret_cast<const char*>(&stamp), 8), true);
                ++raised;
            }
            // created is tested again for every churner, so one pass cannot go beyond the number
            // asked for.
            for (size_t i = 0; churn && i < churners.size() && created < o.creations; ++i) {
                Bot& c = *churners[i];
                if (t < nextChurn[i] || c.down) continue;
                nextChurn[i] = t + 0.11;  // within 20 requests a second
                // One request per turn: leave when in a room, otherwise create. A churner still
                // between the two, not connected or not yet out of its room, just loses the turn.
                if (c.joined) {
                    c.client->leaveRoom();
                } else if (c.client->isConnected() && !c.client->inRoom()) {
                    platform::RoomOptions ro;
                    ro.maxMembers = 4;
                    ro.lobbyKeys = {"m"};
                    ro.properties = {{"m", std::string("Classic2")}};
                    if (c.client->createRoom("", ro)) ++created;
                }
            }
            // No sleep in this loop, so the time one pass takes is what the client side adds to
            // the latencies; the phase without churn shows how much that is.
            pump(players);
            pump(churners);
            pump(listeners);
        }
        // Lets events still on their way arrive before they are counted. This half second is part
        // of the returned time.
        pumpUntil({&players, &listeners, &churners}, [] { return false; }, 0.5);
        return nowS() - start;
    };
    phase(false, 3);
    std::vector<int64_t> quiet;
    // The players hold the address of latencies, so the results are swapped out and the emptied
    // vector goes on collecting for the second phase.
    quiet.swap(latencies);
    const uint64_t quietRaised = raised;
    raised = 0;
    // Restarted here so that only updates caused by the churn are averaged.
    for (auto& l : listeners) l->lists = 0;
    const double churnPhase = phase(true, 0);
    std::printf("  rooms in play without churn: latency p50 / p99 %.3f / %.3f ms (%zu of %llu events heard)\n",
                percentileMs(quiet, 0.5), percentileMs(quiet, 0.99), quiet.size(),
                static_cast<unsigned long long>(quietRaised * 3));
    const double churnSeconds = churnPhase;
    // Each event is due at the three other members of the room, not at the one who raised it.
    const uint64_t expected = raised * 3;
    int down = 0, listenersDown = 0;
    for (auto& p : players) down += p->down;
    for (auto& l : listeners) listenersDown += l->down;
    long lists = 0;
    for (auto& l : listeners) lists += l->lists;
    std::printf("  %d rooms made and dropped in %.1f s; listeners heard %.1f room list updates each\n", created, churnSeconds,
                static_cast<double>(lists) / std::max(1, o.listeners));
    std::printf("  rooms in play: %llu events expected, %zu heard; latency p50 / p99 / max %.3f / %.3f / %.3f ms (target p99 < 5 ms)\n",
                static_cast<unsigned long long>(expected), latencies.size(), percentileMs(latencies, 0.5),
                percentileMs(latencies, 0.99), percentileMs(latencies, 1.0));
    std::printf("  disconnected: %d of %zu players, %d of %d listeners\n", down, players.size(), listenersDown, o.listeners);
    machineLine();
    // Exact equality, so an event heard twice fails the run just as a lost one does, in the quiet
    // phase as well. The latency target is only printed and does not decide the result.
    return down == 0 && listenersDown == 0 && latencies.size() == expected && quiet.size() == quietRaised * 3;
}

bool relay(const Options& o) {
    bool ok = true;
    for (int rooms : {2000, 4000, 8000}) {
        std::printf("relay at %d rooms x 4 x 10 events/s against the service's own bounds\n", rooms);
        // Text still buffered at the fork would be copied into the child and could be printed
        // twice.
        std::fflush(stdout);
        // A child of its own, so that this process forks nothing while it has threads.
        pid_t pid = fork();
        if (pid == 0) {
            // The bench's result becomes the exit status read below. _exit ends the child without
            // running the exit handlers and static destructors inherited from this process.
            _exit(runRelay({"--rooms", std::to_string(rooms), "--seconds", std::to_string(o.seconds)}));
        }
        int st = 0;
        waitpid(pid, &st, 0);
        // A child killed by a signal has no exit status of its own and counts as failed.
        const bool clean = WIFEXITED(st) && WEXITSTATUS(st) == 0;
        std::printf("  %s\n", clean ? "nothing of an admitted room lost or reordered" : "FAILED: see above");
        // A failure does not stop the loop, so the larger sizes are still measured.
        ok &= clean;
    }
    return ok;
}

}  // namespace

int runAttackUdp(const Args& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        // Takes the following argument by moving i on. A missing one gives -1, which the check
        // after the branches rejects; text that is no number gives 0 from atof and is accepted.
        auto number = [&]() -> double {
            if (i + 1 >= args.size()) return -1;
            return std::atof(args[++i].c_str());
        };
        // Bound before number() moves i, so the error message below still names the option and not
        // its value.
        const std::string& a = args[i];
        double v = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--only" && i + 1 < args.size()) {
            // Without a value --only does not match this branch and ends up reported as an unknown
            // option.
            o.only = args[++i];
        } else if (a == "--seconds") {
            // The cap at 120 leaves -1 as it is, so a missing value is still caught.
            v = o.seconds = std::min(120.0, number());
        } else if (a == "--rate") {
            v = o.rate = number();
        } else if (a == "--hog") {
            v = o.hog = static_cast<int>(number());
        } else if (a == "--listeners") {
            v = o.listeners = static_cast<int>(number());
        } else if (a == "--creations") {
            v = o.creations = static_cast<int>(number());
        } else if (a == "--rooms") {
            v = o.rooms = static_cast<int>(number());
        } else {
            std::fprintf(stderr, "ludo-bench attack --udp: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
        if (v < 0) {
            std::fprintf(stderr, "ludo-bench attack --udp: %s needs a non-negative number\n", a.c_str());
            return 2;
        }
    }
    if (!o.only.empty() && o.only != "forged" && o.only != "hog" && o.only != "lobby" && o.only != "relay") {
        std::fprintf(stderr, "ludo-bench attack --udp: --only is forged, hog, lobby or relay\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Writing to a socket or pipe whose other end has gone then returns an error instead of
    // killing the bench.
    signal(SIGPIPE, SIG_IGN);
    // Thousands of clients live in this one process, so the soft limit on open files is raised to
    // the hard one. Child processes inherit it, so this has to come before any of them starts.
    rlimit nofile{};
    getrlimit(RLIMIT_NOFILE, &nofile);
    nofile.rlim_cur = nofile.rlim_max;
    setrlimit(RLIMIT_NOFILE, &nofile);
    bool ok = true;
    // The relay first: it forks its service before this process has a thread.
    if (o.only.empty() || o.only == "relay") ok &= relay(o);
    // The attacks run one after another, each with its own server that is gone before the next
    // begins. &= keeps a failure without skipping the remaining ones.
    if (o.only.empty() || o.only == "forged") ok &= forged(o);
    if (o.only.empty() || o.only == "hog") ok &= hog(o);
    if (o.only.empty() || o.only == "lobby") ok &= lobby(o);
    if (!ok) std::printf("FAILED: a victim lost something or could not play\n");
    return ok ? 0 : 1;
}

}  // namespace ludo::bench
