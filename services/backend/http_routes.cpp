/*
 * Puts the backend core behind an HTTP listener and turns its answers into HTTP responses. API
 * posts carry the call name in the path, and the core receives it with the body, the session
 * header and the caller's address key. The reset page is a second way in: a GET shows a form, and
 * its POST is rebuilt as a JSON ResetPassword call, so it passes the same checks. The handlers
 * keep a reference to the core, which must therefore outlive the listener's use of them.
 */
#include "services/backend/http_routes.hpp"

#include <algorithm>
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

bool isCallName(std::string_view s) {
    // all_of is true for an empty range, hence the separate test for an empty name. A slash or
    // digit fails too, so /api/a/b gets a 404 without reaching the core.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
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
        // dump() throws on invalid UTF-8 by default, and form fields may hold any bytes; the
        // replace handler substitutes U+FFFD for them instead.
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
