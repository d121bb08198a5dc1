// ludo-bench backend: the services on loopback, driven over HTTP keep-alive by
// many connections at once. Figures: user-data reads and durable updates per
// second with their latency, on SQLite and (when a server is named) on
// PostgreSQL; password logins per second, and what the other calls see while
// such a burst runs.
#include <fcntl.h>
#include <sched.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "server_child.hpp"
#include "services/protocol/defaults.hpp"

namespace ludo::bench {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The defaults here match the numbers in kUsage. runBackend clamps what the command line gives, so
// the figures can count on at least one connection and on durations above zero.
struct Settings {
    int connections = 64;
    double seconds = 3;
    double loginSeconds = 3;
    int otherConnections = 8;  // callers of ordinary calls during the login burst
    // Connection string for PostgreSQL; while it is empty the PostgreSQL figures and the pgbench
    // comparison are skipped.
    std::string pg;
    bool logins = true;
    int ioThreads = 0;  // 0: the server's default
};

const char* kUsage = R"(usage: ludo-bench backend [options]
  --connections N      kept-alive HTTP connections (default 64)
  --seconds S          seconds per figure (default 3)
  --login-seconds S    seconds of the password login burst (default 3)
  --pg CONNINFO        also measure PostgreSQL (default: $LUDO_TEST_PG when set)
  --no-logins          skip the password login figures
  --io-threads N       the server's HTTP I/O threads (default: its own default)

Every figure gives the server's CPU (its /proc/PID/stat) and the load
generator's (getrusage), both in cores, and what bounds it. With PostgreSQL,
pgbench -S runs against the same server with as many clients, for comparison.
)";

// A blocking client for one caller. Each thread that makes calls through drive, guests or the
// registration loop uses an Api of its own, so no call waits for another thread's answer on the
// same connection.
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
        // With exceptions turned off, a body that does not parse comes back as a discarded value.
        // That is not an object, so the next check turns it into nullopt like any other failure.
        auto j = json::parse(res->body, nullptr, false);
        if (!j.is_object() || !j.contains("data")) return std::nullopt;
        return j["data"];
    }

private:
    httplib::Client http_;
};

// The outcome of one measurement. Only calls that succeeded add to latencyMs, and drive and
// driveMany both sort it before they return. percentile and the maximum in print rely on that
// order.
struct Figure {
    uint64_t done = 0, failed = 0;
    double seconds = 0;
    // A negative value means not measured: measured fills in both CPU fields, while a Figure
    // straight from drive or driveMany keeps -1 and print and printBound leave the CPU part out.
    double serverCpu = -1;  // server CPU seconds over the figure, when known
    double clientCpu = -1;  // the load generator's (this process's) CPU seconds
    std::vector<double> latencyMs;

    // Counts successful calls only, over the time that really passed, which includes the wait for
    // the last answers.
    double rate() const { return seconds > 0 ? done / seconds : 0; }
    double percentile(double p) const {
        if (latencyMs.empty()) return 0;
        // Nearest rank over the sorted samples, rounded to the closest index. With 200 samples, p
        // = 0.99 gives 0.99 * 199 + 0.5 = 197.51, so index 197. The min keeps the index inside the
        // vector.
        size_t i = std::min(latencyMs.size() - 1, static_cast<size_t>(p * (latencyMs.size() - 1) + 0.5));
        return latencyMs[i];
    }
};

// Runs work(thread index, call number) on `threads` threads until `seconds`
// have passed; each call's latency is kept.
Figure drive(int threads, double seconds, const std::function<bool(int, uint64_t)>& work,
             const std::atomic<bool>* stopEarly = nullptr) {
    // One slot per thread, sized before the threads start, so each thread writes only its own
    // elements and no lock is needed. The totals are added up after the join.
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
                // The deadline is checked only between calls. A call begun just before the end
                // runs to completion and counts, which is why the elapsed time is taken after the
                // join and not assumed to be `seconds`.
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

// hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the divisions
// by cores() valid.
unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// The cores this run may use (taskset): the server child and the load
// generator share them, whatever the machine has.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores();
    return std::max(1, CPU_COUNT(&set));
}

// The length of the first whole answer in buf and its status, or 0 while it is
// still coming (the server always sends a Content-Length).
size_t wholeAnswer(const std::string& buf, int* status, std::string* body) {
    // The blank line ends the headers. Until it has arrived the length of the body cannot be
    // known, so the caller has to read more.
    auto end = buf.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    size_t length = 0;
    // Starting at the first newline skips the status line; each later newline before `end` stands
    // just ahead of a header line. The name is compared without regard to case, as HTTP header
    // names require.
    for (size_t at = buf.find('\n'); at < end; at = buf.find('\n', at + 1)) {
        static const char kName[] = "content-length:";
        if (at + sizeof kName - 1 >= buf.size()) break;
        if (strncasecmp(buf.c_str() + at + 1, kName, sizeof kName - 1) == 0)
            length = std::strtoul(buf.c_str() + at + sizeof kName, nullptr, 10);
    }
    // The whole answer is the headers, the four bytes of the blank line and the body. With `end`
    // at 100 and a length of 20, 124 bytes must be in the buffer, and 124 is returned for the
    // caller to erase. A whole answer is thus never 0 long.
    if (buf.size() < end + 4 + length) return 0;
    *status = std::atoi(buf.c_str() + 9);
    // The caller may pass null when it has no use for the body, which saves the copy.
    if (body) body->assign(buf, end + 4, length);
    return end + 4 + length;
}

// Drives `connections` kept-alive connections from a few threads through epoll,
// as pgbench -j does: each has one call in flight and sends the next as its
// answer arrives. A blocking thread per connection would make the server pay
// for waking each of them on every answer, which a client on another machine
// never costs it. request(c, n) gives call n of connection c; done(c, n, ok,
// body) hears how it went.
Figure driveMany(uint16_t port, int connections, double seconds, const std::function<std::string(int, uint64_t)>& request,
                 const std::function<void(int, uint64_t, bool, const std::string&)>& done = {}) {
    // A quarter of the cores, at least one thread and never more threads than connections. On 16
    // cores with 64 connections this gives 4 threads with 16 connections each.
    int threads = std::max(1, std::min<int>(connections, std::max(1u, cores() / 4)));
    std::vector<Figure> parts(threads);
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // State of one connection. `id` is its number across all threads, as request and done
            // see it; `n` numbers its calls from 0; `buf` holds the part of an answer received so
            // far.
            struct Conn {
                int id = 0, fd = -1;
                uint64_t n = 0;
                std::string buf;
                Clock::time_point sentAt;
                bool open = true;
            };
            std::vector<Conn> conns;
            int ep = epoll_create1(EPOLL_CLOEXEC);
            // Thread t takes connections t, t + threads, t + 2 * threads and so on, so each
            // connection belongs to exactly one thread. The callbacks may therefore keep data per
            // connection without a lock, but must not share anything else that changes.
            for (int c = t; c < connections; c += threads) {
                int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(port);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                    if (fd >= 0) ::close(fd);
                    // A connection that cannot be made counts as one failed call and is left out;
                    // the others go on without it.
                    ++parts[t].failed;
                    continue;
                }
                int one = 1;
                // Without this, Nagle's algorithm could hold back small requests and add its delay
                // to the latencies.
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                Conn conn;
                conn.id = c;
                conn.fd = fd;
                conns.push_back(std::move(conn));
            }
            auto send = [&](Conn& c) {
                std::string req = request(c.id, c.n);
                // The clock starts after the request has been built, so the time spent making its
                // JSON is not counted as latency.
                c.sentAt = Clock::now();
                // MSG_NOSIGNAL makes a send to a closed connection return an error; otherwise
                // SIGPIPE would by default end the whole benchmark.
                if (::send(c.fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) c.open = false;
            };
            // Registration waits until `conns` is complete, because epoll carries the index into
            // it. The vector does not change after this, so the indexes and the references taken
            // in the loop below stay valid. The first call of each connection goes out here.
            for (size_t k = 0; k < conns.size(); ++k) {
                epoll_event e{};
                e.events = EPOLLIN;
                e.data.u64 = k;
                epoll_ctl(ep, EPOLL_CTL_ADD, conns[k].fd, &e);
                send(conns[k]);
            }
            Figure& f = parts[t];
            f.latencyMs.reserve(1 << 16);
            std::vector<epoll_event> events(64);
            // Counts the connections still taking part, each with one call outstanding. It falls
            // when a connection fails or finishes, and the loop ends when it reaches 0.
            size_t inFlight = conns.size();
            std::string body;
            while (inFlight > 0) {
                // The timeout of 100 ms wakes the thread even when no answer comes, so that the
                // cutoff below is reached: ten seconds past the end, a thread with nothing to read
                // stops waiting for outstanding answers.
                int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
                if (n <= 0 && Clock::now() > end + std::chrono::seconds(10)) break;
                for (int k = 0; k < n; ++k) {
                    Conn& c = conns[events[k].data.u64];
                    char in[16384];
                    ssize_t got = ::recv(c.fd, in, sizeof in, 0);
                    // The peer closed the connection or the read failed, so the outstanding call
                    // is lost. The socket must leave the epoll set, since a closed one stays
                    // readable and would be reported again on each wait. It is not reopened, and
                    // its descriptor is closed with the rest at the end.
                    if (got <= 0) {
                        ++f.failed;
                        epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                        c.open = false;
                        --inFlight;
                        continue;
                    }
                    c.buf.append(in, static_cast<size_t>(got));
                    int status = 0;
                    size_t used = wholeAnswer(c.buf, &status, done ? &body : nullptr);
                    // Only part of the answer is here; what was read stays in `buf` until a later
                    // event completes it.
                    if (!used) continue;
                    // Taken before the callback and before the next request is built, so neither
                    // adds to this call's latency.
                    auto now = Clock::now();
                    c.buf.erase(0, used);
                    bool ok = status == 200;
                    if (ok) {
                        ++f.done;
                        f.latencyMs.push_back(std::chrono::duration<double, std::milli>(now - c.sentAt).count());
                    } else {
                        ++f.failed;
                    }
                    if (done) done(c.id, c.n, ok, body);
                    // The number advances after a failed call too, so a call number is never used
                    // twice on one connection.
                    ++c.n;
                    // Past the deadline a connection sends nothing more and leaves the set after
                    // its current answer, so calls already under way are drained and counted.
                    if (now < end && c.open) {
                        send(c);
                    } else {
                        epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                        --inFlight;
                    }
                }
            }
            for (auto& c : conns) ::close(c.fd);
            ::close(ep);
        });
    for (auto& p : pool) p.join();
    Figure f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& p : parts) {
        f.done += p.done;
        f.failed += p.failed;
        f.latencyMs.insert(f.latencyMs.end(), p.latencyMs.begin(), p.latencyMs.end());
    }
    std::sort(f.latencyMs.begin(), f.latencyMs.end());
    return f;
}

// Builds the request by hand for the raw sockets of driveMany. HTTP/1.1 keeps the connection open
// unless told otherwise, so no Connection header is needed. Content-Length is the body's size in
// bytes and must match exactly, or the server would misread where the next request starts.
std::string apiPost(const std::string& call, const std::string& body, const std::string& ticket) {
    return "POST /api/" + call + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-SessionTicket: " +
           ticket + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

double loadAverage() {
    // The first field of /proc/loadavg is the average over one minute; -1 stands for a value that
    // could not be read.
    double l = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = -1;
        std::fclose(f);
    }
    return l;
}

double selfCpuSeconds() {
    rusage u{};
    // RUSAGE_SELF adds up all threads of this process, finished ones included, but not its
    // children, so the server's CPU time does not leak into the load generator's.
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void print(const std::string& what, const Figure& f) {
    std::printf("%-34s %9.0f /s  (%7.0f /s per core)  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms", what.c_str(),
                f.rate(), f.rate() / cores(), f.percentile(0.50), f.percentile(0.99),
                f.latencyMs.empty() ? 0.0 : f.latencyMs.back());
    // Skipped when the CPU time was not measured or came out as zero, which also avoids dividing
    // by it.
    if (f.serverCpu > 0)
        std::printf("  server %.1f cores busy, %.0f per server core-second", f.serverCpu / f.seconds,
                    f.done / f.serverCpu);
    if (f.failed) std::printf("  (%llu failed)", static_cast<unsigned long long>(f.failed));
    std::printf("\n");
    std::fflush(stdout);
}

// What most likely held the figure down, from where the CPU went.
void printBound(const Figure& f, int connections, int ioThreads, bool onIoThreads) {
    if (f.serverCpu <= 0 || f.clientCpu < 0) return;
    double server = f.serverCpu / f.seconds, client = f.clientCpu / f.seconds;
    std::string bound;
    if (onIoThreads && server >= 0.9 * ioThreads)
        bound = "the server's " + std::to_string(ioThreads) + " HTTP I/O threads, every one busy (--io-threads)";
    else if (server + client >= 0.85 * usableCores())
        bound = "the " + std::to_string(usableCores()) + " cores this run may use, shared by the server and the load generator";
    else
        bound = "the round trip: " + std::to_string(connections) +
                " connections with one call each in flight (a durable commit, a store's answer, the other processes on the machine)";
    std::printf("    server %.1f cores, load generator %.1f cores, load average %.1f; bound: %s\n", server, client,
                loadAverage(), bound.c_str());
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
        // Drops the schema only if this object created it. CASCADE takes the tables inside along,
        // those of the server and those of pgbench alike.
        if (ok) exec("DROP SCHEMA " + name + " CASCADE");
    }
    // Connections opened with this string get the schema as their search_path, so unqualified
    // table names land in it. exec connects with `base` instead, as it creates and drops the
    // schema itself.
    std::string conninfo() const { return base + " options='-csearch_path=" + name + "'"; }
    bool exec(const std::string& sql) const {
        PGconn* c = PQconnectdb(base.c_str());
        bool good = PQstatus(c) == CONNECTION_OK;
        if (good) {
            // Both statements go in one PQexec, which returns the result of the last one, or the
            // error if one fails. Raising client_min_messages keeps the notices of a cascading
            // drop off the terminal.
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
        ServerChild::Options o;
        o.dataDir = dir;
        o.extra = {"--storage", postgres ? "postgres" : "sqlite",
                   // Every client of the bench comes from 127.0.0.1: bounds per address
                   // would measure the bounds, not the service.
                   "--max-connections-per-address", "0", "--accounts-per-address-per-hour", "0",
                   // Nor may 64 logins at once from one address wait for each other.
                   "--free-login-failures", "100000"};
        if (s.ioThreads > 0) {
            o.extra.push_back("--http-io-threads");
            o.extra.push_back(std::to_string(s.ioThreads));
        }
        // The connection string goes to the server by its environment, not among its arguments,
        // where a process listing would show a password.
        if (postgres) o.env = {{"LUDO_PG", pg}};
        child_.start(o);
    }
    bool up() const { return child_.up(); }
    uint16_t port() const { return child_.backendPort; }

    // User plus system CPU seconds of the server so far.
    double cpuSeconds() const { return child_.cpuSeconds(); }

    // Logs in n new guests at once, each on its own thread and connection, and gives them a
    // starting record. The prefix keeps groups on one server apart, such as "sqlite-0" and
    // "other-0". A guest whose login fails keeps an empty ticket, which is how dataFigures notices
    // it.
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
    ServerChild child_;
};

// Runs one figure and prints it with the server's CPU time over it.
Figure measured(Rig& rig, const std::string& what, const std::function<Figure()>& run) {
    // The CPU counters are read right before and right after the run, so the logins and other
    // preparation done earlier stay out of the figure. They cover whole processes, so two figures
    // that overlap in time cannot be told apart this way.
    double before = rig.cpuSeconds(), self = selfCpuSeconds();
    Figure f = run();
    double cpu = rig.cpuSeconds() - before;
    f.serverCpu = cpu;
    f.clientCpu = selfCpuSeconds() - self;
    print(what, f);
    return f;
}

// Figures of user-data reads and durable updates; false when an update that
// was answered is not what the store gives back after.
bool dataFigures(const Settings& s, const std::string& label, Rig& rig, double* readRate) {
    auto players = rig.guests(s.connections, label + "-");
    if (std::any_of(players.begin(), players.end(), [](const Player& p) { return p.ticket.empty(); })) {
        std::fprintf(stderr, "ludo-bench: some guests could not log in\n");
        return false;
    }
    std::vector<std::unique_ptr<Api>> apis;
    for (int i = 0; i < s.connections; ++i) apis.push_back(std::make_unique<Api>(rig.port()));
    int io = s.ioThreads > 0 ? s.ioThreads : 4;  // the server's default

    // Half read their own record, half an opponent's, as the game does.
    auto reads = measured(rig, label + " user-data reads", [&] {
        return driveMany(rig.port(), s.connections, s.seconds, [&](int c, uint64_t n) {
            json body = json::object();
            if (n & 1) body["PlayerId"] = players[(c + 1) % players.size()].id;
            return apiPost("GetUserData", body.dump(), players[c].ticket);
        });
    });
    // Reads run on the I/O threads on either store: on PostgreSQL each I/O thread
    // sends its reads down a pipelined connection of its own.
    printBound(reads, s.connections, io, true);
    if (readRate) *readRate = reads.rate();
    // Each player is written by his own connection alone, so the last answered
    // count is what the store must give back (or one past it, when a call whose
    // answer was lost had reached the store).
    std::vector<int64_t> acked(s.connections, -1), tried(s.connections, -1);
    auto updates = measured(rig, label + " durable updates", [&] {
        return driveMany(
            rig.port(), s.connections, s.seconds,
            [&](int c, uint64_t n) {
                json body = {{"Data",
                              {{"Coins", std::to_string(50000 - static_cast<int64_t>(n))}, {"GamesPlayed", std::to_string(n)}}},
                             {"Permission", "Public"}};
                tried[c] = static_cast<int64_t>(n);
                return apiPost("UpdateUserData", body.dump(), players[c].ticket);
            },
            [&](int c, uint64_t n, bool ok, const std::string&) {
                if (ok) acked[c] = static_cast<int64_t>(n);
            });
    });
    printBound(updates, s.connections, io, false);
    int lost = 0;
    for (int t = 0; t < s.connections; ++t) {
        auto d = apis[t]->call("GetUserData", json{{"Keys", {"GamesPlayed"}}}.dump(), players[t].ticket);
        int64_t stored = -1;
        if (d && (*d)["Data"].contains("GamesPlayed"))
            stored = std::atoll((*d)["Data"]["GamesPlayed"]["Value"].get<std::string>().c_str());
        if (acked[t] >= 0 && (stored < acked[t] || stored > tried[t])) ++lost;
    }
    if (lost)
        std::printf("%s: LOST DATA: %d of %d players do not read back their last answered update\n", label.c_str(), lost,
                    s.connections);
    else
        std::printf("    every player reads back his last answered update\n");
    return lost == 0;
}

// pgbench -S on the same server with as many clients, in a schema of its own;
// its transactions per second, or a negative number when it cannot run.
double pgbenchReads(const std::string& conninfo, int clients, double seconds, bool prepared) {
    // Looks on the PATH first, then in the directory pg_config reports. If pg_config is absent
    // too, the result is a path that the access check below normally rejects.
    FILE* which = popen("command -v pgbench || echo \"$(pg_config --bindir 2>/dev/null)/pgbench\"", "r");
    char path[512] = {0};
    if (!which || !std::fgets(path, sizeof path, which)) {
        if (which) pclose(which);
        return -1;
    }
    pclose(which);
    std::string exe(path);
    while (!exe.empty() && (exe.back() == '\n' || exe.back() == ' ')) exe.pop_back();
    if (access(exe.c_str(), X_OK) != 0) return -1;
    // The connection goes by the environment, where ps does not show the password.
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    if (!opts) {
        if (err) PQfreemem(err);
        return -1;
    }
    std::vector<std::string> set;
    // PQconninfoParse fills in only what the string itself gives, so a null value means not set.
    // PGOPTIONS matters most here: it carries the search_path, which puts pgbench's tables into
    // the benchmark's own schema.
    for (auto* o = opts; o->keyword; ++o) {
        if (!o->val) continue;
        std::string k = o->keyword, env;
        if (k == "host") env = "PGHOST";
        else if (k == "port") env = "PGPORT";
        else if (k == "user") env = "PGUSER";
        else if (k == "password") env = "PGPASSWORD";
        else if (k == "dbname") env = "PGDATABASE";
        else if (k == "options") env = "PGOPTIONS";
        if (env.empty()) continue;
        setenv(env.c_str(), o->val, 1);
        set.push_back(env);
    }
    PQconninfoFree(opts);
    double tps = -1;
    // Creates and fills pgbench's tables at scale 10, a million account rows, before each measured
    // run. If that fails, the run is skipped and tps stays at -1.
    std::string init = "'" + exe + "' -i -q -n -s 10 >/dev/null 2>&1";
    if (std::system(init.c_str()) == 0) {
        // At most half the cores, one at the least, and no more threads than clients. pgbench
        // takes whole seconds, so the duration is rounded and kept at 1 or more: 2.5 becomes 3,
        // and 0.2 becomes 1.
        int threads = std::max(1, std::min(clients, static_cast<int>(cores()) / 2));
        std::string run = "'" + exe + "' -S -n -M " + (prepared ? "prepared" : "simple") + " -c " + std::to_string(clients) +
                          " -j " + std::to_string(threads) +
                          " -T " + std::to_string(std::max(1, static_cast<int>(seconds + 0.5))) + " 2>/dev/null";
        if (FILE* out = popen(run.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, out))
                if (std::strncmp(line, "tps = ", 6) == 0) tps = std::atof(line + 6);
            pclose(out);
        }
    }
    // The variables are process-wide, so they are removed once pgbench is done and later children
    // do not inherit the connection.
    for (auto& e : set) unsetenv(e.c_str());
    return tps;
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
            // Login is tried when registration fails, since an earlier attempt may have made the
            // account although its answer was lost. After 20 failed rounds the account is given
            // up, and the count below ends the login figures.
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
    // Even calls read the caller's own record, odd ones update it. Thread t uses only client t and
    // player t, so neither is shared between threads.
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
    // Runs beside the second measurement of the ordinary calls. `logins` is written on this thread
    // and may be read only after the join below.
    std::thread burst([&] {
        logins = drive(n, s.loginSeconds, [&](int t, uint64_t) {
            json body = {{"TitleId", protocol::kDefaultBackendTitleId}, {"Email", emails[t]}, {"Password", "bench-password"}};
            return loginApis[t]->call("LoginWithEmail", body.dump()).has_value();
        });
    });
    // Let the burst fill the hashing pool before measuring beside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Starts 0.2 s into the burst and is 0.4 s shorter, so with the default 3 s it covers 0.2 to
    // 2.8 and lies inside the burst. Short bursts still get half a second of measuring.
    during = drive(s.otherConnections, std::max(0.5, s.loginSeconds - 0.4), ordinary);
    burst.join();
    // Neither of these figures went through measured, so print shows them without the server's
    // CPU.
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
        else if (a == "--io-threads") s.ioThreads = std::max(1, std::atoi(value().c_str()));
        else {
            std::fputs(kUsage, a == "--help" ? stdout : stderr);
            return a == "--help" ? 0 : 2;
        }
    }
    std::printf("ludo-bench backend: %d connections over HTTP keep-alive, %.1f s per figure, %u cores (%u of them for "
                "this run), load average %.1f (the load generator shares them)\n",
                s.connections, s.seconds, cores(), usableCores(), loadAverage());

    namespace fs = std::filesystem;
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("ludo-bench-backend-" + std::to_string(rd()));
    int status = 0;
    {
        Rig rig(s, false, "", (dir / "sqlite").string());
        if (!rig.up()) {
            status = 1;
        } else {
            if (!dataFigures(s, "sqlite", rig, nullptr)) status = 1;
            if (s.logins) loginFigures(s, rig);
        }
    }
    if (!s.pg.empty()) {
        PgSchema schema(s.pg);
        if (schema.ok) {
            double ours = 0;
            {
                Rig rig(s, true, schema.conninfo(), (dir / "pg").string());
                if (!rig.up()) status = 1;
                else if (!dataFigures(s, "postgres", rig, &ours)) status = 1;
            }
            // Both query modes of pgbench: simple sends each query as text to be
            // parsed anew, prepared parses it once per client as the backend does.
            double best = 0;
            for (bool prepared : {false, true}) {
                double theirs = pgbenchReads(schema.conninfo(), s.connections, s.seconds, prepared);
                if (theirs > 0)
                    std::printf("pgbench -S -M %-8s (select-only, %s), %d clients, same server: %.0f /s; the backend's "
                                "reads are %.2f of it\n",
                                prepared ? "prepared" : "simple",
                                prepared ? "each query prepared once per client" : "each query sent as text and parsed",
                                s.connections, theirs, ours / theirs);
                else
                    std::printf("pgbench -S: could not run (no pgbench, or it could not reach the server)\n");
                best = std::max(best, theirs);
            }
            if (best > 0)
                std::printf("postgres reads against the faster pgbench -S mode: %.2f (goal: at least 0.50)\n", ours / best);
        } else {
            status = 1;
        }
    } else {
        std::printf("postgres: skipped (give --pg CONNINFO or set LUDO_TEST_PG)\n");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}

}  // namespace ludo::bench
