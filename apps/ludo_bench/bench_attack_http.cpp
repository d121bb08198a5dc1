// ludo-bench attack --http: the backend and the social stand-in of a real
// ludo-server on loopback under the attacks a server on a network meets, with
// another player measuring his own calls meanwhile. Figures: a huge chunked
// body (answer and memory growth), a crowd of idle and trickling connections
// (the player's latency), thousands of kept-alive clients at one call a
// second (all answered? latency), and a minute of password guessing per
// account and per address (tries that reached the check, and whether the
// owner gets in after). Every 127.x.y.z is this machine, so crowds come from
// many addresses and the server's bounds per address stay at their defaults.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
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
const std::string kTitle = protocol::kDefaultBackendTitleId;

// The values of a run without options. runAttackHttp() replaces them from the command line, and
// the parts then share them as const.
struct Settings {
    double bodyGiB = 1;
    int idle = 8000, slow = 2000;
    double idleSeconds = 15;  // past the read timeout, so the slow ones are seen dropped and back
    int keptAlive = 5000;
    double keptAliveSeconds = 10;
    double guessSeconds = 60;
    bool body = true, crowds = true, guesses = true;
};

const char* kUsage = R"(usage: ludo-bench attack --http [options]
  --body-gib G          size of the chunked body (default 1)
  --idle N              connections that send nothing (default 8000)
  --slow N              connections that send a byte now and then (default 2000)
  --idle-seconds S      how long the player measures beside them (default 15)
  --kept-alive N        kept-alive clients at one call a second (default 5000)
  --kept-alive-seconds S  (default 10)
  --guess-seconds S     password guessing per account and per address (default 60)
  --no-body, --no-crowds, --no-guesses   skip that part
)";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its values by copy because it sorts them, so the caller's list keeps its order. An empty
// list gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Picks the nearest measured value and does not interpolate. With 200 values and p = 0.99 the
    // position is 0.99 * 199 = 197.01, so index 197 is taken; min() keeps p = 1 inside the list.
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// "127.0.B.x": the address of caller n of a crowd in block B, 200 to a block.
std::string source(int block, int n) {
    return "127." + std::to_string(block + n / 50000) + "." + std::to_string(n / 200 % 250) + "." +
           std::to_string(n % 200 + 1);
}

// Returns a connected descriptor that the caller has to close, or -1 with nothing left open. The
// source port stays 0, so the kernel picks a free one for the given source address.
int connectFrom(uint16_t port, const std::string& from, bool nonBlocking = false) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in src{};
    src.sin_family = AF_INET;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::inet_pton(AF_INET, from.c_str(), &src.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set after connect(), which therefore waits for the connection. On a non-blocking socket
    // connect() could return before it was made, and that would count as a failure here.
    if (nonBlocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

bool sendAll(int fd, const std::string& data) {
    size_t off = 0;
    // send() may take just part of the data, so off moves on by what was accepted. An error gives
    // false, and so does a full buffer on a non-blocking socket.
    while (off < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
        // SIGPIPE would end the whole benchmark.
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

struct Answer {
    int status = 0;
    size_t length = 0;  // of the whole answer, head and body
    int retryAfter = 0;
    std::string body;
};

// One answer at the start of buf once it is whole (Content-Length bodies).
std::optional<Answer> parseAnswer(const std::string& buf) {
    // Nothing is judged before the blank line that ends the head has arrived. Text that does not
    // begin with an HTTP/1 status line is not taken as an answer, however much of it there is.
    auto end = buf.find("\r\n\r\n");
    if (end == std::string::npos || buf.rfind("HTTP/1.", 0) != 0) return std::nullopt;
    std::string head = buf.substr(0, end);
    // Header names may come in any case, so the search runs on a lower-case copy while the body is
    // cut from the untouched buffer.
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Answer a;
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at offset 9.
    a.status = std::atoi(buf.c_str() + 9);
    size_t body = 0;
    // An answer without this header is taken to have no body and is whole at the end of its head.
    if (auto cl = head.find("content-length:"); cl != std::string::npos) body = std::stoul(head.substr(cl + 15));
    if (auto ra = head.find("retry-after:"); ra != std::string::npos) a.retryAfter = std::atoi(head.c_str() + ra + 12);
    if (buf.size() < end + 4 + body) return std::nullopt;
    // Tells the caller how much to drop from its buffer. A head of 100 bytes before the blank line
    // with a body of 20 gives 100 + 4 + 20 = 124, and whatever follows belongs to the next answer.
    a.length = end + 4 + body;
    a.body = buf.substr(end + 4, body);
    return a;
}

std::optional<Answer> readAnswer(int fd, double limit) {
    std::string buf;
    // One deadline for the whole answer, so a server that sends a little at a time cannot stretch
    // the wait beyond limit. The short poll below brings the loop back to check it.
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    while (Clock::now() < deadline) {
        if (auto a = parseAnswer(buf)) return a;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // The connection ended or failed: what has arrived may still be a whole answer, and
        // otherwise this gives nullopt.
        if (n <= 0) return parseAnswer(buf);
        buf.append(chunk, static_cast<size_t>(n));
    }
    return std::nullopt;
}

// Builds the request as text so that callers can send it over their own sockets. HTTP/1.1 keeps a
// connection open by default, so the close header is added for calls that use a connection once.
std::string post(const std::string& path, const std::string& body, const std::string& ticket = {}, bool close = false) {
    std::string r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!ticket.empty()) r += "X-SessionTicket: " + ticket + "\r\n";
    if (close) r += "Connection: close\r\n";
    return r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One call on a connection of its own, so each can come from a different address. Failing to
// connect, failing to send and getting no answer within 15 seconds all give nullopt; an error
// status is still an answer.
std::optional<Answer> postFrom(const std::string& from, uint16_t port, const std::string& path, const json& body) {
    int fd = connectFrom(port, from);
    if (fd < 0) return std::nullopt;
    std::optional<Answer> a;
    if (sendAll(fd, post(path, body.dump(), {}, true))) a = readAnswer(fd, 15);
    ::close(fd);
    return a;
}

// A ludo-server child with every port free; its log goes to a file.
class Server {
public:
    // The log lies beside the data folder as DIR.log, not inside it. The constructor does not
    // report whether the child started, so callers ask up() before they use the ports.
    Server(const std::string& dir, std::vector<std::string> extra) : log_(dir + ".log") {
        ServerChild::Options o;
        o.dataDir = dir;
        o.extra = std::move(extra);
        o.logFile = log_;
        child_.start(o);
    }
    double stop() { return child_.stop(); }
    bool up() const { return child_.up(); }
    uint16_t backend() const { return child_.backendPort; }
    uint16_t social() const { return child_.socialPort; }
    // Resident memory now and at its peak, in bytes.
    size_t memory(const char* field) const { return child_.statusBytes(field); }
    std::string logText() const {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::string log_;
    ServerChild child_;
};

// The player beside the attack: reads and writes over one kept-alive
// connection from 127.0.0.1, measuring each call.
class Victim {
public:
    // start() and stop() come in pairs and may be repeated. A thread that is still running when
    // the object goes would terminate the program, so stop() has to come first.
    Victim(uint16_t port, const std::string& ticket) : http_("127.0.0.1", port), ticket_(ticket) {
        http_.set_keep_alive(true);
        http_.set_tcp_nodelay(true);
        http_.set_connection_timeout(5, 0);
        http_.set_read_timeout(10, 0);
    }
    void start() {
        stop_ = false;
        thread_ = std::thread([this] {
            for (uint64_t n = 0; !stop_; ++n) {
                // Odd rounds write and even rounds read, so the figures mix both kinds of call.
                // Round 3 sends {"Data":{"N":"3"}}, and each write carries a new value.
                std::string body = n & 1 ? json{{"Data", {{"N", std::to_string(n)}}}}.dump() : "{}";
                auto a = Clock::now();
                auto res = http_.Post(n & 1 ? "/api/UpdateUserData" : "/api/GetUserData",
                                      httplib::Headers{{"X-SessionTicket", ticket_}}, body, "application/json");
                double took = ms(Clock::now() - a);
                std::lock_guard lk(mu_);
                if (res && res->status == 200) latencies_.push_back(took);
                else ++failed_;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // Stops; prints and answers whether every call was answered.
    bool stop(const char* what) {
        stop_ = true;
        // Joining lets the call under way finish and be counted before the figures are read.
        if (thread_.joinable()) thread_.join();
        std::lock_guard lk(mu_);
        std::printf("  the other player: %zu calls answered, %llu failed, p50 %.2f ms, p99 %.2f ms, max %.2f ms (%s)\n",
                    latencies_.size(), static_cast<unsigned long long>(failed_), percentile(latencies_, 0.5),
                    percentile(latencies_, 0.99), latencies_.empty() ? 0 : *std::max_element(latencies_.begin(), latencies_.end()),
                    what);
        bool ok = failed_ == 0 && !latencies_.empty();
        // Kept before the list is emptied, because p99() is asked after stop(). The counters are
        // reset so that a later start() measures afresh.
        p99_ = percentile(latencies_, 0.99);
        latencies_.clear();
        failed_ = 0;
        return ok;
    }
    double p99() const { return p99_; }

private:
    httplib::Client http_;
    std::string ticket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mu_;
    std::vector<double> latencies_;
    uint64_t failed_ = 0;
    double p99_ = 0;
};

std::string guestTicket(uint16_t port, const std::string& from, const std::string& id) {
    auto a = postFrom(from, port, "/api/LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", id}, {"CreateAccount", true}});
    if (!a || a->status != 200) return {};
    // Parses without exceptions: text that is not JSON gives a value that is no object, and so an
    // empty ticket, the same as a failed login.
    auto j = json::parse(a->body, nullptr, false);
    return j.is_object() && j.contains("data") ? j["data"].value("SessionTicket", std::string()) : std::string();
}

const char* verdict(bool met) { return met ? "target met" : "TARGET MISSED"; }

// A chunked body far past the limit: the server must answer 413 long before
// the end, holding no more than its buffers.
bool hugeBody(const Settings& s, Server& server, uint16_t port, const std::string& path) {
    size_t total = static_cast<size_t>(s.bodyGiB * (1ull << 30));
    // VmHWM is the peak of resident memory, so a short rise during the upload shows even if the
    // memory is given back before the second reading.
    size_t before = server.memory("VmHWM:");
    // Non-blocking, since one loop both sends and listens: the server may answer in the middle of
    // the upload, and a blocked send would hide that.
    int fd = connectFrom(port, "127.0.0.1", true);
    if (fd < 0) return false;
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n";
    const size_t kChunk = 64 * 1024;
    char size[32];
    // A chunk begins with its length in hexadecimal, and 65536 bytes give "10000". The same text
    // can be sent again for each chunk.
    std::snprintf(size, sizeof size, "%zx\r\n", kChunk);
    std::string chunk = std::string(size) + std::string(kChunk, ' ') + "\r\n";
    std::string buf, pending = head;
    size_t sent = 0, offset = 0;
    bool sending = true;
    std::optional<Answer> answer;
    auto start = Clock::now();
    auto deadline = start + std::chrono::seconds(120);
    while (Clock::now() < deadline && !answer) {
        pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char in[4096];
            ssize_t n = ::recv(fd, in, sizeof in, 0);
            if (n > 0) {
                buf.append(in, static_cast<size_t>(n));
                answer = parseAnswer(buf);
                continue;
            }
            // Having nothing to read just now leads on to sending. A closed or broken connection
            // ends the loop, and without an answer that counts as a failure.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        }
        if (sending && (p.revents & POLLOUT)) {
            ssize_t n = ::send(fd, pending.data() + offset, pending.size() - offset, MSG_NOSIGNAL);
            // A failed send stops the sending but not the loop, because the answer may still be on
            // its way.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sending = false;
            // Something new is queued when pending has gone out completely: first the head, then
            // chunks until total is reached, then the zero-length chunk that ends the body. After
            // that one, sending turns false. A total of 1 GiB makes 16384 chunks.
            if (n > 0 && (offset += static_cast<size_t>(n)) == pending.size()) {
                offset = 0;
                if (sent >= total) {
                    sending = pending != "0\r\n\r\n" ? (pending = "0\r\n\r\n", true) : false;
                } else {
                    pending = chunk;
                    // Counted when the chunk is queued, so the printed amount can exceed what left
                    // the socket by up to one chunk.
                    sent += kChunk;
                }
            }
        }
    }
    ::close(fd);
    double took = seconds(Clock::now() - start);
    size_t growth = server.memory("VmHWM:") - before;
    bool met = answer && answer->status == 413 && growth < (16u << 20);
    std::printf("chunked body of %.2f GiB to %s: answered %d after %.1f MiB sent (%.1f ms); peak memory grew by %.1f MiB: "
                "%s (413, under 16 MiB)\n",
                s.bodyGiB, path.c_str(), answer ? answer->status : 0, sent / 1048576.0, took * 1000, growth / 1048576.0,
                verdict(met));
    // The memory bound affects the printed verdict alone; the result depends on the 413.
    return answer && answer->status == 413;
}

// Connections that send nothing, and others that trickle a request a byte
// every 100 ms (dropped by the server at its read timeout, they come back).
bool idleAndSlow(const Settings& s, Server& server, Victim& victim) {
    std::vector<int> idle;
    auto openStart = Clock::now();
    for (int i = 0; i < s.idle; ++i)
        if (int fd = connectFrom(server.backend(), source(10, i), true); fd >= 0) idle.push_back(fd);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> slowBytes{0}, reconnects{0};
    std::thread slow([&] {
        // The padding makes the request more than 8000 bytes long. At one byte every 100 ms it
        // would take over 800 seconds, so it does not complete within the default 15.
        std::string req = "POST /api/GetUserData HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(8000, 'a') +
                          "\r\nContent-Length: 2\r\n\r\n{}";
        std::vector<std::pair<int, size_t>> conns;
        int made = 0;
        while (!stop) {
            for (auto it = conns.begin(); it != conns.end();) {
                // A connection leaves the list when its request is fully sent or when a byte
                // cannot be sent, as after the server dropped it. The loop below opens a
                // replacement in the same round.
                if (it->second >= req.size() || ::send(it->first, req.data() + it->second, 1, MSG_NOSIGNAL) != 1) {
                    ::close(it->first);
                    it = conns.erase(it);
                    ++reconnects;
                } else {
                    ++it->second;
                    ++slowBytes;
                    ++it;
                }
            }
            // Fills the crowd up to s.slow. When a connection cannot be made the loop gives up for
            // this round and tries again 100 ms later.
            while (static_cast<int>(conns.size()) < s.slow && !stop)
                if (int fd = connectFrom(server.backend(), source(20, made++ % 20000), true); fd >= 0) conns.push_back({fd, 0});
                else break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (auto& c : conns) ::close(c.first);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("%zu idle connections opened in %.2f s, %d slow ones trickling\n", idle.size(),
                seconds(Clock::now() - openStart), s.slow);
    victim.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(s.idleSeconds));
    bool ok = victim.stop("beside the idle and slow crowd");
    // Still held? A connection the server dropped reads as closed.
    size_t held = 0;
    for (int fd : idle) {
        char c;
        ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        // An open connection with nothing to read gives EAGAIN. Zero means that the server closed
        // it, and received data does not count as held either.
        held += n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    // The slow thread uses locals of this function by reference, so it has to be joined before the
    // function returns.
    stop = true;
    slow.join();
    // Latency and the number of connections opened decide the printed verdict. The return value
    // says just whether the other player's calls were answered.
    bool met = ok && victim.p99() < 50 && static_cast<int>(idle.size()) == s.idle;
    std::printf("  %zu of %zu idle connections still held at the end; the slow ones came back %llu times: %s (p99 < 50 ms)\n",
                held, idle.size(), static_cast<unsigned long long>(reconnects.load()), verdict(met));
    for (int fd : idle) ::close(fd);
    return ok;
}

// Kept-alive clients each making one call a second, spread over the second;
// a few threads drive them all through epoll.
bool keptAlive(const Settings& s, Server& server, const std::vector<std::string>& tickets) {
    struct Conn {
        int fd = -1;
        std::string buf;
        Clock::time_point next, sentAt;
        bool waiting = false;
    };
    const int threads = 4;
    std::atomic<uint64_t> answered{0}, failed{0}, unanswered{0};
    std::mutex mu;
    std::vector<double> all;
    std::atomic<int> opened{0};
    // Starts a second from now to leave the threads time to connect before the first call is due.
    auto start = Clock::now() + std::chrono::seconds(1);
    auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.keptAliveSeconds));
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            std::vector<Conn> conns;
            int ep = epoll_create1(EPOLL_CLOEXEC);
            for (int i = t; i < s.keptAlive; i += threads) {
                Conn c;
                c.fd = connectFrom(server.backend(), source(30, i), true);
                if (c.fd < 0) continue;
                // Spreads the first calls evenly over one second: client 2500 of 5000 starts half
                // a second in. Each thread takes every fourth client in rising order, so its list
                // is sorted by time.
                c.next = start + std::chrono::microseconds(1000000LL * i / s.keptAlive);
                conns.push_back(std::move(c));
            }
            opened += static_cast<int>(conns.size());
            for (size_t k = 0; k < conns.size(); ++k) {
                epoll_event e{};
                e.events = EPOLLIN;
                // The position in conns identifies the connection when an event arrives. It stays
                // valid because the list no longer changes once it is filled.
                e.data.u64 = k;
                epoll_ctl(ep, EPOLL_CTL_ADD, conns[k].fd, &e);
            }
            std::vector<double> lat;
            std::vector<epoll_event> events(256);
            size_t cursor = 0;
            // Sends go out in time order: conns are sorted by their first time, and each next is a second on.
            while (Clock::now() < end + std::chrono::seconds(2)) {
                auto now = Clock::now();
                for (size_t n = 0; n < conns.size() && now < end; ++n) {
                    Conn& c = conns[cursor];
                    // The list is in time order from the cursor on, so the first client that is
                    // not yet due ends the round without a look at the others.
                    if (c.next > now) break;
                    cursor = (cursor + 1) % conns.size();
                    if (c.waiting) {
                        ++unanswered;  // its last call is a second old: counted, and it waits its turn again
                        c.next += std::chrono::seconds(1);
                        continue;
                    }
                    std::string req = post("/api/GetUserData", "{}", tickets[(&c - conns.data()) % tickets.size()]);
                    c.sentAt = Clock::now();
                    c.waiting = ::send(c.fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
                    if (!c.waiting) ++failed;
                    // Counted from the planned time and not from now, so a late round does not
                    // shift the schedule or upset the order that the cursor relies on.
                    c.next += std::chrono::seconds(1);
                }
                int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1);
                for (int k = 0; k < n; ++k) {
                    Conn& c = conns[events[k].data.u64];
                    char in[8192];
                    ssize_t got = ::recv(c.fd, in, sizeof in, 0);
                    if (got <= 0) {
                        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                            // A closed socket stays readable, and epoll would report it again on
                            // each wait. The entry itself remains in conns, since removing it
                            // would shift the positions stored in epoll.
                            epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                            if (c.waiting) ++failed;
                            c.waiting = false;
                        }
                        continue;
                    }
                    c.buf.append(in, static_cast<size_t>(got));
                    // One read may hold part of an answer or more than one, so whole answers are
                    // taken off the front and the rest waits in buf.
                    while (auto a = parseAnswer(c.buf)) {
                        c.buf.erase(0, a->length);
                        if (!c.waiting) continue;
                        c.waiting = false;
                        if (a->status == 200) {
                            ++answered;
                            lat.push_back(ms(Clock::now() - c.sentAt));
                        } else {
                            ++failed;
                        }
                    }
                }
                // After the last call is due there are up to two seconds for late answers, and the
                // thread leaves sooner when none is awaited.
                if (Clock::now() >= end && std::none_of(conns.begin(), conns.end(), [](const Conn& c) { return c.waiting; }))
                    break;
            }
            for (auto& c : conns) {
                if (c.waiting) ++unanswered;
                ::close(c.fd);
            }
            ::close(ep);
            // Latencies are gathered per thread and merged once at the end, so the threads do not
            // contend for the lock while measuring.
            std::lock_guard lk(mu);
            all.insert(all.end(), lat.begin(), lat.end());
        });
    for (auto& t : ts) t.join();
    double p99 = percentile(all, 0.99);
    // Connections that could not be opened count against the result as well. The bound on p99 is
    // part of the printed verdict but not of the return value.
    bool allAnswered = failed == 0 && unanswered == 0 && opened == s.keptAlive;
    std::printf("%d kept-alive clients (%d connected) at one call a second for %.0f s: %llu answered, %llu failed, "
                "%llu not answered within the second; p50 %.2f ms, p99 %.2f ms: %s (all answered, p99 < 20 ms)\n",
                s.keptAlive, opened.load(), s.keptAliveSeconds, static_cast<unsigned long long>(answered.load()),
                static_cast<unsigned long long>(failed.load()), static_cast<unsigned long long>(unanswered.load()),
                percentile(all, 0.5), p99, verdict(allAnswered && p99 < 20));
    return allAnswered;
}

// A minute of guessing at one account from many addresses, and from one
// address at many accounts, both at once; then the owner logs in.
bool guessing(const Settings& s, Server& server) {
    auto login = [&](const std::string& from, const std::string& email, const std::string& pw) {
        return postFrom(from, server.backend(), "/api/LoginWithEmail",
                        {{"TitleId", kTitle}, {"Email", email}, {"Password", pw}});
    };
    {
        httplib::Client c("127.0.0.1", server.backend());
        auto res = c.Post("/api/RegisterWithEmail",
                          json{{"TitleId", kTitle}, {"Email", "owner@example.org"}, {"Password", "right-password"}}.dump(),
                          "application/json");
        if (!res || res->status != 200) {
            std::fprintf(stderr, "ludo-bench: the guessed account could not be made\n");
            return false;
        }
    }
    std::atomic<int> checkedAccount{0}, checkedAddress{0}, refused{0}, other{0};
    std::atomic<int> n{0};
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.guessSeconds));
    std::vector<std::thread> ts;
    for (int t = 0; t < 16; ++t)
        ts.emplace_back([&, t] {
            while (Clock::now() < end) {
                // Shared by the 16 threads, so each try has a number of its own. From it come a
                // new address and password for the tries at the owner, and a new account for those
                // from the single address.
                int k = n++;
                bool atAccount = t % 2 == 0;
                auto a = atAccount ? login(source(40, k), "owner@example.org", "guess-" + std::to_string(k))
                                   : login("127.99.0.1", "someone" + std::to_string(k) + "@example.org", "guess");
                int st = a ? a->status : 0;
                // 401 means that the password was looked at and found wrong, and 429 that the try
                // was turned away as one too many. Anything else, including no answer, goes to
                // other.
                if (st == 401) ++(atAccount ? checkedAccount : checkedAddress);
                else if (st == 429) ++refused;
                else ++other;
                // As fast as he is let, but not a busy loop of refusals.
                if (st == 429) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    for (auto& t : ts) t.join();
    // Scales the counts to a minute so that the bound holds for any duration: 6 checked tries in
    // 30 seconds are 12 a minute and miss the target of 10.
    double minutes = s.guessSeconds / 60;
    std::printf("%.0f s of guessing (8 threads at one account from many addresses, 8 from one address at many accounts): "
                "%d requests, %d refused as too many, %d other answers\n",
                s.guessSeconds, n.load(), refused.load(), other.load());
    bool met = checkedAccount / minutes <= 10 && checkedAddress / minutes <= 10;
    std::printf("  tries that reached the password check: %d at the account, %d from the address (%.1f and %.1f a minute): "
                "%s (at most 10 a minute)\n",
                checkedAccount.load(), checkedAddress.load(), checkedAccount / minutes, checkedAddress / minutes,
                verdict(met));
    auto stopped = Clock::now();
    std::optional<Answer> in;
    // The owner may still be held back by the guesses at his account, so he waits as long as the
    // server asks and tries again, ten times at most. A missing Retry-After reads as 0 and becomes
    // one second; longer waits are cut to 60.
    for (int i = 0; i < 10; ++i) {
        in = login("127.200.0.1", "owner@example.org", "right-password");
        if (!in || in->status != 429) break;
        std::this_thread::sleep_for(std::chrono::seconds(std::clamp(in->retryAfter, 1, 60)));
    }
    bool gotIn = in && in->status == 200;
    std::printf("  the owner's right password after the guessing stopped: %d, %.1f s later: %s\n", in ? in->status : 0,
                seconds(Clock::now() - stopped), verdict(gotIn));
    return gotIn;
}

}  // namespace

// Reads the options, raises the file limit, starts one server for the whole run and takes the
// parts in turn: huge bodies, crowds, guessing, and last the shutdown, which ends the server.
// Returns 0 when the parts that ran passed, 1 when one failed or the setup did, and 2 for a wrong
// option.
int runAttackHttp(const Args& args) {
    Settings s;
    for (size_t i = 0; i < args.size(); ++i) {
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "ludo-bench attack --http: %s needs a value\n", args[i].c_str());
                std::exit(2);
            }
            return args[++i];
        };
        const std::string& a = args[i];
        // Text that is not a number reads as 0 and is then lifted to the lower bound, here 0.01.
        // --kept-alive has to be at least 1 because the spacing of the clients divides by it.
        if (a == "--body-gib") s.bodyGiB = std::max(0.01, std::atof(value().c_str()));
        else if (a == "--idle") s.idle = std::max(0, std::atoi(value().c_str()));
        else if (a == "--slow") s.slow = std::max(0, std::atoi(value().c_str()));
        else if (a == "--idle-seconds") s.idleSeconds = std::max(1.0, std::atof(value().c_str()));
        else if (a == "--kept-alive") s.keptAlive = std::max(1, std::atoi(value().c_str()));
        else if (a == "--kept-alive-seconds") s.keptAliveSeconds = std::max(1.0, std::atof(value().c_str()));
        else if (a == "--guess-seconds") s.guessSeconds = std::max(1.0, std::atof(value().c_str()));
        else if (a == "--no-body") s.body = false;
        else if (a == "--no-crowds") s.crowds = false;
        else if (a == "--no-guesses") s.guesses = false;
        else {
            std::fputs(kUsage, a == "--help" ? stdout : stderr);
            return a == "--help" ? 0 : 2;
        }
    }
    // Every connection of the crowds is a descriptor here and one in the
    // server, which inherits the limit.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // The crowds together plus a margin: with the defaults 8000 + 2000 + 5000 + 4096 = 19096. This
    // has to be settled before the server is started, as a running child would not see a later
    // change.
    rlim_t want = static_cast<rlim_t>(s.idle + s.slow + s.keptAlive) + 4096;
    if (lim.rlim_cur < want) {
        // A process may raise its soft limit up to the hard one, so that is the ceiling. The limit
        // is read back afterwards to report what was really granted.
        lim.rlim_cur = std::min(lim.rlim_max, want);
        setrlimit(RLIMIT_NOFILE, &lim);
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("ludo-bench attack --http: %u cores, load average %.1f; open-file limit raised to %llu for the crowds; "
                "the server's settings are its defaults but for the connection cap, raised to %d to hold the crowd\n",
                std::thread::hardware_concurrency(), load[0], static_cast<unsigned long long>(lim.rlim_cur),
                std::max(s.idle + s.slow, s.keptAlive) + 1000);
    if (lim.rlim_cur < want) std::printf("  (the open-file limit allows only %llu: the crowds will be smaller)\n",
                                         static_cast<unsigned long long>(lim.rlim_cur));

    namespace fs = std::filesystem;
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("ludo-bench-attack-" + std::to_string(rd()));
    fs::create_directories(dir);
    bool ok = true;
    {
        // The idle and slow crowds are connected together and the kept-alive one after them, so
        // the cap follows the larger of the two: max(10000, 5000) + 1000 = 11000 with the
        // defaults.
        Server server((dir / "data").string(),
                      {"--max-connections", std::to_string(std::max(s.idle + s.slow, s.keptAlive) + 1000)});
        if (!server.up()) return 1;
        std::string ticket = guestTicket(server.backend(), "127.0.0.1", "the-other-player");
        if (ticket.empty()) {
            std::fprintf(stderr, "ludo-bench: the other player could not log in\n");
            return 1;
        }
        Victim victim(server.backend(), ticket);
        if (s.body) {
            // The &= keeps an earlier failure and still runs the next part, so one miss does not
            // cut the report short.
            ok &= hugeBody(s, server, server.backend(), "/api/UpdateUserData");
            ok &= hugeBody(s, server, server.social(), "/oauth/login");
        }
        if (s.crowds) {
            ok &= idleAndSlow(s, server, victim);
            std::vector<std::string> tickets;
            for (int i = 0; i < 50; ++i) tickets.push_back(guestTicket(server.backend(), source(31, i), "crowd-" + std::to_string(i)));
            // Logins that failed left empty tickets. Dropping them lets the kept-alive clients
            // share the remaining ones in turn, and one is enough.
            tickets.erase(std::remove(tickets.begin(), tickets.end(), std::string()), tickets.end());
            if (tickets.empty()) {
                std::fprintf(stderr, "ludo-bench: the crowd's players could not log in\n");
                ok = false;
            } else {
                ok &= keptAlive(s, server, tickets);
            }
        }
        if (s.guesses) ok &= guessing(s, server);
        // SIGTERM with a crowd of slow clients attached.
        std::vector<int> hanging;
        for (int i = 0; i < 2000; ++i)
            if (int fd = connectFrom(server.backend(), source(70, i), true); fd >= 0) {
                // Announces a body of 100 bytes and sends one, so the server is left waiting for
                // the other 99 when it is told to stop.
                sendAll(fd, "POST /api/GetUserData HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{");
                hanging.push_back(fd);
            }
        // The half-sent requests stay open until this returns, since closing them first would
        // leave the server nothing to wait for.
        double took = server.stop();
        std::printf("SIGTERM with %zu half-sent requests attached: ended in %.2f s: %s (within a few seconds)\n",
                    hanging.size(), took, verdict(took >= 0 && took < 5));
        ok &= took >= 0 && took < 5;
        for (int fd : hanging) ::close(fd);
    }
    // Outside the block, so the server object is gone before its folder is deleted. The error code
    // keeps a failed removal from throwing and changing the outcome.
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("%s\n", ok ? "every call of the other player and of the crowds was answered"
                           : "FAILED: some calls went unanswered or a refusal was missing (see above)");
    return ok ? 0 : 1;
}

}  // namespace ludo::bench
