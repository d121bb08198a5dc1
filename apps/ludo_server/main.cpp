// ludo-server: every service of the game in one process, for players on a network.
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "common/shipped_files.hpp"
#include "services/host/service_host.hpp"
#include "services/protocol/defaults.hpp"

namespace {

const char* kUsage = R"(usage: ludo-server [options]
  --data DIR              data folder (default $XDG_DATA_HOME/ludo-server or ~/.local/share/ludo-server)
  --host ADDR             address to listen on (default 127.0.0.1)
  --backend-port N        backend HTTP port (default %d; 0 = any free port)
  --social-port N         social network HTTP port (default %d)
  --realtime-port N       realtime UDP port (default %d)
  --chat-port N           chat UDP port (default %d)
  --storage sqlite|postgres   where player data lives (default sqlite, in the data folder)
  --pg CONNINFO           PostgreSQL connection string (or the environment variable LUDO_PG)
  --secret-file PATH      server secret (default DATA/secret.key, made when absent)
  --identities FILE       social network identities (default the sample, in ../share/ludo from the program)
  --realtime-app-id ID    application id of the realtime service
  --chat-app-id ID        application id of the chat service
  --http-io-threads N     threads carrying the connections, per HTTP service (default 2)
  --http-workers N        calls run at once, per HTTP service (default 256)
  --max-connections N     connections per HTTP service; past it a 503 (default 10000)
  --max-connections-per-address N   per HTTP service and caller address (default 256; 0 = no bound)
  --max-header-bytes N    request line and headers (default 16384)
  --max-body-bytes N      request body, chunked or not (default 65536)
  --read-timeout S        seconds for a whole request from its first byte (default 10)
  --idle-timeout S        seconds a kept-alive connection may wait between requests (default 30)
  --accounts-per-address-per-hour N        new accounts from one address (default 20; 0 = no bound)
  --recovery-mails-per-address-per-hour N  (default 10; 0 = no bound)
  --recovery-mails-per-account-per-hour N  (default 3; 0 = no bound)
  --free-login-failures N  failed password or social logins per account and per address before
                          each next try waits, 1 s then twice as long each time (default 3)
  --max-login-delay S     the longest such wait (default 30)
  --realtime-max-connections N   realtime connections of this process; past it "the service is full" (default 12000)
  --realtime-connections-per-account N   devices one player may connect at once (default 4)
  --realtime-connections-per-address N   (default 64; 0 = no bound)
  --chat-max-connections N        (default 8000)
  --chat-connections-per-account N   (default 4)
  --chat-connections-per-address N   (default 64; 0 = no bound)
  --max-rooms N           realtime rooms of this process; past it a new room is refused (default 2000)
  --game-versions LIST    game versions served, separated by commas (default 1.4)
  --hash-password         read a password on standard input, print its hash for an identities file
  --help                  this text
)";

std::mutex logMutex;
void logLine(const std::string& line) {
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::lock_guard lk(logMutex);
    std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
}

std::string defaultDataDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/ludo-server";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/ludo-server";
    return "ludo-server-data";
}

bool parsePort(const std::string& text, uint16_t* out) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    int v = std::stoi(text);
    if (v > 65535) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

bool parseCount(const std::string& text, size_t* out) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = static_cast<size_t>(std::stoull(text));
    return true;
}

bool parseSeconds(const std::string& text, double* out) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v > 0) || v > 86400) return false;
    *out = v;
    return true;
}

// Every connection is a descriptor; the usual soft limit of 1024 would cap the
// services far below what they are set to take.
void raiseDescriptorLimit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

int hashPassword() {
    if (sodium_init() < 0) return 1;
    std::string pw;
    std::getline(std::cin, pw);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, pw.data(), pw.size(), 2, 19u * 1024u * 1024u, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        std::fprintf(stderr, "ludo-server: out of memory\n");
        return 1;
    }
    sodium_memzero(pw.data(), pw.size());
    std::puts(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ludo;
    host::ServiceHostOptions o;
    o.dataDir = defaultDataDir();
    o.backendPort = protocol::kDefaultBackendPort;
    o.socialPort = protocol::kDefaultSocialPort;
    o.realtimePort = protocol::kDefaultRealtimePort;
    o.chatPort = protocol::kDefaultChatPort;
    if (const char* pg = std::getenv("LUDO_PG")) o.pgConninfo = pg;
    bool identitiesGiven = false;
    bool secretGiven = false;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ludo-server: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        auto count = [&](size_t* out, size_t least) {
            std::string v = value();
            if (!parseCount(v, out) || *out < least) {
                std::fprintf(stderr, "ludo-server: %s: '%s' is not a count of at least %zu\n", a.c_str(), v.c_str(), least);
                std::exit(2);
            }
        };
        auto secondsValue = [&](double* out) {
            std::string v = value();
            if (!parseSeconds(v, out)) {
                std::fprintf(stderr, "ludo-server: %s: '%s' is not a number of seconds\n", a.c_str(), v.c_str());
                std::exit(2);
            }
        };
        auto port = [&](uint16_t* out) {
            std::string v = value();
            if (!parsePort(v, out)) {
                std::fprintf(stderr, "ludo-server: %s: '%s' is not a port\n", a.c_str(), v.c_str());
                std::exit(2);
            }
        };
        if (a == "--help" || a == "-h") {
            std::printf(kUsage, protocol::kDefaultBackendPort, protocol::kDefaultSocialPort, protocol::kDefaultRealtimePort,
                        protocol::kDefaultChatPort);
            return 0;
        } else if (a == "--hash-password") {
            return hashPassword();
        } else if (a == "--data") {
            o.dataDir = value();
        } else if (a == "--host") {
            o.host = value();
        } else if (a == "--backend-port") {
            port(&o.backendPort);
        } else if (a == "--social-port") {
            port(&o.socialPort);
        } else if (a == "--realtime-port") {
            port(&o.realtimePort);
        } else if (a == "--chat-port") {
            port(&o.chatPort);
        } else if (a == "--storage") {
            std::string v = value();
            if (v == "sqlite") {
                o.storage = host::StorageKind::Sqlite;
            } else if (v == "postgres") {
                o.storage = host::StorageKind::Postgres;
            } else {
                std::fprintf(stderr, "ludo-server: --storage is sqlite or postgres, not '%s'\n", v.c_str());
                return 2;
            }
        } else if (a == "--pg") {
            o.pgConninfo = value();
        } else if (a == "--secret-file") {
            o.secretFile = value();
            secretGiven = true;
        } else if (a == "--identities") {
            o.identitiesFile = value();
            identitiesGiven = true;
        } else if (a == "--http-io-threads") {
            count(&o.http.ioThreads, 1);
        } else if (a == "--http-workers") {
            count(&o.http.workers, 1);
        } else if (a == "--max-connections") {
            count(&o.http.maxConnections, 1);
        } else if (a == "--max-connections-per-address") {
            count(&o.http.maxConnectionsPerAddress, 0);
        } else if (a == "--max-header-bytes") {
            count(&o.http.maxHeaderBytes, 1024);
        } else if (a == "--max-body-bytes") {
            count(&o.http.maxBodyBytes, 1024);
        } else if (a == "--read-timeout") {
            secondsValue(&o.http.readTimeoutSeconds);
        } else if (a == "--idle-timeout") {
            secondsValue(&o.http.idleTimeoutSeconds);
        } else if (a == "--accounts-per-address-per-hour") {
            count(&o.abuse.accountsPerAddressPerHour, 0);
        } else if (a == "--recovery-mails-per-address-per-hour") {
            count(&o.abuse.recoveryMailsPerAddressPerHour, 0);
        } else if (a == "--recovery-mails-per-account-per-hour") {
            count(&o.abuse.recoveryMailsPerAccountPerHour, 0);
        } else if (a == "--free-login-failures") {
            count(&o.abuse.freeLoginFailures, 0);
        } else if (a == "--max-login-delay") {
            double d = 0;
            secondsValue(&d);
            o.abuse.maxLoginDelaySeconds = std::max<int64_t>(1, static_cast<int64_t>(d));
        } else if (a == "--realtime-max-connections") {
            count(&o.realtimeLimits.maxConnections, 1);
        } else if (a == "--realtime-connections-per-account") {
            count(&o.realtimeLimits.maxConnectionsPerAccount, 1);
        } else if (a == "--realtime-connections-per-address") {
            count(&o.realtimeLimits.maxConnectionsPerAddress, 0);
        } else if (a == "--chat-max-connections") {
            count(&o.chatLimits.maxConnections, 1);
        } else if (a == "--chat-connections-per-account") {
            count(&o.chatLimits.maxConnectionsPerAccount, 1);
        } else if (a == "--chat-connections-per-address") {
            count(&o.chatLimits.maxConnectionsPerAddress, 0);
        } else if (a == "--max-rooms") {
            count(&o.maxRooms, 1);
        } else if (a == "--game-versions") {
            std::string v = value();
            o.gameVersions.clear();
            for (size_t start = 0; start <= v.size();) {
                size_t comma = std::min(v.find(',', start), v.size());
                std::string one = v.substr(start, comma - start);
                if (one.empty() || one.size() > 32 || one.find_first_not_of("0123456789.") != std::string::npos) {
                    std::fprintf(stderr, "ludo-server: --game-versions: '%s' is not a version such as 1.4\n", one.c_str());
                    return 2;
                }
                o.gameVersions.push_back(one);
                start = comma + 1;
            }
        } else if (a == "--realtime-app-id") {
            o.realtimeAppId = value();
        } else if (a == "--chat-app-id") {
            o.chatAppId = value();
        } else {
            std::fprintf(stderr, "ludo-server: unknown option '%s' (see --help)\n", a.c_str());
            return 2;
        }
    }
    if (!secretGiven) o.secretFile = o.dataDir + "/secret.key";
    if (!identitiesGiven) {
        o.identitiesFile = apps::ShippedFile(argv[0], "social_identities.json");
        if (o.identitiesFile.empty()) {
            std::fprintf(stderr, "ludo-server: cannot find the sample social_identities.json in %s; give --identities FILE\n",
                         apps::ShippedFolder(argv[0]).string().c_str());
            return 2;
        }
    }
    if (o.storage == host::StorageKind::Postgres && o.pgConninfo.empty()) {
        std::fprintf(stderr, "ludo-server: --storage postgres needs --pg CONNINFO or LUDO_PG\n");
        return 2;
    }
    o.log = logLine;
    raiseDescriptorLimit();

    // Signals wait here until the services are up; then sigwait picks them up.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    logLine("data folder " + o.dataDir);
    bool loopback = o.host == "127.0.0.1" || o.host == "localhost" || o.host == "::1";
    if (!identitiesGiven && !loopback)
        logLine("warning: the social network's people come from the sample file, whose passwords are published in it; "
                "give --identities FILE with your own");
    host::ServiceHost services(o);
    std::string error;
    if (!services.start(&error)) {
        logLine("cannot start: " + error);
        std::fprintf(stderr, "ludo-server: %s\n", error.c_str());
        return 1;
    }
    std::printf("backend listening on %s:%u\n", o.host.c_str(), services.backendPort());
    std::printf("social listening on %s:%u\n", o.host.c_str(), services.socialPort());
    if (services.hasRealtime()) std::printf("realtime listening on udp %s:%u\n", o.host.c_str(), services.realtimePort());
    if (services.hasChat()) std::printf("chat listening on udp %s:%u\n", o.host.c_str(), services.chatPort());
    std::printf("ready\n");
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    logLine(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    services.stop();
    return 0;
}
