// The socket loop under the realtime and chat services sleeps while nothing
// happens. What must still happen then: a send queued by the thread of
// another socket wakes the loop that owns the peer, and ENet's own timers
// (pings, resends, the silence after which a peer counts as gone) still run.
#include <enet/enet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/protocol/address_cookie.hpp"
#include "services/protocol/enet_server.hpp"

namespace ludo::testing {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A plain ENet client on a socket of its own, serviced by the test's thread.
struct RawClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool up = false, down = false;
    std::vector<std::string> received;

    ~RawClient() {
        if (host) enet_host_destroy(host);
    }
    bool connect(uint16_t port, const std::string& cookieKey) {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!host) return false;
        uint32_t data = 0;
        if (!cookieKey.empty()) {
            auto cookie = protocol::askCookie(host->socket, htonl(INADDR_LOOPBACK), port, 5);
            if (!cookie) return false;
            data = *cookie;
        }
        ENetAddress to{};
        to.host = htonl(INADDR_LOOPBACK);
        to.port = port;
        peer = enet_host_connect(host, &to, 1, data);
        return peer != nullptr;
    }
    void pump(int waitMs) {
        ENetEvent e;
        int got = enet_host_service(host, &e, static_cast<enet_uint32>(waitMs));
        while (got > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) up = true;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) down = true;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                received.emplace_back(reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength);
                enet_packet_destroy(e.packet);
            }
            got = enet_host_check_events(host, &e);
        }
    }
    void send(const std::string& bytes) {
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(peer, 0, p) != 0) enet_packet_destroy(p);
        enet_host_flush(host);
    }
};

// An EnetServer on its own thread, with what its handlers saw.
class LoopedServer {
public:
    explicit LoopedServer(protocol::EnetServer::Options o) : options_(std::move(o)) {}
    ~LoopedServer() { stop(); }
    // receivedHook runs inside the handler, under the server's lock.
    bool start(std::function<void(protocol::EnetServer&, uint64_t, const std::string&)> receivedHook = {}) {
        std::string why;
        if (!server_.open(options_, &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        hook_ = std::move(receivedHook);
        handlers_.connected = [this](uint64_t id, double, const std::string&) {
            std::lock_guard lock(mutex_);
            connected_.push_back(id);
        };
        handlers_.received = [this](uint64_t id, const void* data, size_t size, double) {
            if (hook_) hook_(server_, id, std::string(static_cast<const char*>(data), size));
        };
        handlers_.disconnected = [this](uint64_t id) {
            std::lock_guard lock(mutex_);
            disconnected_.push_back(id);
        };
        thread_ = std::thread([this] { server_.run(handlers_, running_); });
        return true;
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return server_.port(); }
    std::vector<uint64_t> connected() {
        std::lock_guard lock(mutex_);
        return connected_;
    }
    std::vector<uint64_t> disconnected() {
        std::lock_guard lock(mutex_);
        return disconnected_;
    }

private:
    protocol::EnetServer::Options options_;
    protocol::EnetServer server_;
    protocol::EnetServer::Handlers handlers_;
    std::function<void(protocol::EnetServer&, uint64_t, const std::string&)> hook_;
    std::atomic<bool> running_{true};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<uint64_t> connected_, disconnected_;
};

// Peer numbers carry the socket (and so the thread) that owns them in their low byte.
size_t shardOf(uint64_t id) { return static_cast<size_t>(id & 0xff); }

TEST(EnetLoop, ASendQueuedByAnotherSocketsThreadWakesTheSleepingOwner) {
    ASSERT_TRUE(protocol::enetInitialize());
    protocol::EnetServer::Options o;
    o.maxPeers = 64;
    o.threads = 2;
    o.cookieKey = std::string(32, 'w');
    // Whatever one client says is passed to every other client: the handler runs on the
    // thread of the speaker's socket, the send is for a peer that another thread owns.
    std::mutex idsMutex;
    std::vector<uint64_t> ids;
    LoopedServer server(o);
    ASSERT_TRUE(server.start([&](protocol::EnetServer& s, uint64_t from, const std::string& bytes) {
        std::lock_guard lock(idsMutex);
        for (uint64_t id : ids)
            if (id != from) s.send(&id, 1, bytes, true);
    }));

    // Clients each on a socket of their own until both of the server's sockets hold one;
    // the kernel picks the socket by a hash of the client's address.
    std::vector<std::unique_ptr<RawClient>> clients;
    std::optional<size_t> speaker, listener;
    const auto setupStart = Clock::now();
    while ((!speaker || !listener) && clients.size() < 48 && since(setupStart) < 20) {
        auto c = std::make_unique<RawClient>();
        ASSERT_TRUE(c->connect(server.port(), o.cookieKey));
        while (!c->up && since(setupStart) < 20) c->pump(5);
        ASSERT_TRUE(c->up);
        clients.push_back(std::move(c));
        // The client acknowledges the server's answer in its next service; then the server has it.
        const auto start = Clock::now();
        while (server.connected().size() < clients.size() && since(start) < 5) clients.back()->pump(1);
        const auto seen = server.connected();
        ASSERT_EQ(seen.size(), clients.size());
        const size_t shard = shardOf(seen.back());
        if (shard == 0 && !speaker) speaker = clients.size() - 1;
        if (shard == 1 && !listener) listener = clients.size() - 1;
    }
    ASSERT_TRUE(speaker && listener) << "no client landed on one of the two sockets";
    {
        std::lock_guard lock(idsMutex);
        const auto seen = server.connected();
        ids = {seen[*listener]};
    }
    RawClient& from = *clients[*speaker];
    RawClient& to = *clients[*listener];

    // Each round waits for quiet first, so the listener's loop is asleep when the
    // speaker's thread queues the message for it. Unwoken, that loop would hear of
    // it only at its next timer: its longest sleep (a tenth of a second) or ENet's
    // next ping, hundreds of milliseconds.
    std::vector<double> hops;
    for (int round = 0; round < 15; ++round) {
        const auto quiet = Clock::now();
        while (since(quiet) < 0.03) {
            from.pump(1);
            to.pump(1);
        }
        const size_t before = to.received.size();
        const auto sent = Clock::now();
        from.send("round " + std::to_string(round));
        while (to.received.size() == before && since(sent) < 2) {
            from.pump(0);
            to.pump(1);
        }
        ASSERT_GT(to.received.size(), before) << "round " << round << " never arrived";
        EXPECT_EQ(to.received.back(), "round " + std::to_string(round));
        hops.push_back(since(sent));
    }
    std::sort(hops.begin(), hops.end());
    EXPECT_LT(hops[hops.size() / 2], 0.05) << "the owner of the listener's peer slept through the queued sends";
    server.stop();
}

TEST(EnetLoop, WhileNothingHappensKeepAlivesHoldAndSilentPeersStillGo) {
    ASSERT_TRUE(protocol::enetInitialize());
    struct Case {
        const char* what;
        bool clientServiced;  // the client's host keeps being serviced (acknowledges, pings)
        bool clientPings;     // the client pings on its own when quiet; if not, only the server does
        bool stays;
    };
    const Case cases[] = {
        {"a client keeping its connection alive", true, true, true},
        {"a client that only answers the server's pings", true, false, true},
        {"a client gone silent", false, true, false},
        {"a client gone silent that never pinged by itself", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        protocol::EnetServer::Options o;
        o.maxPeers = 8;
        o.peerTimeoutSeconds = 1;
        LoopedServer server(o);
        ASSERT_TRUE(server.start());
        RawClient client;
        ASSERT_TRUE(client.connect(server.port(), ""));
        const auto setupStart = Clock::now();
        while (server.connected().empty() && since(setupStart) < 10) client.pump(5);
        ASSERT_TRUE(client.up);
        ASSERT_EQ(server.connected().size(), 1u);
        // Past the server's timeout, the client's own is long: only the server may end it.
        enet_peer_timeout(client.peer, 0, 60000, 60000);
        if (!c.clientPings) enet_peer_ping_interval(client.peer, 60000);
        const auto idleStart = Clock::now();
        const double hold = c.stays ? 3.0 : 10.0;
        while (since(idleStart) < hold && server.disconnected().empty()) {
            if (c.clientServiced)
                client.pump(10);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (c.stays) {
            EXPECT_TRUE(server.disconnected().empty()) << "a live client was taken for gone";
            EXPECT_FALSE(client.down);
        } else {
            EXPECT_EQ(server.disconnected().size(), 1u) << "a silent client was never noticed";
        }
        server.stop();
    }
}

}  // namespace
}  // namespace ludo::testing
