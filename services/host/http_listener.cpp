#include "services/host/http_listener.hpp"
#include "services/common/job_pool.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace ludo::host {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Every connection stays on the loop of the I/O thread that was given it, so
// its executor is that loop's own, without a strand or type erasure.
using Executor = net::io_context::executor_type;
using Socket = tcp::socket::rebind_executor<Executor>::other;
using Stream = beast::basic_stream<tcp, Executor, beast::unlimited_rate_policy>;

bool sameNameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Changes only A to Z, whatever the process locale, which is what header names need.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form encoding: "a%2Fb+c" becomes "a/b c". A percent sign without two hex digits after
// it, as in "5%" or "%zz", is kept as it stands instead of failing the request.
std::string urlDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The first match wins, and a name without "=" counts as present: in "a=1&b&a=2", a gives "1", b
// gives an empty string and c gives nullopt. Pairs are split before they are decoded, so an
// encoded "&" inside a value does not end it.
std::optional<std::string> findParam(std::string_view pairs, std::string_view name) {
    while (!pairs.empty()) {
        size_t amp = pairs.find('&');
        std::string_view pair = pairs.substr(0, amp);
        size_t eq = pair.find('=');
        if (urlDecode(pair.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string() : urlDecode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        pairs.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// Options hold fractional seconds, and the timers need clock ticks: 0.5 becomes 500 ms.
std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

HttpResponse plainError(int status, const std::string& message) {
    HttpResponse r;
    r.status = status;
    r.set(message + "\n", "text/plain; charset=utf-8");
    return r;
}

// The calls themselves block on storage and hashing, so they run on a job pool, never on
// the I/O threads.
using WorkerPool = common::JobPool;

// One line per kind of refusal and period, with the count it stands for, so a
// flood of refusals does not become a flood of log lines.
class LogGate {
public:
    // The first line goes out at once and those in the next ten seconds are only counted. With
    // lines at 0, 2, 4 and 11 s, the one at 11 s is logged with "(and 2 more like it before)". A
    // count waits for the next line that passes; no timer flushes it.
    void note(const std::function<void(const std::string&)>& log, const std::string& line) {
        if (!log) return;
        auto now = std::chrono::steady_clock::now();
        uint64_t suppressed = 0;
        {
            std::lock_guard lk(mu_);
            // A zero last_ means nothing has been logged yet. Without that test, the first line
            // could be swallowed when the steady clock itself reads under ten seconds.
            if (now - last_ < std::chrono::seconds(10) && last_.time_since_epoch().count() != 0) {
                ++suppressed_;
                return;
            }
            last_ = now;
            suppressed = suppressed_;
            suppressed_ = 0;
        }
        // Called with the mutex released, so a slow log does not hold up threads that only need to
        // count.
        log(suppressed ? line + " (and " + std::to_string(suppressed) + " more like it before)" : line);
    }

private:
    std::mutex mu_;
    std::chrono::steady_clock::time_point last_{};
    uint64_t suppressed_ = 0;
};

constexpr size_t kReadChunk = 4096;
// The most a connection being closed may still send before it is cut off, 4 MiB; sessions and
// refusals share this bound.
constexpr size_t kMaxDrainBytes = 4 * 1024 * 1024;
// Refusals answered at the same time; past this, a socket is closed without a word so that a flood
// cannot pile up sockets and buffers.
constexpr size_t kMaxRefusing = 256;

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (sameNameAscii(k, name)) return v;
    return {};
}

// The query string goes before the form body: a name present there, even with an empty value,
// hides the one in the body.
std::string HttpRequest::param(std::string_view name) const {
    if (auto q = target.find('?'); q != std::string::npos)
        if (auto v = findParam(std::string_view(target).substr(q + 1), name)) return *v;
    // A prefix test, so a content type followed by "; charset=utf-8" still counts as a form.
    if (lowerAscii(header("Content-Type")).rfind("application/x-www-form-urlencoded", 0) == 0)
        if (auto v = findParam(body, name)) return *v;
    return {};
}

// The key under which connections are counted. An IPv6 client often holds a whole /64 and could
// change address at will, so the last 8 of the 16 bytes are cleared and the network shares one
// count. An IPv4 address mapped into IPv6 gives the same key as the plain one, and text that is no
// address is its own key.
std::string addressKey(const std::string& address) {
    boost::system::error_code ec;
    auto a = net::ip::make_address(address, ec);
    if (ec) return address;
    if (a.is_v6()) {
        auto v6 = a.to_v6();
        if (v6.is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string();
        auto bytes = v6.to_bytes();
        std::fill(bytes.begin() + 8, bytes.end(), 0);
        return net::ip::address_v6(bytes).to_string() + "/64";
    }
    return a.to_string();
}

struct Route {
    std::string method, path;
    bool prefix = false;
    HttpHandler handler;
    HttpQuick quick;
    HttpOnLoop onLoop;
};

struct HttpListener::Impl : std::enable_shared_from_this<HttpListener::Impl> {
    HttpListenerOptions o;
    // Read without a lock by every thread, and jobs hold pointers into it, so it must not change
    // once serving has begun.
    std::vector<Route> routes;
    HttpErrorBody errorBody = plainError;

    std::mutex mu;  // guards live, perAddress
    std::condition_variable drained;
    // Weak pointers, so the table does not keep a finished session alive; the session's destructor
    // removes its entry.
    std::unordered_map<Session*, std::weak_ptr<Session>> live;
    std::map<std::string, size_t> perAddress;
    std::atomic<size_t> refusing{0};
    std::atomic<bool> stopping{false};
    LogGate capLog, limitLog, busyLog, acceptLog;

    // One loop per I/O thread; the first also takes the new connections.
    std::vector<std::unique_ptr<net::io_context>> loops;
    std::vector<net::executor_work_guard<Executor>> keepRunning;
    size_t nextLoop = 0;  // on the first loop only
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> acceptRetry;
    std::unique_ptr<WorkerPool> pool;
    std::vector<std::thread> threads;
    uint16_t port = 0;
    bool serving = false;
    bool stopped = false;

    void log(const std::string& line) const {
        if (o.log) o.log(line);
    }

    // The status is set again after the call, so a custom error body cannot change it by leaving
    // its own.
    HttpResponse error(int status, const std::string& message) const {
        HttpResponse r = errorBody(status, message);
        r.status = status;
        return r;
    }

    // Routes are tried in the order they were added, so an exact path must come before a prefix
    // that also covers it. The method must match exactly, letter case included.
    const Route* find(const HttpRequest& req) const {
        for (auto& r : routes) {
            if (r.method != req.method) continue;
            if (r.prefix ? req.path.rfind(r.path, 0) == 0 : req.path == r.path) return &r;
        }
        return nullptr;
    }

    HttpResponse run(const Route* r, const HttpRequest& req) const {
        HttpResponse res;
        if (!r) {
            res.status = 404;
            return res;
        }
        try {
            r->handler(req, res);
        } catch (const std::exception& e) {
            log(o.name + ": a call to " + req.path.substr(0, 64) + " failed: " + e.what());
            // Replaces whatever the handler had filled in before it threw, so no half-made answer
            // is sent.
            res = error(500, "The server could not do this just now; please try again.");
        }
        return res;
    }

    // A route's quick test is the service's own code: should it throw, the
    // call goes the slow and safe way.
    static bool quick(const Route* r, const HttpRequest& req) {
        // No route means a bare 404, which costs nothing and is answered in place. A route without
        // a quick test goes to the pool.
        if (!r || !r->quick) return !r;
        try {
            return r->quick(req);
        } catch (const std::exception&) {
            return false;
        }
    }

    void accept();
    void refuse(Socket socket, const std::string& why);
};

// One connection, on its own strand. It holds a thread only while a read or a
// write has bytes to move; between them it is a socket and a buffer.
class HttpListener::Session : public std::enable_shared_from_this<Session> {
public:
    // Changed only on the strand once the session has started. Idle means no byte of the next
    // request has come; Working means a handler has the request and no socket operation is
    // pending. Stopping treats the states differently.
    enum class State { Idle, Reading, Working, Writing, Draining, Closed };

    Session(std::shared_ptr<Impl> impl, Socket socket, std::string peer, std::string key)
        : impl_(std::move(impl)), stream_(std::move(socket)), peer_(std::move(peer)), key_(std::move(key)) {}

    // Runs when the last handler or job lets go of the session, so it takes the mutex itself;
    // nobody may drop a last reference while holding it.
    ~Session() {
        std::lock_guard lk(impl_->mu);
        impl_->live.erase(this);
        if (auto it = impl_->perAddress.find(key_); it != impl_->perAddress.end() && --it->second == 0)
            impl_->perAddress.erase(it);
        if (impl_->live.empty()) impl_->drained.notify_all();
    }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->waitForRequest(); });
    }

    // From stop(): the idle and the half-read go now; a call under way finishes
    // and its answer leaves with "Connection: close".
    void onStop(bool force) {
        net::post(stream_.get_executor(), [self = shared_from_this(), force] {
            if (force || self->state_ == State::Idle || self->state_ == State::Reading ||
                self->state_ == State::Draining)
                self->close();
        });
    }

private:
    void waitForRequest() {
        // Also catches a session that was accepted just as stop() was gathering the live ones.
        if (impl_->stopping) return close();
        // A client may send its next request before reading the last answer; those bytes are
        // already here, and waiting for new ones could stall it.
        if (buffer_.size() > 0) return readRequest();
        state_ = State::Idle;
        stream_.expires_after(seconds(impl_->o.idleTimeoutSeconds));
        stream_.async_read_some(buffer_.prepare(kReadChunk),
                                [self = shared_from_this()](beast::error_code ec, size_t n) {
                                    self->buffer_.commit(n);
                                    // close() may have run after this read completed but before
                                    // its handler did, so the state counts as well as the error.
                                    if (ec || self->state_ == State::Closed) return self->close();
                                    self->readRequest();
                                });
    }

    void readRequest() {
        if (impl_->stopping) return close();
        state_ = State::Reading;
        // A parser serves one message, so each request gets a new one with its limits set before
        // any byte is parsed.
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(std::min<size_t>(impl_->o.maxHeaderBytes, UINT32_MAX)));
        parser_->body_limit(impl_->o.maxBodyBytes);
        // One deadline for the whole request: a client trickling a byte at a
        // time is dropped when it runs out, whatever its pace.
        stream_.expires_after(seconds(impl_->o.readTimeoutSeconds));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (state_ == State::Closed) return;
        if (ec == http::error::body_limit) {
            impl_->limitLog.note(impl_->o.log, impl_->o.name + ": refused a request body over " +
                                                   std::to_string(impl_->o.maxBodyBytes) + " bytes from " + peer_);
            return refuse(413, "The request is too large.");
        }
        if (ec == http::error::header_limit) {
            impl_->limitLog.note(impl_->o.log, impl_->o.name + ": refused request headers over " +
                                                   std::to_string(impl_->o.maxHeaderBytes) + " bytes from " + peer_);
            return refuse(431, "The request headers are too large.");
        }
        if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
            ec == net::error::eof || ec == net::error::connection_reset || ec == net::error::broken_pipe)
            return close();
        if (ec) return refuse(400, "The request is not valid HTTP.");

        auto& msg = parser_->get();
        HttpRequest req;
        req.method = std::string(msg.method_string());
        req.target = std::string(msg.target());
        req.path = req.target.substr(0, req.target.find('?'));
        req.peer = peer_;
        req.peerKey = key_;
        for (auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        req.body = std::move(msg.body());
        keepAlive_ = msg.keep_alive();
        version_ = msg.version();
        parser_.reset();

        state_ = State::Working;
        stream_.expires_never();
        const Route* route = impl_->find(req);
        ++call_;
        if (route && route->onLoop && startOnLoop(route, req)) return;
        if (Impl::quick(route, req)) return write(impl_->run(route, req), keepAlive_);
        auto self = shared_from_this();
        bool admitted = impl_->pool->post([self, route, req = std::move(req)]() mutable {
            HttpResponse res = self->impl_->run(route, req);
            net::post(self->stream_.get_executor(),
                      [self, res = std::move(res)]() mutable { self->write(std::move(res), self->keepAlive_); });
        });
        if (!admitted) {
            impl_->busyLog.note(impl_->o.log, impl_->o.name + ": every worker is busy and the queue is full; "
                                                              "answered a call with 503");
            HttpResponse res = impl_->error(503, "The server is busy; please try again in a moment.");
            res.headers.emplace_back("Retry-After", "1");
            write(std::move(res), keepAlive_);
        }
    }

    // The call goes on this thread's loop; its answer comes back through the
    // reply, which only the call it was made for may use, and only once.
    bool startOnLoop(const Route* route, const HttpRequest& req) {
        auto self = shared_from_this();
        uint64_t call = call_;
        HttpReply reply = [self, call](HttpResponse res) {
            net::dispatch(self->stream_.get_executor(), [self, call, res = std::move(res)]() mutable {
                if (self->state_ != State::Working || self->call_ != call) return;
                self->write(std::move(res), self->keepAlive_);
            });
        };
        try {
            return route->onLoop(req, stream_.get_executor().context(), reply);
        } catch (const std::exception& e) {
            impl_->log(impl_->o.name + ": a call to " + req.path.substr(0, 64) + " failed on its loop: " + e.what());
            // Not answered yet: the safe way; answered: nothing more to do.
            return state_ != State::Working;
        }
    }

    // The status line and headers in one text, sent with the body in one
    // gather write; the same fields, in the same order, as the HTTP library
    // would write them.
    void write(HttpResponse r, bool keepAlive) {
        if (state_ == State::Closed) return;
        state_ = State::Writing;
        keepAliveOut_ = keepAlive && !impl_->stopping;
        const unsigned status = static_cast<unsigned>(r.status);
        const bool bodiless = (status >= 100 && status < 200) || status == 204 || status == 304;
        head_.clear();
        head_ += "HTTP/";
        head_ += static_cast<char>('0' + version_ / 10 % 10);
        head_ += '.';
        head_ += static_cast<char>('0' + version_ % 10);
        head_ += ' ';
        head_ += std::to_string(status);
        head_ += ' ';
        head_ += http::obsolete_reason(http::int_to_status(status));
        head_ += "\r\n";
        auto field = [&](std::string_view name, std::string_view value) {
            head_ += name;
            head_ += ": ";
            head_ += value;
            head_ += "\r\n";
        };
        // A header given twice keeps its last value, and one the call names
        // itself takes the place of the type.
        auto givenLater = [&](size_t from, std::string_view name) {
            for (size_t j = from; j < r.headers.size(); ++j)
                if (sameNameAscii(r.headers[j].first, name)) return true;
            return false;
        };
        if (!r.contentType.empty() && (!r.body.empty() || status == 200) && !givenLater(0, "Content-Type"))
            field("Content-Type", r.contentType);
        for (size_t i = 0; i < r.headers.size(); ++i)
            if (!givenLater(i + 1, r.headers[i].first)) field(r.headers[i].first, r.headers[i].second);
        if (version_ >= 11 && !keepAliveOut_) field("Connection", "close");
        if (version_ < 11 && keepAliveOut_) field("Connection", "keep-alive");
        if (bodiless) r.body.clear();
        else field("Content-Length", std::to_string(r.body.size()));
        head_ += "\r\n";
        body_ = std::move(r.body);
        stream_.expires_after(seconds(impl_->o.readTimeoutSeconds));
        std::array<net::const_buffer, 2> out{net::buffer(head_), net::buffer(body_)};
        net::async_write(stream_, out, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec || self->state_ == State::Closed) return self->close();
            if (!self->keepAliveOut_) return self->drainAndClose();
            self->body_.clear();
            self->waitForRequest();
        });
    }

    // An answer the server gives by itself, after which the connection ends:
    // whatever the client still sends is not read as a request.
    void refuse(int status, const std::string& message) {
        parser_.reset();
        // After a failed parse it is unknown where the next request would begin, so what is
        // buffered is thrown away.
        buffer_.consume(buffer_.size());
        // The parser may have failed before it gave a version, so the answer goes out as HTTP/1.1.
        version_ = 11;
        write(impl_->error(status, message), false);
    }

    // Closing with unread bytes waiting would reset the connection and could
    // destroy the answer on its way out; send our end's close and swallow what
    // the client still has in flight, for a moment and a bounded amount.
    void drainAndClose() {
        state_ = State::Draining;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        buffer_.consume(buffer_.size());
        // One deadline for the whole drain; drain() does not renew it, so a client that keeps
        // sending gains no time.
        stream_.expires_after(std::chrono::seconds(1));
        drain();
    }
    void drain() {
        stream_.async_read_some(buffer_.prepare(16 * 1024), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->drained_ += n;
            // Emptied after each read, so up to 4 MiB may pass through while the buffer stays
            // small.
            self->buffer_.consume(self->buffer_.size());
            if (ec || self->state_ == State::Closed || self->drained_ > kMaxDrainBytes) return self->close();
            self->drain();
        });
    }

    void close() {
        // Several paths can end here for one session. Closing the stream makes pending operations
        // fail, and their handlers call close() again, which this test turns into nothing.
        if (state_ == State::Closed) return;
        state_ = State::Closed;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

    std::shared_ptr<Impl> impl_;
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string head_, body_;  // the answer on its way out
    std::string peer_, key_;
    State state_ = State::Idle;
    uint64_t call_ = 0;  // the requests read so far on this connection
    bool keepAlive_ = true, keepAliveOut_ = true;
    unsigned version_ = 11;
    size_t drained_ = 0;
};

void HttpListener::Impl::refuse(Socket socket, const std::string& why) {
    capLog.note(o.log, o.name + ": " + why);
    if (refusing.load() >= kMaxRefusing) {
        beast::error_code ec;
        socket.close(ec);
        return;
    }
    ++refusing;
    // A short answer saying why, then the same careful close as a session's.
    struct Refusal {
        Socket socket;
        std::string text;
        std::array<char, 4096> sink{};
        size_t drained = 0;
        net::steady_timer timer;
        std::atomic<size_t>* refusing;
        Refusal(Socket s, std::string t, std::atomic<size_t>* r)
            : socket(std::move(s)), text(std::move(t)), timer(socket.get_executor()), refusing(r) {}
        ~Refusal() { --*refusing; }
    };
    HttpResponse r = error(503, "The server has too many connections; please try again in a moment.");
    std::string text = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 5\r\nContent-Type: " +
                       r.contentType + "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
    auto ref = std::make_shared<Refusal>(std::move(socket), std::move(text), &refusing);
    ref->timer.expires_after(std::chrono::seconds(1));
    ref->timer.async_wait([ref](beast::error_code ec) {
        if (ec) return;
        beast::error_code ignored;
        ref->socket.close(ignored);
    });
    net::async_write(ref->socket, net::buffer(ref->text), [ref](beast::error_code ec, size_t) {
        if (ec) return (void)ref->timer.cancel();
        beast::error_code ignored;
        ref->socket.shutdown(tcp::socket::shutdown_send, ignored);
        auto drain = std::make_shared<std::function<void()>>();
        *drain = [ref, drain] {
            ref->socket.async_read_some(net::buffer(ref->sink), [ref, drain](beast::error_code ec, size_t n) {
                ref->drained += n;
                if (ec || ref->drained > kMaxDrainBytes) {
                    ref->timer.cancel();
                    beast::error_code ignored;
                    ref->socket.close(ignored);
                    *drain = nullptr;
                    return;
                }
                (*drain)();
            });
        };
        (*drain)();
    });
}

void HttpListener::Impl::accept() {
    // Connections are dealt to the loops in turn.
    auto& loop = *loops[nextLoop++ % loops.size()];
    acceptor->async_accept(loop.get_executor(), [this](beast::error_code ec, Socket socket) {
        if (stopping || !acceptor->is_open()) return;
        if (ec) {
            // Out of descriptors or a peer gone before we took it: pause a moment
            // rather than spin, and go on taking connections after.
            if (ec != net::error::connection_aborted)
                acceptLog.note(o.log, o.name + ": cannot take a connection: " + ec.message());
            acceptRetry->expires_after(std::chrono::milliseconds(ec == net::error::connection_aborted ? 0 : 50));
            acceptRetry->async_wait([this](beast::error_code e) {
                if (!e && !stopping) accept();
            });
            return;
        }
        beast::error_code peerEc;
        auto remote = socket.remote_endpoint(peerEc);
        if (peerEc) {
            socket.close(peerEc);
            return accept();
        }
        auto addr = remote.address();
        if (addr.is_v6() && addr.to_v6().is_v4_mapped())
            addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
        std::string peer = addr.to_string();
        std::string key = addressKey(peer);
        socket.set_option(tcp::no_delay(true), peerEc);

        std::shared_ptr<Session> session;
        std::string refusal;
        {
            std::lock_guard lk(mu);
            size_t& mine = perAddress[key];
            if (live.size() >= o.maxConnections) {
                refusal = "the connection cap (" + std::to_string(o.maxConnections) + ") is reached; refused " + peer;
            } else if (o.maxConnectionsPerAddress && mine >= o.maxConnectionsPerAddress) {
                refusal = "the cap per address (" + std::to_string(o.maxConnectionsPerAddress) +
                          ") is reached; refused " + peer;
            } else {
                ++mine;
                session = std::make_shared<Session>(shared_from_this(), std::move(socket), peer, key);
                live.emplace(session.get(), session);
            }
            if (mine == 0) perAddress.erase(key);
        }
        if (session)
            session->start();
        else
            refuse(std::move(socket), refusal);
        accept();
    });
}

HttpListener::HttpListener(HttpListenerOptions options) : impl_(std::make_shared<Impl>()) {
    impl_->o = std::move(options);
}

HttpListener::~HttpListener() {
    stop();
}

void HttpListener::route(std::string method, std::string path, HttpHandler handler, HttpQuick quick,
                         HttpOnLoop onLoop) {
    Route r;
    r.method = std::move(method);
    r.prefix = !path.empty() && path.back() == '*';
    if (r.prefix) path.pop_back();
    r.path = std::move(path);
    r.handler = std::move(handler);
    r.quick = std::move(quick);
    r.onLoop = std::move(onLoop);
    impl_->routes.push_back(std::move(r));
}

// Call before serve(), since the threads use it without a lock.
void HttpListener::setErrorBody(HttpErrorBody errorBody) { impl_->errorBody = std::move(errorBody); }

bool HttpListener::bind(std::string* error) {
    auto& s = *impl_;
    auto failWith = [&](const std::string& why) {
        if (error) *error = "cannot listen on " + s.o.host + ":" + std::to_string(s.o.port) + ": " + why;
        s.acceptor.reset();
        return false;
    };
    try {
        s.loops.clear();
        // One thread per loop: the loop may skip the locks it would need for several.
        for (size_t i = 0; i < std::max<size_t>(1, s.o.ioThreads); ++i)
            s.loops.push_back(std::make_unique<net::io_context>(1));
        beast::error_code ec;
        std::string host = s.o.host == "localhost" ? "127.0.0.1" : s.o.host;
        tcp::resolver resolver(*s.loops[0]);
        auto found = resolver.resolve(host, std::to_string(s.o.port), tcp::resolver::passive, ec);
        if (ec || found.empty()) return failWith(ec ? ec.message() : "no such address");
        tcp::endpoint at = found.begin()->endpoint();
        s.acceptor.emplace(*s.loops[0]);
        s.acceptor->open(at.protocol(), ec);
        if (ec) return failWith(ec.message());
        s.acceptor->set_option(net::socket_base::reuse_address(true), ec);
        s.acceptor->bind(at, ec);
        if (ec) return failWith(ec.message());
        // A crowd of players connecting at once queues here rather than seeing resets.
        s.acceptor->listen(4096, ec);
        if (ec) return failWith(ec.message());
        s.port = s.acceptor->local_endpoint().port();
        s.acceptRetry.emplace(*s.loops[0]);
        return true;
    } catch (const std::exception& e) {
        return failWith(e.what());
    }
}

void HttpListener::serve() {
    auto& s = *impl_;
    if (!s.acceptor || s.serving) return;
    s.serving = true;
    s.pool = std::make_unique<WorkerPool>(s.o.workers, s.o.maxQueuedCalls);
    net::post(*s.loops[0], [impl = impl_.get()] { impl->accept(); });
    for (auto& loop : s.loops) s.keepRunning.push_back(net::make_work_guard(loop->get_executor()));
    for (auto& loop : s.loops)
        s.threads.emplace_back([impl = impl_.get(), loop = loop.get()] {
            for (;;) {
                try {
                    loop->run();
                    return;
                } catch (const std::exception& e) {
                    impl->log(impl->o.name + ": " + e.what());
                }
            }
        });
}

uint16_t HttpListener::port() const { return impl_->port; }

// Counts sessions until they are destroyed, so one just closed may still be in the number; refused
// connections are not.
size_t HttpListener::connections() const {
    std::lock_guard lk(impl_->mu);
    return impl_->live.size();
}

void HttpListener::stop() {
    auto& s = *impl_;
    if (s.stopped) return;
    s.stopped = true;
    s.stopping = true;
    if (!s.serving) {
        s.acceptor.reset();
        s.acceptRetry.reset();
        s.loops.clear();
        return;
    }
    std::promise<void> closed;
    net::post(*s.loops[0], [&] {
        beast::error_code ec;
        s.acceptor->close(ec);
        s.acceptRetry->cancel();
        closed.set_value();
    });
    closed.get_future().wait();

    auto everySession = [&] {
        std::vector<std::shared_ptr<Session>> all;
        std::lock_guard lk(s.mu);
        for (auto& [p, w] : s.live)
            if (auto sp = w.lock()) all.push_back(std::move(sp));
        return all;
    };
    auto waitEmpty = [&](double limit) {
        std::unique_lock lk(s.mu);
        return s.drained.wait_for(lk, seconds(limit), [&] { return s.live.empty(); });
    };
    {
        auto all = everySession();
        for (auto& sp : all) sp->onStop(false);
    }
    if (!waitEmpty(s.o.stopGraceSeconds)) {
        auto all = everySession();
        for (auto& sp : all) sp->onStop(true);
    }
    // Calls already admitted finish, so the writes they make are kept.
    s.pool->stop();
    {
        auto all = everySession();
        for (auto& sp : all) sp->onStop(true);
    }
    waitEmpty(0.5);
    s.keepRunning.clear();
    for (auto& loop : s.loops) loop->stop();
    for (auto& t : s.threads) t.join();
    s.threads.clear();
    s.acceptRetry.reset();
    s.acceptor.reset();
    s.loops.clear();
}

}  // namespace ludo::host
