// Whole online matches: devices log in, find each other through the realtime service,
// get bots after the waits and play to the result window, every device playing the
// bots itself. Each kind of match is measured apart, and a match whose devices end
// with different boards, rankings or payouts, or that saw a desync, fails the run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/enums.hpp"
#include "base/game_controller.hpp"
#include "bench.hpp"
#include "platform/headless/world.hpp"
#include "scenes/online_world.hpp"

namespace ludo::bench {

namespace {

const char* kUsage =
    "usage: ludo-bench online [--rooms R] [--batch B] [--seed N] [--only TwoPlayer|FourPlayer|Private|teamplay]\n"
    "  R rooms (default 1000) of one to four human devices, the empty seats filled by bots,\n"
    "  play whole matches through the realtime service in this process on the virtual clock,\n"
    "  B rooms at a time in one world of services (default 20). The kinds of match take turns:\n"
    "  TwoPlayer, FourPlayer, Private (two to four friends by room code, no bots) and teamplay,\n"
    "  and the modes Classic, Master, Quick and custom (open on 1, no home lock, blockades).\n"
    "  Prints matches per second of one core, room events per match and desyncs for each kind;\n"
    "  exits 1 when any match stalled, disagreed between its devices or saw a desync.";

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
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
    double wall = 0;  // seconds spent from the first search to the last result window
    double setup = 0;  // logins and the world of services
};

struct Room {
    Plan plan;
    std::vector<online::OnlineDevice*> devices;
};

// Plays one batch of rooms in one world of services; adds what it saw to the tallies.
void playBatch(const std::vector<Plan>& plans, uint64_t seed, std::map<std::string, Tally>& tallies,
               std::vector<std::string>& failures) {
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    online::WorldOptions wo;
    wo.seed = seed;
    wo.logging = std::getenv("LUDO_BENCH_LOG") != nullptr;
    wo.keepTranscripts = false;
    online::OnlineWorld w(wo);
    std::vector<Room> rooms;
    int n = 0;
    for (const Plan& p : plans) {
        Room r{p, {}};
        for (int h = 0; h < p.humans; ++h) {
            auto& d = w.addDevice("p" + std::to_string(seed) + "-" + std::to_string(n++));
            if (!w.login(d)) {
                failures.push_back(std::string(p.kind->name) + ": a login did not reach the lobby");
                return;
            }
            r.devices.push_back(&d);
        }
        rooms.push_back(std::move(r));
    }
    auto t1 = clock::now();

    // Searches start together; each room has a bet of its own so rooms of one kind and mode
    // stay apart, and friends of a private room join its creator by code.
    for (size_t i = 0; i < rooms.size(); ++i) {
        Room& r = rooms[i];
        const Plan& p = r.plan;
        const std::array<int32_t, 3> rules = p.mode == MyGameMode::custom ? std::array<int32_t, 3>{1, 0, 1}
                                                                           : std::array<int32_t, 3>{0, 0, 0};
        if (p.kind->type == MyGameType::Private) {
            const std::string code = std::to_string(10000000 + seed % 1000 * 10000 + i).substr(0, 8);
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
            if (wo.logging)
                for (auto* d : r.devices)
                    for (auto& l : d->device->engine().logLines()) std::fprintf(stderr, "%s: %s\n", d->name.c_str(), l.c_str());
            continue;
        }
        w.advance(0.5);  // the friends' records are read and they are shown as seated
        headless::World::tap(*creator.device, "StartPrivateButton");
    }
    std::vector<online::OnlineDevice*> all;
    for (Room& r : rooms)
        for (auto* d : r.devices) all.push_back(d);
    const bool ended = w.playToEnd(all, 6 * 3600);
    auto t2 = clock::now();

    for (Room& r : rooms) {
        Tally& t = tallies[r.plan.kind->name];
        t.matches++;
        t.wall += seconds(t1, t2) / double(rooms.size());
        t.setup += seconds(t0, t1) / double(rooms.size());
        online::DeviceResult first = w.result(*r.devices[0]);
        bool ok = ended && first.ended && int(first.seatIds.size()) == r.plan.kind->seats;
        bool desync = first.desync;
        for (size_t k = 1; k < r.devices.size(); ++k) {
            online::DeviceResult o = w.result(*r.devices[k]);
            desync = desync || o.desync;
            ok = ok && o.ended && o.seatIds == first.seatIds && o.ranking == first.ranking &&
                 o.prizes == first.prizes && o.turnDigests == first.turnDigests;
        }
        for (auto* d : r.devices) t.events += long(d->roomEvents.size());
        t.turns += long(first.turnDigests.size());
        t.seats += int(first.seatIds.size());
        if (desync) t.desyncs++;
        if (!ok || desync) {
            t.failed++;
            failures.push_back(std::string(r.plan.kind->name) + " with " + std::to_string(r.devices.size()) +
                               " humans, seed " + std::to_string(seed) + ": " +
                               (!ended || !first.ended ? "did not end"
                                : desync               ? "a desync was seen"
                                                       : "the devices disagree"));
        }
    }
}

}  // namespace

int runOnline(const Args& args) {
    int rooms = 1000, batch = 20;
    uint64_t seed = 1;
    std::string only;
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
        else {
            std::fprintf(stderr, "ludo-bench online: unknown or incomplete option '%s'\n%s\n", a.c_str(), kUsage);
            return 2;
        }
    }
    if (rooms < 1 || batch < 1 || batch > 200) {
        std::fprintf(stderr, "ludo-bench online: --rooms must be at least 1 and --batch 1 to 200\n");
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
    std::map<std::string, Tally> tallies;
    std::vector<std::string> failures;
    for (int start = 0; start < rooms; start += batch) {
        std::vector<Plan> part(plans.begin() + start, plans.begin() + std::min(rooms, start + batch));
        for (size_t j = 0; j < part.size(); ++j) part[j].bet = int32_t(500 + j);
        playBatch(part, seed + uint64_t(start), tallies, failures);
        if ((start / batch) % 10 == 9)
            std::fprintf(stderr, "  %d of %d rooms played\n", std::min(rooms, start + batch), rooms);
    }

    std::printf("online matches through the realtime service, in-process, virtual clock, one core, %d rooms, "
                "%d at a time\n",
                rooms, batch);
    std::printf("%-11s %8s %12s %14s %12s %10s %8s %8s\n", "kind", "matches", "matches/s", "incl. logins/s",
                "events/match", "turns", "desyncs", "failed");
    int failed = 0, desyncs = 0, total = 0;
    double fourSeatWall = 0;
    int fourSeat = 0;
    for (const Kind* k : kinds) {
        const Tally& t = tallies[k->name];
        if (!t.matches) continue;
        std::printf("%-11s %8d %12.1f %14.1f %12.1f %10.1f %8d %8d\n", k->name, t.matches, t.matches / t.wall,
                    t.matches / (t.wall + t.setup), double(t.events) / t.matches, double(t.turns) / t.matches,
                    t.desyncs, t.failed);
        failed += t.failed;
        desyncs += t.desyncs;
        total += t.matches;
        if (k->seats == 4) {
            fourSeatWall += t.wall;
            fourSeat += t.matches;
        }
    }
    if (fourSeat) std::printf("four-seat matches: %.1f per second of one core\n", fourSeat / fourSeatWall);
    std::printf("desyncs: %d over %d matches\n", desyncs, total);
    std::printf("bound: one thread carries every device, the services and the clock; each device runs the whole\n"
                "match scene (scripts, tweens on the virtual clock) and plays every bot itself, so a room costs\n"
                "about its human count times a headless scene match, plus the service's relaying\n");
    for (size_t i = 0; i < failures.size() && i < 20; ++i) std::printf("FAILED: %s\n", failures[i].c_str());
    return failed || desyncs ? 1 : 0;
}

}  // namespace ludo::bench
