#pragma once
// The chat client over UDP, for a service at a known address.
#include <cstdint>
#include <string>

#include "platform/net/chat_session.hpp"
#include "platform/net/enet_connection.hpp"

namespace ludo::platform::net {

class NetChatClient : public ChatSession {
public:
    NetChatClient(std::string host, uint16_t port);
    ~NetChatClient() override;

protected:
    bool openTransport() override;
    void sendBytes(const std::string& bytes) override;
    void closeTransport() override;
    void pumpTransport() override;

private:
    std::string host_;
    uint16_t port_;
    EnetConnection connection_;
};

}  // namespace ludo::platform::net
