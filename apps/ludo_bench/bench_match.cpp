// Whole matches through the scene scripts on the virtual clock, and bare rule
// playouts on the plain-data rules, one core each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.hpp"
#include "match/rules/playout.hpp"
#include "match/rules/random.hpp"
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
}  // namespace

int runMatch(const Args& args) {
    int seats = 4, matches = 500;
    long long playouts = 200000;
    for (size_t i = 0; i < args.size(); ++i) {
        auto next = [&]() -> long long {
            if (i + 1 >= args.size()) return -1;
            return std::atoll(args[++i].c_str());
        };
        if (args[i] == "--help") {
            std::puts("usage: ludo-bench match [--seats 2|3|4] [--matches N] [--playouts N]");
            return 0;
        }
        if (args[i] == "--seats") seats = int(next());
        else if (args[i] == "--matches") matches = int(next());
        else if (args[i] == "--playouts") playouts = next();
        else {
            std::fprintf(stderr, "ludo-bench match: unknown option %s\n"
                                 "usage: ludo-bench match [--seats 2|3|4] [--matches N] [--playouts N]\n",
                         args[i].c_str());
            return 2;
        }
    }
    if (seats < 2 || seats > 4 || matches < 1 || playouts < 1) {
        std::fprintf(stderr, "ludo-bench match: --seats 2 to 4, --matches and --playouts at least 1\n");
        return 2;
    }

    // Whole matches: the local seat on autoplay, the others bots, one seed each.
    uint64_t digest = 1469598103934665603ull;
    double simulated = 0;
    uint64_t rolls = 0, frames = 0;
    int stalled = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int m = 0; m < matches; ++m) {
        HeadlessMatchOptions o;
        o.seed = uint64_t(m) + 1;
        o.match.seats = seats;
        o.match.type = seats == 2 ? MyGameType::TwoPlayer : MyGameType::FourPlayer;
        o.eventFrames = true;
        HeadlessMatchResult r = RunHeadlessMatch(o);
        if (!r.ended) ++stalled;
        digest = mixDigest(digest, r.digest);
        simulated += r.simulatedSeconds;
        rolls += uint64_t(r.rolls);
        frames += r.frames;
    }
    double wall = seconds(t0, std::chrono::steady_clock::now());
    std::printf("scene matches: %d matches of %d seats in %.3f s on one core\n", matches, seats, wall);
    std::printf("  %.0f matches/s per core, %.0f simulated s per wall s, %.0f rolls/s, %.1f frames per match\n",
                matches / wall, simulated / wall, double(rolls) / wall, double(frames) / matches);
    std::printf("  final-state digest %016llx, %d stalled\n", static_cast<unsigned long long>(digest), stalled);

    // Bare playouts on the rule functions alone.
    rules::Match board;
    rules::RuleSet ruleSet;
    Random random(12345);
    uint64_t prolls = 0, pdigest = 1469598103934665603ull;
    long long unfinished = 0;
    t0 = std::chrono::steady_clock::now();
    for (long long g = 0; g < playouts; ++g) {
        rules::PlayoutResult r = rules::Playout(board, ruleSet, seats, random);
        prolls += r.rolls;
        if (!r.finished) ++unfinished;
        pdigest = mixDigest(pdigest, r.digest);
    }
    wall = seconds(t0, std::chrono::steady_clock::now());
    std::printf("bare playouts: %lld games of %d seats in %.3f s on one core, bots choosing by score\n", playouts,
                seats, wall);
    std::printf("  %.0f games/s per core, %.2f M rolls/s per core (%.1f rolls per game)\n", double(playouts) / wall,
                double(prolls) / wall / 1e6, double(prolls) / double(playouts));
    std::printf("  digest %016llx, %lld unfinished\n", static_cast<unsigned long long>(pdigest), unfinished);
    return stalled == 0 && unfinished == 0 ? 0 : 1;
}

}  // namespace ludo::bench
