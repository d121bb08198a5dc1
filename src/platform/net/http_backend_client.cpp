/*
 * Carries the base class's calls as HTTP POSTs. transmit() queues a closure on the worker, which
 * posts the body to "/api/" plus the call's name; status and body then come back through deliver()
 * under the same id.
 */
#include "platform/net/http_backend_client.hpp"

#include <httplib.h>

#include "services/protocol/defaults.hpp"

namespace ludo::platform::net {

namespace {
HttpWorkerOptions workerOptions(const HttpBackendOptions& o) {
    return {"backend", o.host, o.port, o.connectTimeoutSeconds, o.readTimeoutSeconds, o.closeWaitSeconds, o.log};
}
}  // namespace

// The callback captures this. worker_ is destroyed before the base class, so deliver() cannot run
// on a dead base.
HttpBackendClient::HttpBackendClient(HttpBackendOptions options)
    : JsonBackendClient(options.titleId.empty() ? protocol::kDefaultBackendTitleId : options.titleId),
      worker_(workerOptions(options),
              [this](uint64_t id, int status, std::string body) { deliver(id, status, std::move(body)); }) {}

HttpBackendClient::~HttpBackendClient() = default;

void HttpBackendClient::transmit(uint64_t id, const std::string& call, const std::string& body,
                                 const std::string& ticket) {
    // The call may run after this client is gone: it owns copies of all it needs.
    worker_.post(id, call, [call, body, ticket](httplib::Client& http) {
        httplib::Headers headers;
        if (!ticket.empty()) headers.emplace("X-SessionTicket", ticket);
        auto res = http.Post(("/api/" + call).c_str(), headers, body, "application/json");
        // A request without a response becomes status 0.
        return res ? HttpAnswer{res->status, res->body} : HttpAnswer{};
    });
}

}  // namespace ludo::platform::net
