// ludo: the game. With no options it opens the window; `--headless --autoplay`
// plays a whole match against bots on the virtual clock and prints the ranking.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <filesystem>
#include <memory>

#include "common/shipped_files.hpp"
#include "services/host/service_host.hpp"
#include "base/enums.hpp"
#include "platform/device.hpp"
#include "platform/net/http_backend_client.hpp"
#include "platform/net/http_social_sdk.hpp"
#include "platform/net/net_clients.hpp"
#include "platform/net/net_chat_client.hpp"
#include "platform/net/net_realtime_client.hpp"
#include "scenes/headless_match.hpp"
#include "scenes/online_match.hpp"
#include "scenes/scenes.hpp"
#ifdef LUDO_HAVE_DESKTOP
#include "platform/desktop/desktop_window.hpp"
#endif

namespace {

// Goes to stdout with exit status 0 for --help. For a refused command line, usage() writes it to
// stderr below the reason and the exit status is 2.
const char* kUsage =
    "usage: ludo [--data DIR] [--server HOST[:PORT]] [--embedded-services] [--screenshot FILE [--screenshot-after S]]\n"
    "            [--quit-after S] [--speed K] [--seed N] [--window WxH] [--dump-tree FILE] [--log]\n"
    "       ludo --headless --autoplay [--seats 2|3|4] [--type TwoPlayer|FourPlayer|teamplay]\n"
    "            [--mode Classic|Master|Quick|custom] [--rules O,L,B] [--bet N] [--seed N]\n"
    "            [--transcript FILE] [--bot-script FILE] [--log]\n"
    "       ludo --headless --autoplay --online [--server HOST[:PORT]] [--code NNNNNNNN]\n"
    "            [--guest ID | --email ADDRESS --password P] [--type T] [--mode M] [--rules O,L,B] [--bet N]\n"
    "            [--seed N] [--speed K] [--transcript FILE] [--log]\n";

// Returns the status instead of exiting, so that callers can write return usage(...). Status 2
// stands for a run that was refused or could not be set up, and 1 for a match that did not end.
int usage(const std::string& why) {
    std::fprintf(stderr, "ludo: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// Accepts a whole decimal number from lo to hi, both included, and leaves out untouched on
// failure. The end pointer catches an empty text (end == s) as well as trailing characters: with
// the bounds 2 and 4, "3" passes while "3x", "" and "5" fail.
bool parseInt(const char* s, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so a value left by
    // an earlier call would make a good number fail.
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (errno || !end || *end || end == s || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The game's own folder: preferences, its log, and the embedded services' data.
std::string defaultDataDir() {
    // A variable that is set but empty counts as unset, here and for HOME, since otherwise the
    // result would be a folder at the root. With just HOME=/home/me the answer is
    // /home/me/.local/share/ludo; with neither variable it is relative to the working folder.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/ludo";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/ludo";
    return "ludo-data";
}

// Appends to out without clearing it, so whatever out held stays in front. Line ends and spaces
// are then stripped from the end, which turns "1 2\r\n" into "1 2". False means that the file
// could not be opened; an empty file gives true.
bool readFile(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return true;
}

// The device's clients of the services this process runs on loopback.
[[maybe_unused]] void ConnectClients(ludo::Device& device, ludo::host::ServiceHost& services) {
    using namespace ludo::platform::net;
    HttpBackendOptions bo;
    bo.port = services.backendPort();
    device.ownedBackend = std::make_unique<HttpBackendClient>(bo);
    HttpSocialOptions so;
    so.port = services.socialPort();
    so.session = &device.engine().credentials();
    device.ownedSocial = std::make_unique<HttpSocialSdk>(so);
    if (services.hasRealtime())
        device.ownedRealtime = std::make_unique<NetRealtimeClient>("127.0.0.1", services.realtimePort());
    if (services.hasChat()) device.ownedChat = std::make_unique<NetChatClient>("127.0.0.1", services.chatPort());
    device.attachClients();
}

// The headless online match: its progress on stderr, the room's events and the match in the
// transcript, the result on stdout as for a match against bots.
int runOnline(const ludo::HeadlessMatchOptions& o, ludo::online::OnlineMatchOptions& oo, const std::string& transcriptPath,
              bool logging) {
    using namespace ludo;
    // The two sides differ when exactly one of the pair was given, which is the case to refuse.
    // Both given means an email login; both empty leaves the guest login.
    if (oo.email.empty() != oo.password.empty()) return usage("--email and --password go together");
    if (!oo.email.empty() && !oo.guestId.empty()) return usage("--guest and --email are two ways to log in; give one");
    // The match options were parsed into the struct shared with the bot match, so they are copied
    // over here. The options that concern the connection were written straight into oo.
    oo.type = o.match.type;
    oo.mode = o.match.mode;
    oo.rules = o.match.rules;
    oo.bet = o.match.bet;
    oo.seed = o.seed;
    oo.logToStderr = logging;
    // Has to follow the copy of the type above: a room code makes the match private whatever
    // --type said.
    if (!oo.code.empty()) oo.type = MyGameType::Private;
    // Just a warning: the run goes on and ends as RunOnlineMatch() decides.
    if (!oo.code.empty() && !oo.overNetwork)
        std::fprintf(stderr, "ludo: a private room needs a friend on another device; with the embedded services "
                             "nobody can join it (use --server)\n");
    oo.progress = [](const std::string& line) { std::fprintf(stderr, "ludo: %s\n", line.c_str()); };
    std::FILE* transcript = nullptr;
    if (!transcriptPath.empty()) {
        transcript = std::fopen(transcriptPath.c_str(), "w");
        if (!transcript) {
            std::fprintf(stderr, "ludo: cannot write the transcript %s\n", transcriptPath.c_str());
            return 2;
        }
    }
    // RunOnlineMatch() borrows the file and this function keeps it, so it is closed once the match
    // has returned. Null means that no transcript was asked for.
    oo.transcript = transcript;
    // The time limit of the bot match is carried over when no server was named; with --server the
    // limit already in oo stands.
    if (!oo.overNetwork) oo.limitSeconds = o.limitSeconds;
    online::OnlineMatchResult r = online::RunOnlineMatch(oo);
    if (transcript) std::fclose(transcript);
    const auto& m = r.match;
    // Seats are known once a match was set up, so a match that broke off still prints its
    // standings before the error below. Without seats there is nothing to index.
    if (!m.seatIds.empty()) {
        std::printf("match: %s %s online, room %s, %zu seats, bet %d\n", Name(oo.mode), Name(oo.type), r.room.c_str(),
                    m.seatIds.size(), r.bet);
        // ranking lists seat numbers in order of place, while seatIds and prizes are indexed by
        // seat. A ranking of {2, 0} prints seat 2 as "1." and seat 0 as "2.", each with its own id
        // and prize.
        for (size_t k = 0; k < m.ranking.size(); ++k) {
            const int s = m.ranking[k];
            const std::string& id = m.seatIds[size_t(s)];
            std::printf("%zu. seat %d %s%s%s: %d coins paid\n", k + 1, s, id.c_str(),
                        id.find("_BOT") != std::string::npos ? " (bot)" : "", s == m.localSeat ? " (you)" : "",
                        m.prizes[size_t(s)]);
        }
        // Seats absent from the ranking get a line too, so that the output accounts for the whole
        // table.
        for (size_t s = 0; s < m.seatIds.size(); ++s)
            if (std::find(m.ranking.begin(), m.ranking.end(), int(s)) == m.ranking.end())
                std::printf("-. seat %zu %s: not ranked\n", s, m.seatIds[s].c_str());
        std::printf("coins: %d -> %d; %zu turns, %.1f s, digest %016llx%s\n", r.coinsBefore, m.coins,
                    m.turnDigests.size(), r.seconds, static_cast<unsigned long long>(m.digest),
                    m.desync ? ", DESYNC with another device" : "");
    }
    if (!r.ended) {
        std::fprintf(stderr, "ludo: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ludo;
    std::vector<std::string> args(argv + 1, argv + argc);
    bool headless = false, autoplay = false, logging = false, embedded = false;
    std::string dataDir = defaultDataDir();
    HeadlessMatchOptions o;
    o.seed = std::random_device{}();
    bool seatsGiven = false;
    bool online = false;
    online::OnlineMatchOptions oo;
    std::string transcriptPath, botScriptPath, screenshot;
    double screenshotAfter = 2, quitAfter = 0, speed = 1;
    int windowWidth = 0, windowHeight = 0;
    std::string treeDump;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const char* { return i + 1 < args.size() ? args[++i].c_str() : nullptr; };
        long long n = 0;
        if (a == "--headless") {
            headless = true;
        } else if (a == "--autoplay") {
            autoplay = true;
        } else if (a == "--log") {
            logging = true;
        } else if (a == "--embedded-services") {
            embedded = true;
        } else if (a == "--data") {
            const char* v = value();
            if (!v || !*v) return usage("--data takes a folder");
            dataDir = v;
        } else if (a == "--seats") {
            const char* v = value();
            if (!v || !parseInt(v, 2, 4, n)) return usage("--seats takes 2, 3 or 4");
            o.match.seats = int(n);
            seatsGiven = true;
        } else if (a == "--type") {
            const char* v = value();
            if (!v || !ParseGameType(v, o.match.type) || o.match.type == MyGameType::Private)
                return usage("--type takes TwoPlayer, FourPlayer or teamplay");
        } else if (a == "--mode") {
            const char* v = value();
            if (!v || !ParseGameMode(v, o.match.mode)) return usage("--mode takes Classic, Master, Quick or custom");
        } else if (a == "--rules") {
            const char* v = value();
            long long x[3];
            std::string s = v ? v : "";
            size_t c1 = s.find(','), c2 = c1 == std::string::npos ? c1 : s.find(',', c1 + 1);
            // Each choice has two options; any other number would set up a match that cannot end.
            if (!v || c2 == std::string::npos || !parseInt(s.substr(0, c1).c_str(), 0, 1, x[0]) ||
                !parseInt(s.substr(c1 + 1, c2 - c1 - 1).c_str(), 0, 1, x[1]) ||
                !parseInt(s.substr(c2 + 1).c_str(), 0, 1, x[2]))
                return usage("--rules takes three choices of 0 or 1, such as 1,0,1 (opening value, home lock, blockades)");
            o.match.rules = {int32_t(x[0]), int32_t(x[1]), int32_t(x[2])};
        } else if (a == "--bet") {
            const char* v = value();
            if (!v || !parseInt(v, 0, 2147483647, n)) return usage("--bet takes a number of coins");
            o.match.bet = int32_t(n);
        } else if (a == "--seed") {
            const char* v = value();
            if (!v || !parseInt(v, 0, (1LL << 62), n)) return usage("--seed takes a non-negative number");
            o.seed = uint64_t(n);
        } else if (a == "--transcript") {
            const char* v = value();
            if (!v) return usage("--transcript takes a file name");
            transcriptPath = v;
        } else if (a == "--bot-script") {
            const char* v = value();
            if (!v) return usage("--bot-script takes a file name");
            botScriptPath = v;
        } else if (a == "--screenshot") {
            const char* v = value();
            if (!v) return usage("--screenshot takes a file name");
            screenshot = v;
        } else if (a == "--screenshot-after" || a == "--quit-after" || a == "--speed") {
            const char* v = value();
            char* end = nullptr;
            double d = v ? std::strtod(v, &end) : -1;
            if (!v || *end || d < 0 || d > 1e6) return usage(a + " takes a number");
            (a == "--speed" ? speed : a == "--quit-after" ? quitAfter : screenshotAfter) = d;
        } else if (a == "--window") {
            const char* v = value();
            long long ww = 0, wh = 0;
            const std::string s = v ? v : "";
            const size_t x = s.find('x');
            if (!v || x == std::string::npos || !parseInt(s.substr(0, x).c_str(), 120, 16384, ww) ||
                !parseInt(s.substr(x + 1).c_str(), 120, 16384, wh))
                return usage("--window takes a size such as 540x960 or 1280x720");
            windowWidth = int(ww);
            windowHeight = int(wh);
        } else if (a == "--dump-tree") {
            const char* v = value();
            if (!v || !*v) return usage("--dump-tree takes a file name");
            treeDump = v;
        } else if (a == "--online") {
            online = true;
        } else if (a == "--server") {
            const char* v = value();
            std::string hp = v ? v : "";
            size_t colon = hp.rfind(':');
            std::string host = colon == std::string::npos ? hp : hp.substr(0, colon);
            if (!v || host.empty()) return usage("--server takes HOST or HOST:PORT (the backend's port)");
            if (colon != std::string::npos) {
                if (!parseInt(hp.substr(colon + 1).c_str(), 1, 65532, n))
                    return usage("--server takes HOST or HOST:PORT (the backend's port)");
                // The server's ports follow the backend's as ludo-server numbers them by default.
                oo.server.backendPort = uint16_t(n);
                oo.server.realtimePort = uint16_t(n + 2);
                oo.server.chatPort = uint16_t(n + 3);
            }
            oo.server.host = host;
            oo.overNetwork = true;
            online = true;
        } else if (a == "--realtime-port" || a == "--chat-port") {
            const char* v = value();
            if (!v || !parseInt(v, 1, 65535, n)) return usage(a + " takes a port");
            (a == "--chat-port" ? oo.server.chatPort : oo.server.realtimePort) = uint16_t(n);
        } else if (a == "--code") {
            const char* v = value();
            std::string c = v ? v : "";
            if (c.size() != 8 || c.find_first_not_of("0123456789") != std::string::npos)
                return usage("--code takes the room's 8 digits");
            oo.code = c;
            online = true;
        } else if (a == "--guest") {
            // The guest's device id, so that a script can play as the same player again.
            const char* v = value();
            std::string g = v ? v : "";
            if (g.empty() || g.size() > 64 || g.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-_") != std::string::npos)
                return usage("--guest takes a device id of up to 64 lower-case letters, digits, '-' and '_'");
            oo.guestId = g;
            online = true;
        } else if (a == "--email" || a == "--password") {
            const char* v = value();
            if (!v || !*v) return usage(a + " takes a value");
            (a == "--email" ? oo.email : oo.password) = v;
            online = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return usage("unknown option " + a);
        }
    }

    // The window always plays online: against the services embedded here, whose store lives
    // in the data folder, so the account, its coins and purchases last from run to run.
    if (!headless && (!oo.code.empty() || !oo.email.empty() || !oo.guestId.empty()))
        return usage("--code, --guest and --email are for --headless --autoplay --online; the window logs in on its splash");
    if (!headless && !oo.overNetwork) embedded = true;
    std::unique_ptr<host::ServiceHost> services;
    if (embedded) {
        // Every service of the game on loopback, for playing online on one machine.
        host::ServiceHostOptions so;
        so.dataDir = dataDir + "/embedded-services";
        host::SizeForOnePlayer(so);
        // The sample people of the social network, as a server would have them; when the
        // file is missing the social network knows nobody, and guest logins still work.
        so.identitiesFile = apps::ShippedFile(argv[0], "social_identities.json");
        // A few players on one machine: one small socket host per service, not a server's dozen.
        so.realtimeLimits = {256, 4, 0};
        so.chatLimits = {256, 4, 0};
        so.maxRooms = 64;
        so.log = [logging](const std::string& line) {
            if (logging) std::fprintf(stderr, "services: %s\n", line.c_str());
        };
        services = std::make_unique<host::ServiceHost>(so);
        std::string why;
        if (!services->start(&why)) {
            std::fprintf(stderr, "ludo: the embedded services did not start: %s\n", why.c_str());
            return 2;
        }
        std::printf("embedded services: backend 127.0.0.1:%u, social 127.0.0.1:%u, realtime udp 127.0.0.1:%u, "
                    "chat udp 127.0.0.1:%u\n",
                    services->backendPort(), services->socialPort(), services->realtimePort(), services->chatPort());
        std::fflush(stdout);
    }

    if (!headless) {
#ifdef LUDO_HAVE_DESKTOP
        std::error_code ec;
        std::filesystem::create_directories(dataDir, ec);
        if (ec) {
            std::fprintf(stderr, "ludo: cannot make the data folder %s: %s\n", dataDir.c_str(), ec.message().c_str());
            return 2;
        }
        Engine::Options eo;
        eo.seed = o.seed;
        eo.preferencesPath = dataDir + "/preferences.txt";
        eo.credentialsPath = dataDir + "/credentials";
        eo.logPath = dataDir + "/ludo.log";
        eo.logging = true;
        eo.logToStderr = logging;
        eo.keepLog = false;
        Device device(eo, "desktop");
        Device::Scope scope(device);
        if (services) {
            ConnectClients(device, *services);
        } else if (oo.overNetwork) {
            // A shared ludo-server: its social stand-in listens next to its backend.
            platform::net::ServerEndpoints ends = oo.server;
            device.ownedRealtime = platform::net::MakeRealtimeClient(ends);
            device.ownedBackend = platform::net::MakeBackendClient(ends);
            device.ownedChat = platform::net::MakeChatClient(ends);
            platform::net::HttpSocialOptions so;
            so.host = ends.host;
            so.port = uint16_t(ends.backendPort + 1);
            so.session = &device.engine().credentials();
            device.ownedSocial = std::make_unique<platform::net::HttpSocialSdk>(so);
            device.attachClients();
        }
        scenes::RegisterAll(device.engine());
        scenes::CreatePersistentObjects(device.engine());
        device.engine().LoadScene(scenes::LoginSplash);
        desktop::WindowOptions w;
        w.screenshotPath = screenshot;
        w.screenshotAfter = screenshotAfter;
        w.quitAfter = quitAfter;
        w.speed = float(speed);
        w.treeDumpPath = treeDump;
        if (windowWidth > 0) {
            w.width = windowWidth;
            w.height = windowHeight;
        }
        return desktop::Run(device, w);
#else
        if (windowWidth > 0 || windowHeight > 0 || !treeDump.empty())
            return usage("--window and --dump-tree are for the window, which this build has not");
        return usage("this build has no window; run `ludo --headless --autoplay`");
#endif
    }
    if (!autoplay) return usage("--headless needs --autoplay: nobody would tap for the local player");
    oo.speed = speed;
    if (online) return runOnline(o, oo, transcriptPath, logging);
    if (o.match.type == MyGameType::teamplay) {
        if (seatsGiven && o.match.seats != 4) return usage("team play has four seats");
        o.match.seats = 4;
    } else if (!seatsGiven) {
        o.match.seats = o.match.type == MyGameType::TwoPlayer ? 2 : 4;
    }
    if (!botScriptPath.empty() && !readFile(botScriptPath, o.match.botScript)) {
        std::fprintf(stderr, "ludo: cannot read the bot script %s\n", botScriptPath.c_str());
        return 2;
    }
    std::FILE* transcript = nullptr;
    if (!transcriptPath.empty()) {
        transcript = std::fopen(transcriptPath.c_str(), "w");
        if (!transcript) {
            std::fprintf(stderr, "ludo: cannot write the transcript %s\n", transcriptPath.c_str());
            return 2;
        }
    }
    o.transcript = transcript;
    o.logToStderr = logging;
    HeadlessMatchResult r = RunHeadlessMatch(o);
    if (transcript) std::fclose(transcript);
    if (!r.error.empty() && r.seats.empty()) {
        std::fprintf(stderr, "ludo: %s\n", r.error.c_str());
        return 2;
    }
    std::printf("match: %s %s, %zu seats, bet %d, seed %llu\n", Name(o.match.mode), Name(o.match.type), r.seats.size(),
                o.match.bet, static_cast<unsigned long long>(o.seed));
    for (int place = 1; place <= int(r.seats.size()); ++place)
        for (size_t i = 0; i < r.seats.size(); ++i)
            if (r.seats[i].place == place)
                std::printf("%d. seat %zu %s%s%s: %d coins paid\n", place, i, r.seats[i].id.c_str(),
                            r.seats[i].bot ? " (bot)" : "", int(i) == r.localSeat ? " (you)" : "", r.seats[i].prize);
    for (size_t i = 0; i < r.seats.size(); ++i)
        if (r.seats[i].place == 0) std::printf("-. seat %zu %s: not ranked\n", i, r.seats[i].id.c_str());
    std::printf("coins: %d -> %d; %d turns, %d rolls, %.1f s of play, digest %016llx\n", r.coinsBefore, r.coinsAfter,
                r.turns, r.rolls, r.simulatedSeconds, static_cast<unsigned long long>(r.digest));
    if (!r.ended) {
        std::fprintf(stderr, "ludo: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}
