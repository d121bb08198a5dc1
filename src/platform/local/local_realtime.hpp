/*
 * Ties the generic local client to the realtime session: outgoing bytes go straight to deliver,
 * and background keep-alive becomes a deadline on the hub.
 */
#pragma once
// The realtime service in the same process, on the hub's clock.
#include <memory>
#include <string>

#include "platform/local/local_hub.hpp"
#include "platform/net/realtime_session.hpp"
#include "services/realtime/core.hpp"

namespace ludo::platform::local {

using LocalRealtimeHub = LocalHub<realtime::Core>;

class LocalRealtimeClient : public LocalClient<net::RealtimeSession, realtime::Core> {
public:
    using LocalClient::LocalClient;

protected:
    void sendBytes(const std::string& bytes, bool) override { deliver(bytes); }
    void startBackgroundKeepAlive(double seconds) override {
        // The hub takes a moment, not a duration: 30 seconds asked at hub time 12 gives 42.
        // Without an id there is nothing to keep.
        if (id()) hub().keepAliveUntil(id(), hub().now() + seconds);
    }
    void stopBackgroundKeepAlive() override {
        if (id()) hub().stopKeepAlive(id());
    }
};

}  // namespace ludo::platform::local

extern template class ludo::platform::local::LocalHub<ludo::realtime::Core>;
extern template class ludo::platform::local::LocalClient<ludo::platform::net::RealtimeSession, ludo::realtime::Core>;
