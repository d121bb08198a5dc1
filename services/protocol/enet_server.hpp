#pragma once
// The ENet side shared by the realtime and chat servers: one UDP port, peers
// numbered by connection, packets in and out. It runs on the service thread
// only; the cores above it never see a peer.
//
// One ENet host holds at most 4095 peers. For more, several hosts share the
// port (SO_REUSEPORT): the kernel keeps each client address on one socket, so
// every client keeps talking to the same host.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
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
    };
    struct Handlers {
        std::function<void(uint64_t id, double now)> connected;
        std::function<void(uint64_t id, const void* data, size_t size, double now)> received;
        std::function<void(uint64_t id)> disconnected;
        std::function<void(double now)> tick;  // about ten times a second
        std::function<void()> stopping;        // last chance to send before the socket closes
    };

    EnetServer() = default;
    ~EnetServer();
    EnetServer(const EnetServer&) = delete;
    EnetServer& operator=(const EnetServer&) = delete;

    // Binds the socket(s) on the calling thread.
    bool open(const Options& options, std::string* error);
    uint16_t port() const { return port_; }
    size_t hostCount() const { return hosts_.size(); }
    // Services the sockets until `running` turns false; then closes them.
    void run(const Handlers& handlers, const std::atomic<bool>& running);

    // Only from inside the handlers.
    void send(const uint64_t* ids, size_t count, const std::string& bytes, bool reliable);
    void drop(uint64_t id);
    static double now();

private:
    _ENetHost* openShared(size_t peers, std::string* error);
    bool serviceHost(_ENetHost* host, const Handlers& h, int timeoutMs);
    void close();
    std::vector<_ENetHost*> hosts_;
    uint16_t port_ = 0;
    Options options_;
    uint64_t nextId_ = 1;
    std::unordered_map<uint64_t, _ENetPeer*> peers_;
};

// enet_initialize, once per process.
bool enetInitialize();

}  // namespace ludo::protocol
