#include "services/realtime/udp_server.hpp"

#include "services/protocol/enet_server.hpp"
#include "services/realtime/core.hpp"

namespace ludo::realtime {

struct UdpServer::Impl : Sink {
    UdpServerOptions options;
    ludo::protocol::EnetServer net;
    std::unique_ptr<Core> core;
    ludo::protocol::EnetServiceThread runner;  // last: stops before the core and sockets go

    void send(const ClientId* to, size_t count, const rt::ServerMessage& message, bool reliable) override {
        net.send(to, count, rt::encode(message), reliable);
    }
    void drop(ClientId client) override { net.drop(client); }
};

UdpServer::UdpServer(UdpServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

UdpServer::~UdpServer() { stop(); }

bool UdpServer::start(std::string* error) {
    Impl& s = *impl_;
    if (s.runner.started()) return true;
    if (!s.options.signer) {
        if (error) *error = "realtime service needs a token signer";
        return false;
    }
    ludo::protocol::EnetServer::Options net;
    net.bindHost = s.options.bindHost;
    net.port = s.options.port;
    net.maxPeers = s.options.maxPeers;
    net.threads = s.options.threads;
    net.maxPacketBytes = s.options.limits.maxMessageBytes;
    net.peerTimeoutSeconds = s.options.limits.idleTimeoutSeconds > 0 ? s.options.limits.idleTimeoutSeconds : 15;
    if (!s.net.open(net, error)) return false;

    CoreOptions core;
    core.appId = s.options.appId;
    core.signer = s.options.signer;
    core.limits = s.options.limits;
    // ENet already notices silent peers; keep-alive messages then cost nothing.
    core.limits.idleTimeoutSeconds = 0;
    core.nodeId = s.options.nodeId;
    core.log = s.options.log;
    s.core = std::make_unique<Core>(std::move(core), s);

    s.runner.start(s.net, *s.core);
    return true;
}

uint16_t UdpServer::port() const { return impl_->net.port(); }

void UdpServer::stop() { impl_->runner.stop(); }

}  // namespace ludo::realtime
