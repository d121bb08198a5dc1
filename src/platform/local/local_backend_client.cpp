/*
 * Passes each call directly to the backend core in this process and hands the reply to deliver
 * under the call's id, which ties answer to request.
 */
#include "platform/local/local_backend_client.hpp"

#include "services/protocol/defaults.hpp"

namespace ludo::platform::local {

// An empty title falls back to the protocol's default.
LocalBackendClient::LocalBackendClient(backend::BackendCore& core, std::string titleId)
    : JsonBackendClient(titleId.empty() ? protocol::kDefaultBackendTitleId : std::move(titleId)), core_(core) {}

void LocalBackendClient::transmit(uint64_t id, const std::string& call, const std::string& body,
                                  const std::string& ticket) {
    backend::Reply r = core_.handle(call, body, ticket);
    deliver(id, r.status, std::move(r.body));
}

}  // namespace ludo::platform::local
