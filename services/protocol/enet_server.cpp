#include "services/protocol/enet_server.hpp"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace ludo::protocol {

namespace {
constexpr size_t kPeersPerHost = ENET_PROTOCOL_MAXIMUM_PEER_ID;
}  // namespace

bool enetInitialize() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = enet_initialize() == 0; });
    return ok;
}

double EnetServer::now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

EnetServer::~EnetServer() { close(); }

// A host on a socket of our own, bound with SO_REUSEPORT to the shared port.
_ENetHost* EnetServer::openShared(size_t peers, std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    if (inet_pton(AF_INET, options_.bindHost.c_str(), &addr.sin_addr) != 1) {
        if (error) *error = "not an IPv4 address: " + options_.bindHost;
        return nullptr;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = "cannot open a UDP socket";
        return nullptr;
    }
    int one = 1, buffer = ENET_HOST_RECEIVE_BUFFER_SIZE;
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        if (error) *error = "cannot bind udp " + options_.bindHost + ":" + std::to_string(port_);
        return nullptr;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ENetHost* host = enet_host_create(nullptr, peers, 1, 0, 0);
    if (!host) {
        ::close(fd);
        if (error) *error = "cannot make an ENet host";
        return nullptr;
    }
    enet_socket_destroy(host->socket);
    host->socket = fd;
    host->address.host = addr.sin_addr.s_addr;
    host->address.port = ntohs(addr.sin_port);
    port_ = host->address.port;
    return host;
}

bool EnetServer::open(const Options& options, std::string* error) {
    options_ = options;
    port_ = options.port;
    if (!enetInitialize()) {
        if (error) *error = "ENet failed to start";
        return false;
    }
    size_t wanted = std::max<size_t>(1, options.maxPeers);
    size_t count = (wanted + kPeersPerHost - 1) / kPeersPerHost;
    // The kernel spreads clients by a hash of their address, not evenly; spare
    // room keeps one socket from filling while others have space.
    if (count > 1) count += 2;
    for (size_t i = 0; i < count; ++i) {
        ENetHost* host = nullptr;
        if (count == 1) {
            ENetAddress address{};
            if (enet_address_set_host_ip(&address, options.bindHost.c_str()) != 0) {
                if (error) *error = "not an IP address: " + options.bindHost;
                return false;
            }
            address.port = options.port;
            host = enet_host_create(&address, std::min(wanted, kPeersPerHost), 1, 0, 0);
            if (!host && error) *error = "cannot bind udp " + options.bindHost + ":" + std::to_string(options.port);
            if (host) port_ = host->address.port;
        } else {
            host = openShared(kPeersPerHost, error);
        }
        if (!host) {
            close();
            return false;
        }
        // Refuse oversized packets before ENet reassembles them.
        host->maximumPacketSize = options.maxPacketBytes;
        host->maximumWaitingData = options.maxPacketBytes * 64;
        hosts_.push_back(host);
    }
    return true;
}

void EnetServer::close() {
    for (auto& [id, peer] : peers_) enet_peer_disconnect_now(peer, 0);
    peers_.clear();
    for (ENetHost* host : hosts_) {
        enet_host_flush(host);
        enet_host_destroy(host);
    }
    hosts_.clear();
}

void EnetServer::send(const uint64_t* ids, size_t count, const std::string& bytes, bool reliable) {
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet) return;
    for (size_t i = 0; i < count; ++i) {
        auto it = peers_.find(ids[i]);
        if (it != peers_.end()) enet_peer_send(it->second, 0, packet);
    }
    if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

void EnetServer::drop(uint64_t id) {
    auto it = peers_.find(id);
    if (it == peers_.end()) return;
    it->second->data = nullptr;
    enet_peer_disconnect_later(it->second, 0);
    peers_.erase(it);
}

// Returns whether anything happened.
bool EnetServer::serviceHost(ENetHost* host, const Handlers& h, int timeoutMs) {
    const auto peerTimeoutMs = static_cast<enet_uint32>(options_.peerTimeoutSeconds * 1000);
    ENetEvent event;
    int got = enet_host_service(host, &event, static_cast<enet_uint32>(timeoutMs));
    bool any = got > 0;
    while (got > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                uint64_t id = nextId_++;
                event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
                enet_peer_timeout(event.peer, 0, peerTimeoutMs, peerTimeoutMs);
                peers_[id] = event.peer;
                if (h.connected) h.connected(id, now());
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(event.peer->data));
                if (id && h.received) h.received(id, event.packet->data, event.packet->dataLength, now());
                enet_packet_destroy(event.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(event.peer->data));
                event.peer->data = nullptr;
                if (id) {
                    peers_.erase(id);
                    if (h.disconnected) h.disconnected(id);
                }
                break;
            }
            case ENET_EVENT_TYPE_NONE: break;
        }
        got = enet_host_check_events(host, &event);
    }
    return any;
}

void EnetServer::run(const Handlers& h, const std::atomic<bool>& running) {
    double lastTick = now();
    std::vector<pollfd> fds;
    for (ENetHost* host : hosts_) fds.push_back({host->socket, POLLIN, 0});
    while (running.load(std::memory_order_relaxed)) {
        if (hosts_.size() == 1) {
            serviceHost(hosts_[0], h, 1);
        } else {
            bool any = false;
            for (ENetHost* host : hosts_) any |= serviceHost(host, h, 0);
            // Nothing came in anywhere: wait for the next datagram on any socket.
            if (!any) poll(fds.data(), fds.size(), 1);
        }
        double t = now();
        if (t - lastTick >= 0.1) {
            lastTick = t;
            if (h.tick) h.tick(t);
        }
        // What the handlers sent goes out now, to peers of any host.
        for (ENetHost* host : hosts_) enet_host_flush(host);
    }
    if (h.stopping) h.stopping();
    for (ENetHost* host : hosts_) enet_host_flush(host);
    close();
}

}  // namespace ludo::protocol
