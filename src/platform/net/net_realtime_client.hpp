#pragma once
// The realtime client over UDP, for a service at a known address.
#include <cstdint>
#include <string>

#include "platform/net/enet_connection.hpp"
#include "platform/net/realtime_session.hpp"

namespace ludo::platform::net {

class NetRealtimeClient : public RealtimeSession {
public:
    NetRealtimeClient(std::string host, uint16_t port);
    ~NetRealtimeClient() override;

protected:
    bool openTransport() override;
    void sendBytes(const std::string& bytes, bool reliable) override;
    void closeTransport() override;
    void pumpTransport() override;

private:
    std::string host_;
    uint16_t port_;
    EnetConnection connection_;
};

}  // namespace ludo::platform::net
