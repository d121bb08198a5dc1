#pragma once
// A service core over UDP (ENet): the socket hosts and one service thread,
// with the core's own options passed to it whole. start() returns once the
// sockets are bound, so clients may connect as soon as it has answered. The
// core runs on the service threads under the server's one lock; nothing else
// touches it until stop().
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "services/common/client_sink.hpp"
#include "services/protocol/enet_server.hpp"
#include "services/protocol/wire_io.hpp"

namespace ludo::common {

struct UdpEndpoint {
    std::string bindHost = "127.0.0.1";
    uint16_t port = 0;  // 0 = any free
    // ENet peer slots; at least the core's connection bound and some room above it, so that
    // a newcomer past the bound is told why instead of hearing nothing. Past 4095 (one ENet
    // host) the port is shared by several sockets.
    size_t maxPeers = 0;
    size_t threads = 1;  // threads servicing the sockets; the core stays under one lock
    // Keys the address cookies every connect must carry; a random one when empty. Processes
    // that share a port or a load balancer's address give the same key.
    std::string cookieKey;
};

template <class Core>
struct UdpServiceOptions : Core::Options, UdpEndpoint {};

template <class Core>
class UdpService : private ClientSink<typename Core::Message> {
public:
    using Options = UdpServiceOptions<Core>;

    explicit UdpService(Options options) : options_(std::move(options)) {}
    ~UdpService() override { stop(); }
    UdpService(const UdpService&) = delete;
    UdpService& operator=(const UdpService&) = delete;

    bool start(std::string* error) {
        if (thread_.joinable()) return true;
        if (!options_.signer) {
            if (error) *error = std::string(Core::kServiceName) + " service needs a token signer";
            return false;
        }
        const auto& limits = options_.limits;
        protocol::EnetServer::Options net;
        net.bindHost = options_.bindHost;
        net.port = options_.port;
        const size_t bound = limits.maxClients;
        net.maxPeers = std::max(options_.maxPeers, bound + std::max<size_t>(64, bound / 16));
        net.maxPeersPerAddress = limits.maxClientsPerAddress ? limits.maxClientsPerAddress + 8 : 0;
        net.cookieKey = options_.cookieKey;
        if (net.cookieKey.empty()) {
            if (sodium_init() < 0) {
                if (error) *error = "libsodium failed to start";
                return false;
            }
            net.cookieKey.resize(32);
            randombytes_buf(net.cookieKey.data(), net.cookieKey.size());
        }
        net.threads = options_.threads;
        net.maxPacketBytes = limits.maxMessageBytes;
        net.peerTimeoutSeconds = limits.idleTimeoutSeconds > 0 ? limits.idleTimeoutSeconds : 15;
        if (!net_.open(net, error)) return false;

        typename Core::Options core = options_;
        // ENet already notices silent peers; keep-alive messages then cost nothing.
        core.limits.idleTimeoutSeconds = 0;
        core_ = std::make_unique<Core>(std::move(core), static_cast<ClientSink<typename Core::Message>&>(*this));

        running_ = true;
        thread_ = std::thread([this] {
            protocol::EnetServer::Handlers h;
            Core& core = *core_;
            h.connected = [&core](uint64_t id, double now, const std::string& address) {
                core.connected(id, now, address);
            };
            h.received = [&core](uint64_t id, const void* data, size_t size, double now) {
                core.receivedBytes(id, data, size, now);
            };
            h.disconnected = [&core](uint64_t id) { core.disconnected(id); };
            h.tick = [&core](double now) { core.tick(now); };
            h.stopping = [&core] { core.shutdown(); };
            net_.run(h, running_);
        });
        return true;
    }
    uint16_t port() const { return net_.port(); }  // the bound port, valid after start()
    uint64_t refusedDatagrams() const { return net_.refusedDatagrams(); }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

private:
    using Message = typename Core::Message;
    void send(const ClientId* to, size_t count, const Message& message, bool reliable) override {
        net_.send(to, count, protocol::encodeMessage(message), reliable);
    }
    void drop(ClientId client) override { net_.drop(client); }

    Options options_;
    protocol::EnetServer net_;
    std::unique_ptr<Core> core_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace ludo::common
