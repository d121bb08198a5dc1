// Whole matches through the scene scripts on the virtual clock, and bare rule
// playouts on the turn engine alone, one core each, every rule set apart: a
// figure for Classic says nothing about Master, whose blockades and home lock
// cost more per roll.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.hpp"
#include "match/rules/playout.hpp"
#include "match/rules/random.hpp"
#include "match/rules/turn_engine.hpp"
#include "scenes/headless_match.hpp"

namespace ludo::bench {

namespace {

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

uint64_t mixDigest(uint64_t h, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (i * 8)) & 0xff;
        h *= 1099511628211ull;
    }
    return h;
}

constexpr uint64_t kDigestStart = 1469598103934665603ull;

// One way a match can be set up: the mode and table the scene is given, and the custom
// panel's choices where the mode reads them.
struct Variant {
    const char* name;
    MyGameMode mode;
    bool teams;
    std::array<int32_t, 3> custom;  // opening value option, home lock option, blockades option
};

// Custom: opens with a 1, no home lock, blockades on; the one custom row that differs most
// from the fixed modes without repeating Master.
const Variant kVariants[] = {
    {"classic", MyGameMode::Classic, false, {0, 0, 0}},
    {"master", MyGameMode::Master, false, {0, 0, 0}},
    {"quick", MyGameMode::Quick, false, {0, 0, 0}},
    {"teams", MyGameMode::Classic, true, {0, 0, 0}},
    {"custom", MyGameMode::custom, false, {1, 1, 1}},
};

const char* kUsage =
    "usage: ludo-bench match [--seats 2|3|4] [--matches N] [--playouts N] [--seed N]\n"
    "                        [--only scene|playouts] [--rules classic|master|quick|teams|custom]\n"
    "  every rule set is measured apart (team play always seats 4); --matches and --playouts\n"
    "  count per rule set; --seed is the base seed of both parts";

struct Figures {
    long long games = 0, unfinished = 0;
    uint64_t rolls = 0, digest = kDigestStart;
    double wall = 0;
};

void printRow(const char* part, const char* name, int seats, const Figures& f) {
    std::printf("  %-8s %-7s %d seats  %10.0f games/s  %7.2f M rolls/s  %7.1f rolls/game  digest %016llx  %lld %s\n",
                part, name, seats, double(f.games) / f.wall, double(f.rolls) / f.wall / 1e6,
                double(f.rolls) / double(f.games), static_cast<unsigned long long>(f.digest), f.unfinished,
                part[0] == 's' ? "stalled" : "unfinished");
}

// Whole matches: the local seat on autoplay, the others bots, seeds base, base + 1, ...
Figures sceneMatches(const Variant& v, int seats, int matches, uint64_t seed) {
    Figures f;
    f.games = matches;
    auto t0 = std::chrono::steady_clock::now();
    for (int m = 0; m < matches; ++m) {
        HeadlessMatchOptions o;
        o.seed = seed + uint64_t(m);
        o.match.seats = seats;
        o.match.type = v.teams ? MyGameType::teamplay : seats == 2 ? MyGameType::TwoPlayer : MyGameType::FourPlayer;
        o.match.mode = v.mode;
        o.match.rules = v.custom;
        o.eventFrames = true;
        HeadlessMatchResult r = RunHeadlessMatch(o);
        if (!r.ended) ++f.unfinished;
        f.digest = mixDigest(f.digest, r.digest);
        f.rolls += uint64_t(r.rolls);
    }
    f.wall = seconds(t0, std::chrono::steady_clock::now());
    return f;
}

// Bare playouts on the turn engine with the same rule switches the mode gives a match.
Figures playouts(const Variant& v, int seats, long long games, uint64_t seed) {
    Figures f;
    f.games = games;
    const rules::RuleSet ruleSet = rules::RulesFor(int32_t(v.mode), v.teams, v.custom);
    rules::Match match;
    Random random(seed);
    auto t0 = std::chrono::steady_clock::now();
    for (long long g = 0; g < games; ++g) {
        rules::PlayoutResult r = rules::Playout(match, ruleSet, seats, random);
        f.rolls += r.rolls;
        if (!r.finished) ++f.unfinished;
        f.digest = mixDigest(f.digest, r.digest);
    }
    f.wall = seconds(t0, std::chrono::steady_clock::now());
    return f;
}

// The generator alone, drawing die values as the playouts do: a ceiling no rule work can pass,
// printed so a reader sees how far below it the playouts run.
double generatorRate(uint64_t seed) {
    Random random(seed);
    const long long n = 50'000'000;
    uint64_t sink = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (long long i = 0; i < n; ++i) sink += uint64_t(random.range(1, 7));
    const double wall = seconds(t0, std::chrono::steady_clock::now());
    // Printed (as a parity) so the loop cannot be thrown away.
    std::printf("  generator alone: %.0f M die values/s (parity %llu)\n", double(n) / wall / 1e6,
                static_cast<unsigned long long>(sink & 1));
    return double(n) / wall;
}

}  // namespace

int runMatch(const Args& args) {
    int seats = 4, matches = 500;
    long long playoutGames = 100000;
    uint64_t seed = 1;
    bool doScene = true, doPlayouts = true;
    std::string only;
    std::string ruleFilter;
    for (size_t i = 0; i < args.size(); ++i) {
        auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
        if (args[i] == "--help") {
            std::puts(kUsage);
            return 0;
        }
        if (args[i] == "--seats") seats = std::atoi(value().c_str());
        else if (args[i] == "--matches") matches = std::atoi(value().c_str());
        else if (args[i] == "--playouts") playoutGames = std::atoll(value().c_str());
        else if (args[i] == "--seed") seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (args[i] == "--only") only = value();
        else if (args[i] == "--rules") ruleFilter = value();
        else {
            std::fprintf(stderr, "ludo-bench match: unknown option %s\n%s\n", args[i].c_str(), kUsage);
            return 2;
        }
    }
    if (only == "scene") doPlayouts = false;
    else if (only == "playouts") doScene = false;
    else if (!only.empty()) {
        std::fprintf(stderr, "ludo-bench match: --only scene or playouts\n");
        return 2;
    }
    std::vector<const Variant*> chosen;
    for (const Variant& v : kVariants)
        if (ruleFilter.empty() || ruleFilter == v.name) chosen.push_back(&v);
    if (seats < 2 || seats > 4 || matches < 1 || playoutGames < 1 || chosen.empty()) {
        std::fprintf(stderr, "ludo-bench match: --seats 2 to 4, --matches and --playouts at least 1, "
                             "--rules one of classic, master, quick, teams, custom\n");
        return 2;
    }

    long long stalled = 0;
    if (doScene) {
        std::printf("scene matches: %d per rule set through the match scene on the virtual clock, seeds %llu on\n",
                    matches, static_cast<unsigned long long>(seed));
        for (const Variant* v : chosen) {
            const int n = v->teams ? 4 : seats;
            Figures f = sceneMatches(*v, n, matches, seed);
            stalled += f.unfinished;
            printRow("scene", v->name, n, f);
        }
        std::puts("  bound by: one core running the scene scripts, timers and scene tree of every device "
                  "frame; the rules are a small part of it");
    }
    if (doPlayouts) {
        std::printf("bare playouts: %lld games per rule set on the turn engine, every seat a bot choosing by "
                    "score, generator seeded %llu\n",
                    playoutGames, static_cast<unsigned long long>(seed));
        for (const Variant* v : chosen) {
            const int n = v->teams ? 4 : seats;
            Figures f = playouts(*v, n, playoutGames, seed);
            stalled += f.unfinished;
            printRow("playouts", v->name, n, f);
        }
        generatorRate(seed);
        std::puts("  bound by: one core, one thread, and each roll's chain of dependent steps and the branches "
                  "the dice decide as much as its instructions (about 280 a roll on Classic, 387 on Master; "
                  "starting a load earlier has paid where fewer instructions alone did not): the die value, the "
                  "pawns' walks from one table, the landing squares' seats, the rungs and the best key, then "
                  "the chosen walk's squares and their counts, and the branches (no pawn may move, another "
                  "roll, leaving base, leaving or reaching a crowded square), each wrong guess throwing away "
                  "the roll's work so far; with blockades on the board (about half the Master rolls) also the "
                  "free walks of the seat's four pawns worked out on their index bytes at once (about 60 "
                  "instructions), the moves of pairs, the barring squares kept as pawns come and go and the "
                  "home lock's test, which is why Master runs below Classic; the generator alone (above) is far "
                  "faster and is not the bound");
    }
    if (stalled > 0) std::fprintf(stderr, "ludo-bench match: %lld games stalled or unfinished\n", stalled);
    return stalled == 0 ? 0 : 1;
}

}  // namespace ludo::bench
