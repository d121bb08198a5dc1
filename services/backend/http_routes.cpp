#include "services/backend/http_routes.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>

namespace ludo::backend {

namespace {

// Both quote characters are replaced as well, so the result can stand inside a quoted attribute
// value. A single pass over the input means an ampersand it has just written is not escaped again:
// a"b becomes a&quot;b.
std::string escapeHtml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

host::HttpResponse backendHttpError(int status, const std::string& message) {
    // The order matters: 503 must be matched before the general test for 500 and up, or a busy
    // server would be reported as an internal error. Any other status below 500 keeps
    // InvalidRequest.
    ErrorCode code = ErrorCode::InvalidRequest;
    if (status == 413 || status == 431) code = ErrorCode::RequestTooLarge;
    else if (status == 503) code = ErrorCode::ServiceBusy;
    else if (status == 429) code = ErrorCode::TooManyRequests;
    else if (status >= 500) code = ErrorCode::InternalError;
    host::HttpResponse res;
    res.status = status;
    res.set(nlohmann::json{{"code", status}, {"error", errorName(code)}, {"errorCode", static_cast<int>(code)},
                           {"errorMessage", message}}
                .dump(),
            "application/json");
    return res;
}

namespace {

namespace net = boost::asio;

// A loop's read channel and the wait on its socket. Reads started in one turn
// of the loop leave together when the turn's other work is done.
class Carrier {
public:
    Carrier(net::io_context& loop, std::unique_ptr<ReadChannel> channel)
        : loop_(loop), channel_(std::move(channel)), socket_(loop) {}
    ~Carrier() { unwatch(); }
    Carrier(const Carrier&) = delete;
    Carrier& operator=(const Carrier&) = delete;

    ReadChannel* channel() { return channel_.get(); }

    // After reads were queued: send them at the end of this turn.
    void started() {
        if (flushPosted_) return;
        flushPosted_ = true;
        net::post(loop_, [this] {
            flushPosted_ = false;
            pump();
        });
    }

private:
    void pump() {
        if (channel_->hasUnsent() && !channel_->flush() && !writing_ && watch()) {
            writing_ = true;
            socket_.async_wait(net::posix::stream_descriptor::wait_write, [this](boost::system::error_code ec) {
                writing_ = false;
                if (ec != net::error::operation_aborted) pump();
            });
        }
        if (channel_->waiting() && !reading_ && watch()) {
            reading_ = true;
            socket_.async_wait(net::posix::stream_descriptor::wait_read, [this](boost::system::error_code ec) {
                reading_ = false;
                if (ec == net::error::operation_aborted) return;
                channel_->onReadable();
                pump();
            });
        }
    }

    // The channel's socket under the wait, made again when the channel has
    // connected anew; the channel owns the descriptor, never the wait.
    bool watch() {
        int fd = channel_->socket();
        if (socket_.is_open() && socket_.native_handle() == fd && watched_ == channel_->connection()) return true;
        unwatch();
        if (fd < 0) return false;
        boost::system::error_code ec;
        socket_.assign(fd, ec);
        watched_ = channel_->connection();
        return !ec;
    }
    void unwatch() {
        if (socket_.is_open()) socket_.release();
        reading_ = writing_ = false;
    }

    net::io_context& loop_;
    std::unique_ptr<ReadChannel> channel_;
    net::posix::stream_descriptor socket_;
    uint64_t watched_ = 0;
    bool flushPosted_ = false, reading_ = false, writing_ = false;
};

// The carriers of a loop, one per mounted backend, gone with the loop itself.
class Carriers : public net::execution_context::service {
public:
    using key_type = Carriers;
    static inline net::execution_context::id id;
    explicit Carriers(net::execution_context& context) : service(context) {}

    Carrier* find(uint64_t owner, BackendCore& core, net::io_context& loop) {
        auto it = byOwner_.find(owner);
        if (it != byOwner_.end()) return it->second.get();
        auto channel = core.openReadChannel();
        auto& slot = byOwner_[owner];
        if (channel) slot = std::make_unique<Carrier>(loop, std::move(channel));
        return slot.get();
    }

private:
    void shutdown() override { byOwner_.clear(); }
    std::map<uint64_t, std::unique_ptr<Carrier>> byOwner_;
};

bool isCallName(std::string_view s) {
    // all_of is true for an empty range, hence the separate test for an empty name. A slash or
    // digit fails too, so /api/a/b gets a 404 without reaching the core.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

uint64_t nextOwner() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

}  // namespace

void mountBackendRoutes(host::HttpListener& server, BackendCore& core) {
    server.setErrorBody(backendHttpError);
    server.route("POST", std::string(kApiPrefix) + "*", [&core](const host::HttpRequest& req, host::HttpResponse& res) {
        std::string_view call = std::string_view(req.path).substr(std::string_view(kApiPrefix).size());
        if (!isCallName(call)) {
            res.status = 404;
            return;
        }
        Reply r = core.handle(call, req.body, req.header(kSessionHeader), host::addressKey(req.peer));
        res.status = r.status;
        if (r.status == 429) res.headers.emplace_back("Retry-After", std::to_string(std::max<int64_t>(1, r.retryAfter)));
        res.set(std::move(r.body), "application/json");
    }, [&core](const host::HttpRequest& req) {
        return core.quick(std::string_view(req.path).substr(std::string_view(kApiPrefix).size()));
    }, !core.hasReadChannels() ? host::HttpOnLoop{} : [&core, owner = nextOwner()](const host::HttpRequest& req,
                                                                                 net::io_context& loop,
                                                                                 const host::HttpReply& reply) {
        // Reads of a store behind another process wait on this loop, not on a worker.
        Carrier* carrier = net::use_service<Carriers>(loop).find(owner, core, loop);
        if (!carrier) return false;
        std::string_view call = std::string_view(req.path).substr(std::string_view(kApiPrefix).size());
        bool started = core.startOnChannel(call, req.body, req.header(kSessionHeader), *carrier->channel(),
                                           [reply](Reply r) {
                                               host::HttpResponse res;
                                               res.status = r.status;
                                               res.set(std::move(r.body), "application/json");
                                               reply(std::move(res));
                                           });
        if (started) carrier->started();
        return started;
    });
    // The link of a recovery e-mail opens a plain form for the new password.
    server.route("GET", "/reset", [](const host::HttpRequest& req, host::HttpResponse& res) {
        std::string token = escapeHtml(req.param("token"));
        res.set("<!doctype html><title>Ludo Korvane</title><form method=post action=/reset>"
                "<input type=hidden name=token value=\"" + token + "\">"
                "<p>New password: <input type=password name=password minlength=6>"
                "<p><button>Save</button></form>",
                "text/html; charset=utf-8");
    });
    server.route("POST", "/reset", [&core](const host::HttpRequest& req, host::HttpResponse& res) {
        nlohmann::json body = {{"Token", req.param("token")}, {"Password", req.param("password")}};
        Reply r = core.handle("ResetPassword", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "",
                              host::addressKey(req.peer));
        auto answer = nlohmann::json::parse(r.body, nullptr, false);
        std::string text = r.status == 200 ? std::string("Your password has been changed.")
                                           : answer.value("errorMessage", std::string("Something went wrong."));
        res.status = r.status;
        res.set("<!doctype html><title>Ludo Korvane</title><p>" + escapeHtml(text), "text/html; charset=utf-8");
    });
}

}  // namespace ludo::backend
