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
// the core's messages in the core's order.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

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
    };
    struct Handlers {
        std::function<void(uint64_t id, double now)> connected;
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

    struct Shard;  // one host, its socket and its thread

private:
    _ENetHost* openShared(size_t peers, std::string* error);
    void loop(Shard& shard, const Handlers& h, const std::atomic<bool>& running);
    bool serviceHost(Shard& shard, const Handlers& h);
    bool drain(Shard& shard);
    static bool noPeers(const Shard& shard);
    void close();

    std::vector<std::unique_ptr<Shard>> shards_;
    std::mutex handlerMutex_;  // the core is called by one thread at a time
    uint16_t port_ = 0;
    Options options_;
};

// enet_initialize, once per process.
bool enetInitialize();

}  // namespace ludo::protocol
