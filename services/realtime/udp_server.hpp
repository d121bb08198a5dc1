#pragma once
// The realtime room service over UDP (ENet). One service thread owns the
// socket and the core; start() returns once the socket is bound, so clients
// may connect as soon as it has answered.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "services/protocol/auth_token.hpp"
#include "services/realtime/limits.hpp"

namespace ludo::realtime {

struct UdpServerOptions {
    std::string bindHost = "127.0.0.1";
    uint16_t port = 0;  // 0 = any free
    std::string appId;  // tokens must be issued for this application
    std::shared_ptr<const ludo::protocol::TokenSigner> signer;
    Limits limits;
    size_t maxPeers = 4000;  // past 4095 (one ENet host) the port is shared by several sockets
    size_t threads = 1;      // threads servicing the sockets; the rooms stay under one lock
    // Names this process in the room names it makes up, so that several
    // processes sharing one room directory never make up the same name.
    std::string nodeId = "r1";
    // Plain text lines about connections and rooms; never a token.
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

}  // namespace ludo::realtime
