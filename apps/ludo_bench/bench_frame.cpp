// The desktop window's cost: processor time per drawn frame of the match scene, the
// process's processor time at rest on the menu and while a match waits for the player,
// and threads, memory and time to the first frame with the services embedded. Needs a
// display (Xvfb will do); the figures are of whatever video driver SDL picks, named in
// the output.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench.hpp"
#include "match/bot_match.hpp"
#include "platform/device.hpp"
#include "platform/engine.hpp"
#include "scenes/scenes.hpp"
#include "services/host/service_host.hpp"
#ifdef LUDO_HAVE_DESKTOP
#include "platform/desktop/desktop_window.hpp"
#endif

namespace ludo::bench {

#ifndef LUDO_HAVE_DESKTOP
// Stands in when LUDO_HAVE_DESKTOP is not defined, so the frame command still exists and answers.
// It returns 2, the code the windowed variant uses for bad options and failed set-up.
int runFrame(const Args&) {
    std::fprintf(stderr, "ludo-bench frame: this build has no window (LUDO_DESKTOP is off)\n");
    return 2;
}
#else

namespace {

const char* kUsage =
    "usage: ludo-bench frame [--frames N] [--rest S] [--wait S]\n"
    "  needs a display: run it under Xvfb (Xvfb :99 -screen 0 1024x1400x24 & DISPLAY=:99)\n"
    "  --frames  match frames drawn and timed at 720 x 1280 with the software renderer (600)\n"
    "  --rest    seconds the menu is watched at rest, after a settling second (5)\n"
    "  --wait    seconds a two-seat match is watched while it waits for the player, from 3.5 s\n"
    "            after his dice opened, when its cue has settled (6; at most 16 a turn)";

using Clock = std::chrono::steady_clock;

// Steady time never jumps when the system's date is set, so differences stay usable as durations.
double since(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// User and system time of every thread of the process.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Whole seconds and microseconds are summed apart and need no carry: 1 s + 300000 us of user
    // time and 2 s + 900000 us of system time give 3 + 1.2 = 4.2 s.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A field of /proc/self/status ("Threads", "VmRSS"), as its number.
long statusField(const std::string& name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon makes the match a whole field name at the start of the line, not a prefix of a
    // longer one. strtol then skips the blanks and stops at the unit, so "VmRSS:   5120 kB" gives
    // 5120.
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return -1;
}

// Seconds since the process started, from the kernel's record of it (10 ms steps).
double sinceProcessStart() {
    std::ifstream stat("/proc/self/stat"), up("/proc/uptime");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command's name sits in brackets and may itself hold spaces or brackets, so only the last
    // closing bracket tells where the plain, space-separated fields begin.
    const size_t close = text.rfind(')');
    double uptime = -1;
    up >> uptime;
    if (close == std::string::npos || uptime < 0) return -1;
    // Field 22, counted from the state after the command's closing bracket (field 3).
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // Reads and drops fields 3 to 21, nineteen words, so the next extraction yields field 22, the
    // start time in clock ticks since boot.
    for (int i = 3; i < 22 && rest >> field;) ++i;
    unsigned long long ticks = 0;
    if (!(rest >> ticks)) return -1;
    // Both values count from boot, so their difference is the process's age: 12345 ticks at 100 a
    // second are 123.45 s, and an uptime of 124.00 gives 0.55 s.
    return uptime - double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Takes the nearest sample without interpolating, and 0 for an empty set. The vector comes by
// value, so sorting leaves the caller's samples in their order.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // With 600 samples, q = 0.99 gives 593.01 + 0.5, cut to index 593, and q = 1 gives 599.5, cut
    // to 599, the maximum. The min keeps the index inside the vector.
    const size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

// The whole text must be one number above 0 and up to 1e6. Writing the test as !(d > 0) also turns
// away NaN, and an empty string, which strtod reads as 0. On failure out keeps its value.
bool parsePositive(const std::string& s, double& out) {
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (!end || *end || !(d > 0) || d > 1e6) return false;
    out = d;
    return true;
}

// What the last opened window reported. Each phase's window overwrites it, so each printed figure
// names the driver or renderer of its own phase.
struct Display {
    std::string driver, renderer;
};

// The device a phase plays on, with the game's scenes.
std::unique_ptr<Device> makeDevice(const std::string& dataDir, uint64_t seed) {
    Engine::Options eo;
    eo.seed = seed;
    eo.preferencesPath = dataDir + "/preferences.txt";
    eo.logging = false;
    eo.keepLog = false;
    auto device = std::make_unique<Device>(eo, "bench");
    // This scope ends on return, so each phase opens its own on the device it gets back.
    Device::Scope scope(*device);
    scenes::RegisterAll(device->engine());
    scenes::CreatePersistentObjects(device->engine());
    return device;
}

// Both match phases call this inside their device's scope and before they load the match scene; on
// false they end the run with 2.
bool startBotMatch(int seats, MyGameType type) {
    BotMatchOptions o;
    o.seats = seats;
    o.type = type;
    std::string why;
    if (!PrepareBotMatch(o, &why)) {
        std::fprintf(stderr, "ludo-bench frame: cannot set up the match: %s\n", why.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Runs three phases in turn, each with a fresh device in its own block, while the embedded
// services stay up throughout. Returns 2 for bad options, failed set-up or no window in the first
// phase, otherwise 0. The targets are only printed: missing one does not change the result.
int runFrame(const Args& args) {
    // All three are doubles so that one parser serves them. The frame count is cut to a whole
    // number where it is compared, so 2.9 means 2 frames.
    double frames = 600, rest = 5, wait = 6;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--frames" || a == "--rest" || a == "--wait") && i + 1 < args.size()) {
            double& to = a == "--frames" ? frames : a == "--rest" ? rest : wait;
            if (!parsePositive(args[++i], to)) {
                std::fprintf(stderr, "ludo-bench frame: %s takes a positive number\n%s\n", a.c_str(), kUsage);
                return 2;
            }
        } else {
            std::fprintf(stderr, "ludo-bench frame: unknown option %s\n%s\n", a.c_str(), kUsage);
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    // Both variables are only quoted in messages; whether a window can open is learnt by running
    // it.
    const char* x = std::getenv("DISPLAY");
    const char* sdlDriver = std::getenv("SDL_VIDEODRIVER");
    std::error_code ec;
    // The process number keeps benches running side by side out of each other's files. The
    // directory is emptied first, since an earlier process may have had the same number.
    const auto dataDir = std::filesystem::temp_directory_path(ec) /
                         ("ludo-bench-frame-" + std::to_string(unsigned(::getpid())));
    std::filesystem::remove_all(dataDir, ec);
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        std::fprintf(stderr, "ludo-bench frame: cannot make %s: %s\n", dataDir.c_str(), ec.message().c_str());
        return 2;
    }
    Display display;
    auto opened = [&display](const std::string& d, const std::string& r) {
        display.driver = d;
        display.renderer = r;
    };

    // 1. Start-up with the services embedded, then the menu at rest.
    const auto start = Clock::now();
    // The clock is already running here, so the first-frame figure covers building and starting
    // the services, the device, the menu and the window.
    host::ServiceHostOptions so;
    so.dataDir = (dataDir / "embedded-services").string();
    host::SizeForOnePlayer(so);
    auto services = std::make_unique<host::ServiceHost>(so);
    std::string why;
    if (!services->start(&why)) {
        std::fprintf(stderr, "ludo-bench frame: the embedded services did not start: %s\n", why.c_str());
        return 2;
    }
    double firstFrame = -1, fromProcessStart = -1;
    long threads = -1, rssKb = -1;
    // The sampler thread sets resting while the drawing callback reads it, hence the atomics.
    // restCpu can be a plain double because it is read only after the sampler is joined.
    std::atomic<int> restFrames{0};
    std::atomic<bool> resting{false};
    double restCpu = 0;
    std::thread sampler;
    {
        auto device = makeDevice(dataDir.string(), 1);
        Device::Scope scope(*device);
        device->engine().LoadScene(scenes::Menu);
        desktop::WindowOptions w;
        w.sound = false;
        // The sampler needs 1 + rest seconds from the first frame, so the window gets half a
        // second more: 6.5 s against 6 s by default.
        w.quitAfter = 1.5 + rest;
        w.onOpened = opened;
        w.onFrameDrawn = [&](double) {
            // Counting comes before the early return below, which every frame after the first
            // takes. A firstFrame of -1 doubles as the mark that no frame has been drawn yet, so
            // the sampler starts just once.
            if (resting) ++restFrames;
            if (firstFrame >= 0) return;
            firstFrame = since(start);
            fromProcessStart = sinceProcessStart();
            // Read before the sampler is started, so the bench's own helper is not among the
            // threads reported.
            threads = statusField("Threads");
            rssKb = statusField("VmRSS");
            // The menu is left alone from here: a second to settle, then its cost is read.
            sampler = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                resting = true;
                const double c0 = processCpuSeconds();
                std::this_thread::sleep_for(std::chrono::duration<double>(rest));
                restCpu = processCpuSeconds() - c0;
                resting = false;
            });
        };
        const int rc = desktop::Run(*device, w);
        // The join must come before restCpu is read and before the locals the sampler holds by
        // reference go away. Destroying a std::thread that is still joinable would end the
        // program.
        if (sampler.joinable()) sampler.join();
        if (rc != 0 || firstFrame < 0) {
            std::fprintf(stderr, "ludo-bench frame: no window (%s); run it under Xvfb\n", x ? x : "no DISPLAY");
            return 2;
        }
    }
    std::printf("display: %s%s, SDL video driver %s, renderer %s\n", x ? "DISPLAY=" : "no X display",
                x ? x : "", display.driver.c_str(), display.renderer.c_str());
    if (sdlDriver) std::printf("  (SDL_VIDEODRIVER=%s asked)\n", sdlDriver);
    if (display.driver == "offscreen" || display.driver == "dummy")
        std::printf("  the %s driver shows frames nowhere: its frame figures leave out handing the picture to a "
                    "display, which Xvfb counts\n",
                    display.driver.c_str());
    // VmRSS is in kB, so dividing by 1024 gives MB: 81920 prints as 80.0.
    std::printf("start-up with embedded services: first frame %.0f ms after the services began starting (%.0f ms "
                "after the process started); %ld threads, %.1f MB resident (targets: 0.5 s, a few dozen, 80 MB)\n",
                firstFrame * 1000, fromProcessStart * 1000, threads, double(rssKb) / 1024);
    // Processor time over elapsed time: 0.05 s used in 5 s is 1 %. The time is the whole
    // process's, so the embedded services' threads count too.
    std::printf("menu at rest: %.2f %% of one core over %.1f s, %d frames drawn (target: under 2 %%)\n",
                100 * restCpu / rest, rest, restFrames.load());

    // 2. The match scene drawn at every frame: four seats of bots, sped up so pawns walk.
    std::vector<double> drawn;
    {
        auto device = makeDevice(dataDir.string(), 2);
        Device::Scope scope(*device);
        if (!startBotMatch(4, MyGameType::FourPlayer)) return 2;
        device->engine().LoadScene(scenes::Match);
        desktop::WindowOptions w;
        w.width = 720;
        w.height = 1280;
        w.sound = false;
        w.softwareRenderer = true;
        w.drawEveryFrame = true;
        w.speed = 4;
        // Only a ceiling; normally the callback ends the run once enough frames are in.
        w.quitAfter = 600;
        w.onOpened = opened;
        w.onFrameDrawn = [&](double cpu) {
            drawn.push_back(cpu);
            // The test is >= because a frame may still arrive after Quit; the report therefore
            // prints the number of samples really taken.
            if (drawn.size() >= size_t(frames)) device->engine().Quit();
        };
        desktop::Run(*device, w);
    }
    std::printf("match frame at 720 x 1280, renderer %s: median %.2f ms, p99 %.2f ms, max %.2f ms of processor "
                "time over %zu frames (target: under 4 ms)\n",
                display.renderer.c_str(), percentile(drawn, 0.5) * 1000, percentile(drawn, 0.99) * 1000,
                percentile(drawn, 1.0) * 1000, drawn.size());

    // 3. A two-seat match waiting for the player, who never rolls: while his dice is open and
    // nothing else moves, only his clock (and the cue pointing at his dice) changes.
    double waitCpu = 0, waitSeconds = 0;
    int waitFrames = 0;
    {
        auto device = makeDevice(dataDir.string(), 3);
        Device::Scope scope(*device);
        if (!startBotMatch(2, MyGameType::TwoPlayer)) return 2;
        device->engine().LoadScene(scenes::Match);
        desktop::WindowOptions w;
        w.width = 720;
        w.height = 1280;
        w.sound = false;
        w.softwareRenderer = true;
        w.quitAfter = 120;
        w.onOpened = opened;
        Engine& engine = device->engine();
        // was tells whether the previous drawn frame lay inside a measured stretch, and cpu0 and
        // t0 hold where that stretch began. wasOpen follows the dice alone, before the 3.5 s have
        // passed.
        bool was = false;
        double cpu0 = 0;
        Clock::time_point t0;
        Clock::time_point openedAt;
        bool wasOpen = false;
        w.onFrameDrawn = [&](double) {
            Node* dice = engine.find("Dice0");
            const bool diceOpen = dice && dice->interactable && dice->activeInHierarchy() && !engine.moving();
            // Only the change from closed to open stamps the time, so every new opening has to
            // settle for 3.5 s again.
            if (diceOpen && !wasOpen) openedAt = Clock::now();
            wasOpen = diceOpen;
            // The cue at the dice settles after its first seconds; what is measured is the wait after.
            const bool open = diceOpen && since(openedAt) >= 3.5;
            // A stretch is followed by comparing this frame with the last. The first open frame
            // only takes the starting readings and is not counted, further ones are counted, and
            // the first frame that is no longer open adds the stretch to the totals.
            if (open && was) {
                ++waitFrames;
            } else if (open) {
                cpu0 = processCpuSeconds();
                t0 = Clock::now();
            } else if (was) {
                waitCpu += processCpuSeconds() - cpu0;
                waitSeconds += since(t0);
            }
            was = open;
            // The running stretch is not in waitSeconds yet, so it is added for the test and then
            // booked here. Clearing was makes a frame that still comes after Quit start a new
            // stretch instead of booking this one twice.
            if (open && waitSeconds + since(t0) >= wait) {
                waitCpu += processCpuSeconds() - cpu0;
                waitSeconds += since(t0);
                was = false;
                engine.Quit();
            }
        };
        desktop::Run(*device, w);
    }
    // Zero means no stretch was ever booked; the test also keeps the divisions below from dividing
    // by zero.
    if (waitSeconds > 0)
        std::printf("match waiting for the player: %.2f %% of one core over %.1f s, %.1f frames drawn a second "
                    "(target: under 2 %%)\n",
                    100 * waitCpu / waitSeconds, waitSeconds, double(waitFrames) / waitSeconds);
    else
        std::printf("match waiting for the player: the player's dice never opened in 120 s\n");
    // The services keep their data under dataDir, so they are stopped before it is removed.
    services->stop();
    std::filesystem::remove_all(dataDir, ec);
    return 0;
}

#endif

}  // namespace ludo::bench
