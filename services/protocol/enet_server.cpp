#include "services/protocol/enet_server.hpp"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>

namespace ludo::protocol {

namespace {
constexpr size_t kPeersPerHost = ENET_PROTOCOL_MAXIMUM_PEER_ID;
// Peer numbers carry their shard in the low byte, so a send finds its thread.
constexpr unsigned kShardBits = 8;
constexpr size_t kMaxShards = 1u << kShardBits;
}  // namespace

struct EnetServer::Shard {
    size_t index = 0;
    ENetHost* host = nullptr;
    int wakeFd = -1;
    uint64_t serial = 1;
    std::unordered_map<uint64_t, ENetPeer*> peers;  // touched by the owning thread only
    struct Outgoing {
        std::vector<uint64_t> ids;
        std::string bytes;
        bool reliable = true;
        bool drop = false;
    };
    std::mutex outboxMutex;
    std::vector<Outgoing> outbox;
};

namespace {
thread_local EnetServer::Shard* t_shard = nullptr;
}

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

EnetServer::EnetServer() = default;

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
    const size_t wanted = std::max<size_t>(1, options.maxPeers);
    size_t count = std::max<size_t>(1, options.threads);
    // The kernel spreads clients by a hash of their address, not evenly, so
    // shared hosts get half as much room again as an even share.
    size_t perHost = wanted;
    if (count > 1 || wanted > kPeersPerHost) {
        const size_t room = wanted * 3 / 2;
        count = std::max(count, (room + kPeersPerHost - 1) / kPeersPerHost);
        perHost = std::min(kPeersPerHost, (room + count - 1) / count + 16);
    }
    if (count > kMaxShards) {
        if (error) *error = "too many peers for one service";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        auto shard = std::make_unique<Shard>();
        shard->index = i;
        if (count == 1) {
            ENetAddress address{};
            if (enet_address_set_host_ip(&address, options.bindHost.c_str()) != 0) {
                if (error) *error = "not an IP address: " + options.bindHost;
                return false;
            }
            address.port = options.port;
            shard->host = enet_host_create(&address, perHost, 1, 0, 0);
            if (!shard->host && error)
                *error = "cannot bind udp " + options.bindHost + ":" + std::to_string(options.port);
            if (shard->host) port_ = shard->host->address.port;
        } else {
            shard->host = openShared(perHost, error);
        }
        if (!shard->host) {
            close();
            return false;
        }
        shard->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Refuse oversized packets before ENet reassembles them.
        shard->host->maximumPacketSize = options.maxPacketBytes;
        shard->host->maximumWaitingData = options.maxPacketBytes * 64;
        shards_.push_back(std::move(shard));
    }
    return true;
}

void EnetServer::close() {
    for (auto& s : shards_) {
        for (auto& [id, peer] : s->peers) enet_peer_disconnect_now(peer, 0);
        s->peers.clear();
        enet_host_flush(s->host);
        enet_host_destroy(s->host);
        if (s->wakeFd >= 0) ::close(s->wakeFd);
    }
    shards_.clear();
}

void EnetServer::send(const uint64_t* ids, size_t count, const std::string& bytes, bool reliable) {
    // Grouped by owning shard; each group is one queued entry.
    Shard* last = nullptr;
    Shard::Outgoing* entry = nullptr;
    std::unique_lock<std::mutex> lock;
    auto finish = [&] {
        if (!last) return;
        bool wake = last->outbox.size() == 1 && last != t_shard;
        lock.unlock();
        if (wake) {
            uint64_t one = 1;
            (void)!::write(last->wakeFd, &one, sizeof one);
        }
    };
    for (size_t i = 0; i < count; ++i) {
        size_t index = ids[i] & (kMaxShards - 1);
        if (index >= shards_.size()) continue;
        Shard* s = shards_[index].get();
        if (s != last) {
            finish();
            last = s;
            lock = std::unique_lock(s->outboxMutex);
            s->outbox.push_back({{}, bytes, reliable, false});
            entry = &s->outbox.back();
        }
        entry->ids.push_back(ids[i]);
    }
    finish();
}

void EnetServer::drop(uint64_t id) {
    size_t index = id & (kMaxShards - 1);
    if (index >= shards_.size()) return;
    Shard* s = shards_[index].get();
    bool wake;
    {
        std::lock_guard lock(s->outboxMutex);
        s->outbox.push_back({{id}, {}, true, true});
        wake = s->outbox.size() == 1 && s != t_shard;
    }
    if (wake) {
        uint64_t one = 1;
        (void)!::write(s->wakeFd, &one, sizeof one);
    }
}

// Hands what the handlers queued for this shard's peers to ENet; false when there was nothing.
bool EnetServer::drain(Shard& s) {
    std::vector<Shard::Outgoing> work;
    {
        std::lock_guard lock(s.outboxMutex);
        work.swap(s.outbox);
    }
    if (work.empty()) return false;
    for (auto& out : work) {
        if (out.drop) {
            auto it = s.peers.find(out.ids[0]);
            if (it == s.peers.end()) continue;
            it->second->data = nullptr;
            enet_peer_disconnect_later(it->second, 0);
            s.peers.erase(it);
            continue;
        }
        ENetPacket* packet =
            enet_packet_create(out.bytes.data(), out.bytes.size(), out.reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (!packet) continue;
        // ENet holds what a peer sends to the host's one packet bound, which
        // is set for what clients may send us. Our answers (a lobby's room
        // list, a room with big properties) may be larger; the core bounds
        // them, and only this thread touches the host, so the bound is lifted
        // for the sends alone.
        const size_t incomingBound = s.host->maximumPacketSize;
        s.host->maximumPacketSize = std::max(incomingBound, out.bytes.size());
        for (uint64_t id : out.ids) {
            auto it = s.peers.find(id);
            if (it != s.peers.end()) enet_peer_send(it->second, 0, packet);
        }
        s.host->maximumPacketSize = incomingBound;
        if (packet->referenceCount == 0) enet_packet_destroy(packet);
    }
    return true;
}

// Returns whether anything happened.
bool EnetServer::serviceHost(Shard& s, const Handlers& h) {
    const auto peerTimeoutMs = static_cast<enet_uint32>(options_.peerTimeoutSeconds * 1000);
    ENetEvent event;
    int got = enet_host_service(s.host, &event, 0);
    bool any = got > 0;
    while (got > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                uint64_t id = (s.serial++ << kShardBits) | s.index;
                event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
                enet_peer_timeout(event.peer, 0, peerTimeoutMs, peerTimeoutMs);
                s.peers[id] = event.peer;
                std::lock_guard lock(handlerMutex_);
                if (h.connected) h.connected(id, now());
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(event.peer->data));
                if (id && h.received) {
                    std::lock_guard lock(handlerMutex_);
                    h.received(id, event.packet->data, event.packet->dataLength, now());
                }
                enet_packet_destroy(event.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(event.peer->data));
                event.peer->data = nullptr;
                if (id) {
                    s.peers.erase(id);
                    std::lock_guard lock(handlerMutex_);
                    if (h.disconnected) h.disconnected(id);
                }
                break;
            }
            case ENET_EVENT_TYPE_NONE: break;
        }
        got = enet_host_check_events(s.host, &event);
    }
    return any;
}

bool EnetServer::noPeers(const Shard& s) {
    if (!s.peers.empty()) return false;
    for (size_t i = 0; i < s.host->peerCount; ++i)
        if (s.host->peers[i].state != ENET_PEER_STATE_DISCONNECTED) return false;
    return true;
}

void EnetServer::loop(Shard& s, const Handlers& h, const std::atomic<bool>& running) {
    t_shard = &s;
    double lastTick = now(), lastService = 0;
    pollfd fds[2] = {{s.host->socket, POLLIN, 0}, {s.wakeFd, POLLIN, 0}};
    bool busy = false;
    while (running.load(std::memory_order_relaxed)) {
        // A service reads the socket until it is dry and walks every peer slot
        // twice, so it only runs when a datagram waits, or once a millisecond
        // for ENet's resends and pings. Packets queued by the handlers in
        // between only need a flush.
        // With no peer at all, not even one half-way through its handshake, ENet has nothing to
        // resend or ping: the loop then sleeps until a datagram comes or the core's next tick,
        // so a server nobody uses (the game's embedded one at the menu) costs nothing.
        poll(fds, 2, busy ? 0 : noPeers(s) ? 100 : 1);
        if (fds[1].revents & POLLIN) {
            uint64_t n;
            (void)!::read(s.wakeFd, &n, sizeof n);
        }
        const bool queued = drain(s);
        const double t = now();
        bool handled = false;
        if ((fds[0].revents & POLLIN) || t - lastService >= 0.001) {
            handled = serviceHost(s, h);
            lastService = t;
        } else if (queued) {
            enet_host_flush(s.host);
        }
        if (s.index == 0 && t - lastTick >= 0.1) {
            lastTick = t;
            std::lock_guard lock(handlerMutex_);
            if (h.tick) h.tick(t);
        }
        // What the handlers just queued for this shard goes out in the next round, without waiting.
        std::lock_guard lock(s.outboxMutex);
        busy = handled || !s.outbox.empty();
    }
}

void EnetServer::run(const Handlers& h, const std::atomic<bool>& running) {
    std::vector<std::thread> others;
    for (size_t i = 1; i < shards_.size(); ++i)
        others.emplace_back([this, i, &h, &running] { loop(*shards_[i], h, running); });
    loop(*shards_[0], h, running);
    for (auto& t : others) t.join();
    // Only this thread is left: say goodbye on every shard, then close.
    {
        std::lock_guard lock(handlerMutex_);
        if (h.stopping) h.stopping();
    }
    for (auto& s : shards_) {
        drain(*s);
        enet_host_flush(s->host);
    }
    t_shard = nullptr;
    close();
}

}  // namespace ludo::protocol
