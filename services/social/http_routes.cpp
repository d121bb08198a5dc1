#include "services/social/http_routes.hpp"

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

void mountSocialRoutes(httplib::Server& server, SocialCore& core) {
    auto serve = [&core](const char* method) {
        return [&core, method](const httplib::Request& req, httplib::Response& res) {
            std::string token;
            auto auth = req.get_header_value("Authorization");
            if (auth.rfind("Bearer ", 0) == 0) token = auth.substr(7);
            std::string target = req.target.empty() ? req.path : req.target;
            SocialReply r = core.handle(method, target, req.body, token, baseFromHost(req.get_header_value("Host")));
            res.status = r.status;
            res.set_content(std::move(r.body), r.contentType.c_str());
        };
    };
    server.Get(".*", serve("GET"));
    server.Post(".*", serve("POST"));
}

}  // namespace ludo::social
