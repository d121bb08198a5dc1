#include "services/social/http_routes.hpp"

#include <algorithm>
#include <cctype>

namespace ludo::social {

namespace {

// The address the caller used, when it is a plain host[:port]; anything odd
// falls back to the address the server was set up with.
std::string baseFromHost(const std::string& host) {
    if (host.empty() || host.size() > 255) return {};
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return {};
    return "http://" + host;
}

}  // namespace

void mountSocialRoutes(host::HttpListener& server, SocialCore& core) {
    auto serve = [&core](const char* method) {
        return [&core, method](const host::HttpRequest& req, host::HttpResponse& res) {
            std::string token;
            auto auth = req.header("Authorization");
            if (auth.rfind("Bearer ", 0) == 0) token = auth.substr(7);
            SocialReply r = core.handle(method, req.target, req.body, token, baseFromHost(req.header("Host")),
                                        host::addressKey(req.peer));
            res.status = r.status;
            if (r.status == 429) res.headers.emplace_back("Retry-After", std::to_string(std::max<int64_t>(1, r.retryAfter)));
            res.set(std::move(r.body), std::move(r.contentType));
        };
    };
    server.route("GET", "*", serve("GET"));
    server.route("POST", "*", serve("POST"));
}

}  // namespace ludo::social
