// ludo-bench backend: the services on loopback, driven over HTTP keep-alive by
// many connections at once. Figures: user-data reads and durable updates per
// second with their latency, on SQLite and (when a server is named) on
// PostgreSQL; password logins per second, and what the other calls see while
// such a burst runs.
#include <fcntl.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench.hpp"
#include "services/protocol/defaults.hpp"

namespace ludo::bench {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Settings {
    int connections = 64;
    double seconds = 3;
    double loginSeconds = 3;
    int otherConnections = 8;  // callers of ordinary calls during the login burst
    std::string pg;
    bool logins = true;
};

const char* kUsage = R"(usage: ludo-bench backend [options]
  --connections N      kept-alive HTTP connections (default 64)
  --seconds S          seconds per figure (default 3)
  --login-seconds S    seconds of the password login burst (default 3)
  --pg CONNINFO        also measure PostgreSQL (default: $LUDO_TEST_PG when set)
  --no-logins          skip the password login figures
)";

class Api {
public:
    explicit Api(uint16_t port) : http_("127.0.0.1", port) {
        http_.set_keep_alive(true);
        http_.set_tcp_nodelay(true);
        http_.set_connection_timeout(10, 0);
        http_.set_read_timeout(30, 0);
    }
    // The answer's data, or nullopt on any failure.
    std::optional<json> call(const std::string& name, const std::string& body, const std::string& ticket = {}) {
        httplib::Headers h;
        if (!ticket.empty()) h.emplace("X-SessionTicket", ticket);
        auto res = http_.Post(("/api/" + name).c_str(), h, body, "application/json");
        if (!res || res->status != 200) return std::nullopt;
        auto j = json::parse(res->body, nullptr, false);
        if (!j.is_object() || !j.contains("data")) return std::nullopt;
        return j["data"];
    }

private:
    httplib::Client http_;
};

struct Figure {
    uint64_t done = 0, failed = 0;
    double seconds = 0;
    double serverCpu = -1;  // server CPU seconds over the figure, when known
    std::vector<double> latencyMs;

    double rate() const { return seconds > 0 ? done / seconds : 0; }
    double percentile(double p) const {
        if (latencyMs.empty()) return 0;
        size_t i = std::min(latencyMs.size() - 1, static_cast<size_t>(p * (latencyMs.size() - 1) + 0.5));
        return latencyMs[i];
    }
};

// Runs work(thread index, call number) on `threads` threads until `seconds`
// have passed; each call's latency is kept.
Figure drive(int threads, double seconds, const std::function<bool(int, uint64_t)>& work,
             const std::atomic<bool>* stopEarly = nullptr) {
    std::vector<std::vector<double>> lat(threads);
    std::vector<uint64_t> ok(threads, 0), bad(threads, 0);
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            lat[t].reserve(1 << 16);
            for (uint64_t n = 0;; ++n) {
                auto a = Clock::now();
                if (a >= end || (stopEarly && *stopEarly)) break;
                bool good = work(t, n);
                auto b = Clock::now();
                (good ? ok[t] : bad[t])++;
                if (good) lat[t].push_back(std::chrono::duration<double, std::milli>(b - a).count());
            }
        });
    }
    for (auto& p : pool) p.join();
    Figure f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int t = 0; t < threads; ++t) {
        f.done += ok[t];
        f.failed += bad[t];
        f.latencyMs.insert(f.latencyMs.end(), lat[t].begin(), lat[t].end());
    }
    std::sort(f.latencyMs.begin(), f.latencyMs.end());
    return f;
}

unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void print(const std::string& what, const Figure& f) {
    std::printf("%-34s %9.0f /s  (%7.0f /s per core)  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms", what.c_str(),
                f.rate(), f.rate() / cores(), f.percentile(0.50), f.percentile(0.99),
                f.latencyMs.empty() ? 0.0 : f.latencyMs.back());
    if (f.serverCpu > 0)
        std::printf("  server %.1f cores busy, %.0f per server core-second", f.serverCpu / f.seconds,
                    f.done / f.serverCpu);
    if (f.failed) std::printf("  (%llu failed)", static_cast<unsigned long long>(f.failed));
    std::printf("\n");
    std::fflush(stdout);
}

// A fresh schema per run, so a run neither sees nor leaves another's rows.
struct PgSchema {
    std::string base, name;
    bool ok = false;
    explicit PgSchema(std::string conninfo) : base(std::move(conninfo)) {
        std::random_device rd;
        name = "ludo_bench_" + std::to_string(rd());
        ok = exec("CREATE SCHEMA " + name);
    }
    ~PgSchema() {
        if (ok) exec("DROP SCHEMA " + name + " CASCADE");
    }
    std::string conninfo() const { return base + " options='-csearch_path=" + name + "'"; }
    bool exec(const std::string& sql) const {
        PGconn* c = PQconnectdb(base.c_str());
        bool good = PQstatus(c) == CONNECTION_OK;
        if (good) {
            PGresult* r = PQexec(c, ("SET client_min_messages TO warning; " + sql).c_str());
            good = PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!good) std::fprintf(stderr, "ludo-bench: %s", PQerrorMessage(c));
            PQclear(r);
        } else {
            std::fprintf(stderr, "ludo-bench: cannot reach PostgreSQL: %s", PQerrorMessage(c));
        }
        PQfinish(c);
        return good;
    }
};

struct Player {
    std::string id, ticket;
};

// A ludo-server child process with one storage; its CPU time is read from
// /proc so the figures can be put per core of the server alone (the load
// generator runs on the same machine and takes its share of the cores).
class Rig {
public:
    Rig(const Settings& s, bool postgres, const std::string& pg, const std::string& dir) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec).parent_path() / "ludo-server";
        std::vector<std::string> args = {exe.string(), "--data", dir, "--host", "127.0.0.1", "--backend-port", "0",
                                         "--social-port", "0", "--realtime-port", "0", "--chat-port", "0",
                                         "--storage", postgres ? "postgres" : "sqlite",
                                         // Every client of the bench comes from 127.0.0.1: bounds per address
                                         // would measure the bounds, not the service.
                                         "--max-connections-per-address", "0", "--accounts-per-address-per-hour", "0"};
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            close(out[0]);
            // The connection string goes by the environment, where ps does not show it.
            if (postgres) setenv("LUDO_PG", pg.c_str(), 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        char line[256];
        while (in && std::fgets(line, sizeof line, in)) {
            std::string l(line);
            const std::string prefix = "backend listening on 127.0.0.1:";
            if (l.rfind(prefix, 0) == 0) port_ = static_cast<uint16_t>(std::atoi(l.c_str() + prefix.size()));
            if (l == "ready\n") break;
        }
        if (in) std::fclose(in);
        if (!port_) std::fprintf(stderr, "ludo-bench: ludo-server (%s) did not start\n", exe.c_str());
        (void)s;
    }
    ~Rig() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool up() const { return port_ != 0; }
    uint16_t port() const { return port_; }

    // User plus system CPU seconds of the server so far.
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; rest >> field; ++i) {
            if (i == 14) utime = std::atof(field.c_str());
            if (i == 15) {
                stime = std::atof(field.c_str());
                break;
            }
        }
        return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    std::vector<Player> guests(int n, const std::string& prefix) {
        std::vector<Player> out(n);
        std::vector<std::thread> ts;
        for (int i = 0; i < n; ++i) {
            ts.emplace_back([&, i] {
                Api api(port());
                json body = {{"TitleId", protocol::kDefaultBackendTitleId},
                             {"CustomId", prefix + std::to_string(i)},
                             {"CreateAccount", true}};
                auto d = api.call("LoginWithCustomId", body.dump());
                if (!d) return;
                out[i] = {(*d)["PlayerId"], (*d)["SessionTicket"]};
                json data = {{"Data",
                              {{"Coins", "50000"}, {"TotalEarnings", "0"}, {"GamesPlayed", "0"}, {"TwoPlayerWins", "0"},
                               {"FourPlayerWins", "0"}, {"Chats", ""}, {"Emoji", ""}, {"AvatarIndex", "0"},
                               {"TitleFirstLogin", "1"}, {"PlayerName", "Guest" + std::to_string(100000 + i)}}},
                             {"Permission", "Public"}};
                api.call("UpdateUserData", data.dump(), out[i].ticket);
            });
        }
        for (auto& t : ts) t.join();
        return out;
    }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// Runs one figure and prints it with the server's CPU time over it.
Figure measured(Rig& rig, const std::string& what, const std::function<Figure()>& run) {
    double before = rig.cpuSeconds();
    Figure f = run();
    double cpu = rig.cpuSeconds() - before;
    f.serverCpu = cpu;
    print(what, f);
    return f;
}

void dataFigures(const Settings& s, const std::string& label, Rig& rig) {
    auto players = rig.guests(s.connections, label + "-");
    if (std::any_of(players.begin(), players.end(), [](const Player& p) { return p.ticket.empty(); })) {
        std::fprintf(stderr, "ludo-bench: some guests could not log in\n");
        return;
    }
    std::vector<std::unique_ptr<Api>> apis;
    for (int i = 0; i < s.connections; ++i) apis.push_back(std::make_unique<Api>(rig.port()));

    // Half read their own record, half an opponent's, as the game does.
    measured(rig, label + " user-data reads", [&] {
        return drive(s.connections, s.seconds, [&](int t, uint64_t n) {
            json body = json::object();
            if (n & 1) body["PlayerId"] = players[(t + 1) % players.size()].id;
            return apis[t]->call("GetUserData", body.dump(), players[t].ticket).has_value();
        });
    });
    measured(rig, label + " durable updates", [&] {
        return drive(s.connections, s.seconds, [&](int t, uint64_t n) {
            json body = {{"Data",
                          {{"Coins", std::to_string(50000 - static_cast<int64_t>(n))}, {"GamesPlayed", std::to_string(n)}}},
                         {"Permission", "Public"}};
            return apis[t]->call("UpdateUserData", body.dump(), players[t].ticket).has_value();
        });
    });
}

void loginFigures(const Settings& s, Rig& rig) {
    // E-mail accounts to log in to; registering them is itself a hashing burst.
    int n = s.connections;
    std::vector<std::string> emails(n);
    std::vector<std::thread> ts;
    std::atomic<int> registered{0};
    for (int i = 0; i < n; ++i) {
        emails[i] = "bench" + std::to_string(i) + "@example.org";
        ts.emplace_back([&, i] {
            Api api(rig.port());
            json body = {{"TitleId", protocol::kDefaultBackendTitleId}, {"Email", emails[i]}, {"Password", "bench-password"}};
            for (int tries = 0; tries < 20; ++tries)
                if (api.call("RegisterWithEmail", body.dump()) || api.call("LoginWithEmail", body.dump())) {
                    ++registered;
                    break;
                }
        });
    }
    for (auto& t : ts) t.join();
    if (registered != n) {
        std::fprintf(stderr, "ludo-bench: only %d of %d e-mail accounts were made\n", registered.load(), n);
        return;
    }
    auto others = rig.guests(s.otherConnections, "other-");

    // Ordinary calls alone first, so the burst's effect on them shows.
    std::vector<std::unique_ptr<Api>> otherApis;
    for (int i = 0; i < s.otherConnections; ++i) otherApis.push_back(std::make_unique<Api>(rig.port()));
    auto ordinary = [&](int t, uint64_t k) {
        if (k & 1)
            return otherApis[t]
                ->call("UpdateUserData", json{{"Data", {{"Coins", std::to_string(k)}}}, {"Permission", "Public"}}.dump(),
                       others[t].ticket)
                .has_value();
        return otherApis[t]->call("GetUserData", "{}", others[t].ticket).has_value();
    };
    measured(rig, "other calls, no logins (" + std::to_string(s.otherConnections) + " conn)",
             [&] { return drive(s.otherConnections, s.loginSeconds, ordinary); });

    std::vector<std::unique_ptr<Api>> loginApis;
    for (int i = 0; i < n; ++i) loginApis.push_back(std::make_unique<Api>(rig.port()));
    Figure logins, during;
    std::thread burst([&] {
        logins = drive(n, s.loginSeconds, [&](int t, uint64_t) {
            json body = {{"TitleId", protocol::kDefaultBackendTitleId}, {"Email", emails[t]}, {"Password", "bench-password"}};
            return loginApis[t]->call("LoginWithEmail", body.dump()).has_value();
        });
    });
    // Let the burst fill the hashing pool before measuring beside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    during = drive(s.otherConnections, std::max(0.5, s.loginSeconds - 0.4), ordinary);
    burst.join();
    print("password logins (" + std::to_string(n) + " conn)", logins);
    print("other calls during the login burst", during);
}

}  // namespace

int runBackend(const Args& args) {
    Settings s;
    if (const char* pg = std::getenv("LUDO_TEST_PG")) s.pg = pg;
    for (size_t i = 0; i < args.size(); ++i) {
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "ludo-bench backend: %s needs a value\n", args[i].c_str());
                std::exit(2);
            }
            return args[++i];
        };
        const std::string& a = args[i];
        if (a == "--connections") s.connections = std::max(1, std::atoi(value().c_str()));
        else if (a == "--seconds") s.seconds = std::max(0.2, std::atof(value().c_str()));
        else if (a == "--login-seconds") s.loginSeconds = std::max(0.6, std::atof(value().c_str()));
        else if (a == "--pg") s.pg = value();
        else if (a == "--no-logins") s.logins = false;
        else {
            std::fputs(kUsage, a == "--help" ? stdout : stderr);
            return a == "--help" ? 0 : 2;
        }
    }
    std::printf("ludo-bench backend: %d connections over HTTP keep-alive, %.1f s per figure, %u cores\n",
                s.connections, s.seconds, cores());

    namespace fs = std::filesystem;
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("ludo-bench-backend-" + std::to_string(rd()));
    int status = 0;
    {
        Rig rig(s, false, "", (dir / "sqlite").string());
        if (!rig.up()) {
            status = 1;
        } else {
            dataFigures(s, "sqlite", rig);
            if (s.logins) loginFigures(s, rig);
        }
    }
    if (!s.pg.empty()) {
        PgSchema schema(s.pg);
        if (schema.ok) {
            Rig rig(s, true, schema.conninfo(), (dir / "pg").string());
            if (rig.up()) dataFigures(s, "postgres", rig);
        }
    } else {
        std::printf("postgres: skipped (give --pg CONNINFO or set LUDO_TEST_PG)\n");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}

}  // namespace ludo::bench
