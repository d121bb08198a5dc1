#include "services/social/http_routes.hpp"

namespace ludo::social {

void mountSocialRoutes(httplib::Server& server, SocialCore& core) {
    auto serve = [&core](const char* method) {
        return [&core, method](const httplib::Request& req, httplib::Response& res) {
            std::string token;
            auto auth = req.get_header_value("Authorization");
            if (auth.rfind("Bearer ", 0) == 0) token = auth.substr(7);
            std::string target = req.target.empty() ? req.path : req.target;
            SocialReply r = core.handle(method, target, req.body, token);
            res.status = r.status;
            res.set_content(std::move(r.body), r.contentType.c_str());
        };
    };
    server.Get(".*", serve("GET"));
    server.Post(".*", serve("POST"));
}

}  // namespace ludo::social
