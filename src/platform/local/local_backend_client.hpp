#pragma once
// The backend in the same process: each call goes straight to the real core,
// and its answer waits in a queue until the device's next service().
#include "platform/net/backend_json_client.hpp"
#include "services/backend/backend_core.hpp"

namespace ludo::platform::local {

class LocalBackendClient final : public net::JsonBackendClient {
public:
    LocalBackendClient(backend::BackendCore& core, std::string titleId = {});

protected:
    void transmit(uint64_t id, const std::string& call, const std::string& body, const std::string& ticket) override;

private:
    backend::BackendCore& core_;
};

}  // namespace ludo::platform::local
