#pragma once
// The ENet side shared by the realtime and chat servers: one UDP port, peers
// numbered by connection, packets in and out. The cores above it never see a
// peer.
//
// The port may be served by several ENet hosts, each on its own socket bound
// with SO_REUSEPORT and serviced by its own thread: one host holds at most
// 4095 peers, and ENet walks every peer slot of a host on each service, so
// many clients want several small hosts. The kernel keeps each client address
// on one socket. The handlers (the core) run one at a time, under one lock,
// whichever thread received the packet; what they send is queued to the
// thread that owns the peer, in the order they sent it, so every client hears
// the core's messages in the core's order. A thread sleeps while its host has
// nothing to do: until a datagram comes, the handlers queue something for one
// of its peers (which wakes it), or one of ENet's timers (a resend, a ping, the
// silence after which a peer counts as gone) is due.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/protocol/address_cookie.hpp"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace ludo::protocol {

class EnetServer {
public:
    struct Options {
        std::string bindHost = "127.0.0.1";
        uint16_t port = 0;
        size_t maxPeers = 4000;
        size_t maxPacketBytes = 8192;
        double peerTimeoutSeconds = 15;  // a silent peer counts as gone after this
        size_t threads = 1;              // at least; more when maxPeers needs more hosts
        // Connects must carry a cookie for their address made with this key
        // (address_cookie.hpp); empty lets every connect through.
        std::string cookieKey;
        // A peer whose connect was taken but that never finished the handshake is gone after this.
        double halfOpenTimeoutSeconds = 3;
        // Peers one address may hold on one socket, counting half-open ones; 0: no bound.
        size_t maxPeersPerAddress = 0;
    };
    struct Handlers {
        // address: the peer's IP, dotted.
        std::function<void(uint64_t id, double now, const std::string& address)> connected;
        // now: when the message's datagram reached the machine (a backlog read at once keeps
        // the times its datagrams came in), not when the handler got the lock.
        std::function<void(uint64_t id, const void* data, size_t size, double now)> received;
        std::function<void(uint64_t id)> disconnected;
        std::function<void(double now)> tick;  // about ten times a second
        std::function<void()> stopping;        // last chance to send before the sockets close
    };

    EnetServer();
    ~EnetServer();
    EnetServer(const EnetServer&) = delete;
    EnetServer& operator=(const EnetServer&) = delete;

    // Binds the sockets on the calling thread.
    bool open(const Options& options, std::string* error);
    uint16_t port() const { return port_; }
    size_t hostCount() const { return shards_.size(); }
    // Services the sockets until `running` turns false; then closes them.
    void run(const Handlers& handlers, const std::atomic<bool>& running);

    // Only from inside the handlers.
    void send(const uint64_t* ids, size_t count, const std::string& bytes, bool reliable);
    void drop(uint64_t id);
    static double now();
    // Datagrams dropped before ENet saw them: connects without a valid cookie and
    // anything else addressed to no peer. Read from any thread.
    uint64_t refusedDatagrams() const { return refused_.load(std::memory_order_relaxed); }

    struct Shard;  // one host, its socket and its thread

private:
    _ENetHost* openShared(size_t peers, std::string* error);
    void loop(Shard& shard, const Handlers& h, const std::atomic<bool>& running);
    bool serviceHost(Shard& shard, const Handlers& h);
    bool drain(Shard& shard);
    static double enetDue(const Shard& shard);
    void close();
    void expireHalfOpen(Shard& shard);
    static int intercept(_ENetHost* host, struct _ENetEvent* event);

    std::vector<std::unique_ptr<Shard>> shards_;
    std::mutex handlerMutex_;  // the core is called by one thread at a time
    uint16_t port_ = 0;
    Options options_;
    std::unique_ptr<AddressCookies> cookies_;
    std::atomic<uint64_t> refused_{0};
};

// Socket buffers as large as the system allows, for hosts that carry many peers.
void widenSocketBuffers(int fd);

// enet_initialize, once per process.
bool enetInitialize();

}  // namespace ludo::protocol
