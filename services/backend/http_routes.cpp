#include "services/backend/http_routes.hpp"

#include <nlohmann/json.hpp>

namespace ludo::backend {

namespace {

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

void mountBackendRoutes(httplib::Server& server, BackendCore& core) {
    server.Post(R"(/api/([A-Za-z]+))", [&core](const httplib::Request& req, httplib::Response& res) {
        Reply r = core.handle(req.matches[1].str(), req.body, req.get_header_value(kSessionHeader));
        res.status = r.status;
        res.set_content(std::move(r.body), "application/json");
    });
    // The link of a recovery e-mail opens a plain form for the new password.
    server.Get("/reset", [](const httplib::Request& req, httplib::Response& res) {
        std::string token = escapeHtml(req.get_param_value("token"));
        res.set_content("<!doctype html><title>Ludo Korvane</title><form method=post action=/reset>"
                        "<input type=hidden name=token value=\"" + token + "\">"
                        "<p>New password: <input type=password name=password minlength=6>"
                        "<p><button>Save</button></form>",
                        "text/html; charset=utf-8");
    });
    server.Post("/reset", [&core](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json body = {{"Token", req.get_param_value("token")}, {"Password", req.get_param_value("password")}};
        Reply r = core.handle("ResetPassword", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "");
        auto answer = nlohmann::json::parse(r.body, nullptr, false);
        std::string text = r.status == 200 ? std::string("Your password has been changed.")
                                           : answer.value("errorMessage", std::string("Something went wrong."));
        res.status = r.status;
        res.set_content("<!doctype html><title>Ludo Korvane</title><p>" + escapeHtml(text), "text/html; charset=utf-8");
    });
}

}  // namespace ludo::backend
