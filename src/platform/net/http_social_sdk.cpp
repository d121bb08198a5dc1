#include "platform/net/http_social_sdk.hpp"

#include <httplib.h>

namespace ludo::platform::net {

// After the scheme, "host:8080/p?q=1" gives host "host", port 8080 and target "/p?q=1"; without
// port and path they are 80 and "/". On false the outputs may already be partly written.
bool splitHttpUrl(const std::string& url, std::string* host, uint16_t* port, std::string* target) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return false;
    size_t start = scheme.size();
    size_t slash = url.find('/', start);
    std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    *target = slash == std::string::npos ? "/" : url.substr(slash);
    size_t colon = authority.rfind(':');
    *port = 80;
    if (colon != std::string::npos) {
        std::string p = authority.substr(colon + 1);
        // Five digits at most keep stoi from overflowing; 65536 to 99999 pass here and fail the
        // range check below.
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
        int v = std::stoi(p);
        if (v < 1 || v > 65535) return false;
        *port = static_cast<uint16_t>(v);
        authority.resize(colon);
    }
    *host = authority;
    return !host->empty();
}

namespace {
HttpWorkerOptions workerOptions(const HttpSocialOptions& o) {
    return {"social", o.host, o.port, o.timeoutSeconds, o.timeoutSeconds, o.closeWaitSeconds, o.log};
}
}  // namespace

HttpSocialSdk::HttpSocialSdk(HttpSocialOptions options)
    : options_(workerOptions(options)),
      worker_(options_, [this](uint64_t id, int status, std::string body) { deliver(id, status, std::move(body)); }) {
    keepSessionIn(options.session);
}

HttpSocialSdk::~HttpSocialSdk() = default;

void HttpSocialSdk::transmit(uint64_t id, const std::string& method, const std::string& target,
                             const std::string& body, const std::string& token) {
    // The call may run after this SDK is gone: it owns copies of all it needs. Its log name is
    // the path alone, as a query may carry what the player typed.
    std::string what = method + " " + target.substr(0, target.find('?'));
    worker_.post(id, std::move(what), [options = options_, method, target, body, token](httplib::Client& home) {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        httplib::Result res{nullptr, httplib::Error::Unknown};
        if (target.rfind("http://", 0) == 0) {
            // Pictures come by whole address, maybe from elsewhere; they need no token.
            std::string host, path;
            uint16_t port = 0;
            if (!splitHttpUrl(target, &host, &port, &path)) return HttpAnswer{};
            // The home connection is bound to one host, so this one lives for a single request,
            // with the same timeouts.
            httplib::Client other(host, port);
            HttpWorker::setUp(other, options);
            res = other.Get(path.c_str());
        } else if (method == "POST") {
            res = home.Post(target.c_str(), headers, body, "application/json");
        } else {
            res = home.Get(target.c_str(), headers);
        }
        return res ? HttpAnswer{res->status, res->body} : HttpAnswer{};
    });
}

}  // namespace ludo::platform::net
