#include "services/realtime/udp_server.hpp"

#include <atomic>
#include <thread>

#include "services/protocol/enet_server.hpp"
#include "services/realtime/core.hpp"

namespace ludo::realtime {

struct UdpServer::Impl : Sink {
    UdpServerOptions options;
    ludo::protocol::EnetServer net;
    std::unique_ptr<Core> core;
    std::atomic<bool> running{false};
    std::atomic<uint16_t> port{0};
    std::thread thread;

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
    if (s.thread.joinable()) return true;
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
    s.port = s.net.port();

    CoreOptions core;
    core.appId = s.options.appId;
    core.signer = s.options.signer;
    core.limits = s.options.limits;
    // ENet already notices silent peers; keep-alive messages then cost nothing.
    core.limits.idleTimeoutSeconds = 0;
    core.nodeId = s.options.nodeId;
    core.log = s.options.log;
    s.core = std::make_unique<Core>(std::move(core), s);

    s.running = true;
    s.thread = std::thread([&s] {
        ludo::protocol::EnetServer::Handlers h;
        h.connected = [&](uint64_t id, double now) { s.core->connected(id, now); };
        h.received = [&](uint64_t id, const void* data, size_t size, double now) {
            s.core->receivedBytes(id, data, size, now);
        };
        h.disconnected = [&](uint64_t id) { s.core->disconnected(id); };
        h.tick = [&](double now) { s.core->tick(now); };
        h.stopping = [&] { s.core->shutdown(); };
        s.net.run(h, s.running);
    });
    return true;
}

uint16_t UdpServer::port() const { return impl_->port; }

void UdpServer::stop() {
    Impl& s = *impl_;
    s.running = false;
    if (s.thread.joinable()) s.thread.join();
}

}  // namespace ludo::realtime
