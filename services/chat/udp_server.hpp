#pragma once
// The chat service over UDP (ENet). One service thread owns the
// socket and the core; start() returns once the socket is bound, so clients
// may connect as soon as it has answered.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/protocol/auth_token.hpp"
#include "services/chat/limits.hpp"

namespace ludo::chat {

struct UdpServerOptions {
    std::string bindHost = "127.0.0.1";
    uint16_t port = 0;  // 0 = any free
    std::string appId;  // tokens must be issued for this application
    std::shared_ptr<const ludo::protocol::TokenSigner> signer;
    Limits limits;
    // Tokens issued for these applications are taken too: the game signs in to
    // chat with the token it was given for the realtime service.
    std::vector<std::string> alsoAcceptAppIds;
    size_t maxPeers = 4000;  // past 4095 (one ENet host) the port is shared by several sockets
    // Plain text lines about connections; never a token.
    std::function<void(const std::string&)> log;
};

class UdpServer {
public:
    explicit UdpServer(UdpServerOptions options);
    ~UdpServer();
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    bool start(std::string* error);
    uint16_t port() const;  // the bound port, valid after start()
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ludo::chat
