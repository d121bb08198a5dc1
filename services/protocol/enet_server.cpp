#include "services/protocol/enet_server.hpp"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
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
    EnetServer* server = nullptr;
    size_t index = 0;
    double readAt = 0;     // when the current service began reading the socket
    double lastSweep = 0;  // of half-open peers
    bool connectsSeen = false;  // in the current service: a half-open peer may have come of one
    // When the datagrams of each peer slot read in the current service reached
    // the machine (the kernel's stamp), so that a backlog read at once is
    // still counted as it came in.
    struct Arrivals {
        double first = 0, last = 0;
        uint32_t events = 0, handed = 0;
        bool seen = false;
    };
    std::vector<Arrivals> arrivals;
    std::vector<size_t> touched;
    struct Happened {
        ENetEventType type;
        uint64_t id;
        size_t slot;
        ENetPacket* packet;
        std::string address;
    };
    std::vector<Happened> batch;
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

// ENet asks for 256 KB; a thread held up for a few tens of milliseconds under
// load overflows that, and every datagram dropped costs its room an ENet resend
// (hundreds of milliseconds). The system's maximum is asked for, past it when allowed.
void widenSocketBuffers(int fd) {
    const int bytes = 8 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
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
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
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
    cookies_.reset();
    if (!options.cookieKey.empty()) cookies_ = std::make_unique<AddressCookies>(options.cookieKey);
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
        widenSocketBuffers(shard->host->socket);
        shard->server = this;
        shard->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        shard->host->intercept = &EnetServer::intercept;
        shard->arrivals.resize(shard->host->peerCount);
        if (options.maxPeersPerAddress > 0) shard->host->duplicatePeers = options.maxPeersPerAddress;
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

// Runs inside enet_host_service for every datagram read, before ENet looks at
// it: only connects with a valid cookie for their source address get a peer.
int EnetServer::intercept(ENetHost* host, ENetEvent*) {
    Shard* s = t_shard;
    if (!s) return 0;
    const ENetAddress& from = host->receivedAddress;
    // Slots follow the wall clock, so that processes on several machines sharing a key agree.
    const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    uint32_t cookie = 0;
    const Arrival kind = classifyDatagram(host->receivedData, host->receivedDataLength, &cookie);
    if (kind == Arrival::kConnect) s->connectsSeen = true;
    if (kind == Arrival::kForPeer && host->receivedDataLength >= 2) {
        const auto* d = host->receivedData;
        const size_t slot = static_cast<uint16_t>((d[0] << 8) | d[1]) &
                            ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
        if (slot < s->arrivals.size()) {
            double at = s->readAt;
            timespec ts{};
            if (ioctl(host->socket, SIOCGSTAMPNS, &ts) == 0) {
                const double age = wall - (static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
                if (age > 0 && age < 60) at = s->readAt - age;
            }
            auto& a = s->arrivals[slot];
            if (!a.seen) {
                a.seen = true;
                a.first = at;
                s->touched.push_back(slot);
            }
            a.last = std::max(a.last, at);
        }
    }
    if (!s->server->cookies_) return 0;
    const AddressCookies& cookies = *s->server->cookies_;
    switch (kind) {
        case Arrival::kForPeer: return 0;
        case Arrival::kCookieRequest: {
            std::string answer = cookieAnswer(cookies.issue(from.host, from.port, wall));
            ENetBuffer buffer;
            buffer.data = answer.data();
            buffer.dataLength = answer.size();
            enet_socket_send(host->socket, &from, &buffer, 1);
            return 1;
        }
        case Arrival::kConnect:
            if (cookies.valid(cookie, from.host, from.port, wall)) return 0;
            break;
        case Arrival::kDrop: break;
    }
    s->server->refused_.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

// A peer whose connect came from a real address but that never answers the
// handshake holds its slot for ENet's default (up to 30 s); a few seconds do.
void EnetServer::expireHalfOpen(Shard& s) {
    const auto ms = static_cast<enet_uint32>(options_.halfOpenTimeoutSeconds * 1000);
    for (ENetPeer* p = s.host->peers; p < s.host->peers + s.host->peerCount; ++p)
        if (p->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && p->timeoutMaximum != ms) enet_peer_timeout(p, 0, ms, ms);
}

// Returns whether anything happened.
bool EnetServer::serviceHost(Shard& s, const Handlers& h) {
    const auto peerTimeoutMs = static_cast<enet_uint32>(options_.peerTimeoutSeconds * 1000);
    ENetEvent event;
    s.readAt = now();
    // What this service brought is gathered first, so that each peer's events
    // can be spread over the times its datagrams came in; ids are taken as the
    // events come, before ENet resets a peer that went.
    s.batch.clear();
    int got = enet_host_service(s.host, &event, 0);
    const bool any = got > 0;
    while (got > 0) {
        Shard::Happened e{event.type, 0, static_cast<size_t>(event.peer - s.host->peers), event.packet, {}};
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                e.id = (s.serial++ << kShardBits) | s.index;
                event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(e.id));
                enet_peer_timeout(event.peer, 0, peerTimeoutMs, peerTimeoutMs);
                s.peers[e.id] = event.peer;
                char address[INET_ADDRSTRLEN] = "";
                in_addr ip{};
                ip.s_addr = event.peer->address.host;
                inet_ntop(AF_INET, &ip, address, sizeof address);
                e.address = address;
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE:
                e.id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(event.peer->data));
                if (e.slot < s.arrivals.size()) ++s.arrivals[e.slot].events;
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                e.id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(event.peer->data));
                event.peer->data = nullptr;
                if (e.id) s.peers.erase(e.id);
                break;
            case ENET_EVENT_TYPE_NONE: break;
        }
        s.batch.push_back(std::move(e));
        got = enet_host_check_events(s.host, &event);
    }
    for (auto& e : s.batch) {
        switch (e.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                std::lock_guard lock(handlerMutex_);
                if (h.connected) h.connected(e.id, s.readAt, e.address);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                double at = s.readAt;
                if (e.slot < s.arrivals.size() && s.arrivals[e.slot].seen) {
                    auto& a = s.arrivals[e.slot];
                    at = a.events > 1 ? a.first + (a.last - a.first) * a.handed / (a.events - 1) : a.last;
                    ++a.handed;
                }
                if (e.id && h.received) {
                    std::lock_guard lock(handlerMutex_);
                    h.received(e.id, e.packet->data, e.packet->dataLength, at);
                }
                enet_packet_destroy(e.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT:
                if (e.id) {
                    std::lock_guard lock(handlerMutex_);
                    if (h.disconnected) h.disconnected(e.id);
                }
                break;
            case ENET_EVENT_TYPE_NONE: break;
        }
    }
    s.batch.clear();
    for (size_t slot : s.touched) s.arrivals[slot] = {};
    s.touched.clear();
    return any;
}

// Seconds from now until ENet has something of its own to do for one of this
// host's peers: a resend, and with it the check that a peer has gone silent; a
// ping to a peer that has said nothing for its ping interval; an acknowledgement
// or a command still waiting to go out; a peer going away. Negative: nothing,
// not even a peer half-way through its handshake, so only a datagram or the
// handlers can give the host work.
double EnetServer::enetDue(const Shard& s) {
    const enet_uint32 nowMs = enet_time_get();
    bool any = false;
    int32_t soonest = INT32_MAX;
    auto at = [&](enet_uint32 dueMs) {
        any = true;
        soonest = std::min(soonest, static_cast<int32_t>(dueMs - nowMs));
    };
    for (ENetPeer* p = s.host->peers; p < s.host->peers + s.host->peerCount; ++p) {
        if (p->state == ENET_PEER_STATE_DISCONNECTED) continue;
        if (p->state == ENET_PEER_STATE_ZOMBIE || p->state == ENET_PEER_STATE_DISCONNECT_LATER ||
            !enet_list_empty(&p->acknowledgements) || !enet_list_empty(&p->outgoingCommands)) {
            at(nowMs);
        } else if (!enet_list_empty(&p->sentReliableCommands)) {
            at(p->nextTimeout);
        } else if (p->state == ENET_PEER_STATE_CONNECTED) {
            at(p->lastReceiveTime + p->pingInterval);
        } else {
            // A state with no timer of ENet's we know of: looked at now and then all the same.
            at(nowMs + 100);
        }
    }
    if (!any) return -1;
    // ENet counts whole milliseconds: the wait runs past the millisecond it is due in.
    return std::max<int32_t>(0, soonest) * 0.001 + 0.0002;
}

void EnetServer::loop(Shard& s, const Handlers& h, const std::atomic<bool>& running) {
    t_shard = &s;
    // A service or a flush walks every peer slot of the host, however few
    // peers have anything to do. Run back to back under load, those walks
    // took the threads whole; so the work that came in (datagrams, packets
    // queued by the handlers) is gathered for at most this long and done in
    // one walk.
    constexpr double kGatherSeconds = 0.0003;
    // Between datagrams, ENet gets a service only when one of its own timers is
    // due (enetDue), and then not more often than this: a peer whose commands
    // wait for a full window would otherwise have the thread spin.
    constexpr double kTimerSeconds = 0.001;
    // The longest sleep: the core's tick, and the sweep of half-open peers.
    constexpr double kTickSeconds = 0.1;
    double lastTick = now(), lastService = 0, lastWalk = 0, dueAt = -1;
    // Finding ENet's next timer is one more walk over the slots; it is done only once
    // nothing has come for a millisecond after a walk. While work keeps coming, ENet gets
    // its service once a millisecond instead, as the timers need no more.
    bool dueKnown = true;
    pollfd fds[2] = {{s.host->socket, POLLIN, 0}, {s.wakeFd, POLLIN, 0}};
    bool input = false, queued = false;
    while (running.load(std::memory_order_relaxed)) {
        double t = now();
        if (input || queued) {
            // Work is waiting: sleep out the rest of the gathering time only.
            const double left = lastWalk + kGatherSeconds - t;
            if (left > 0) {
                timespec ts{0, static_cast<long>(left * 1e9)};
                nanosleep(&ts, nullptr);
            }
        } else {
            // Sleep until a datagram comes, the handlers queue something for this host, or
            // ENet's next timer or the core's tick is due; a server whose peers only keep
            // their connections alive costs next to nothing, and one nobody uses nothing.
            double wake = t + kTickSeconds;
            if (s.index == 0) wake = std::min(wake, lastTick + kTickSeconds);
            if (!dueKnown)
                wake = std::min(wake, lastWalk + kTimerSeconds);
            else if (dueAt >= 0)
                wake = std::min(wake, dueAt);
            const double left = std::max(0.0, wake - t);
            timespec ts{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
            fds[0].revents = fds[1].revents = 0;
            ppoll(fds, 2, &ts, nullptr);
            input = fds[0].revents & POLLIN;
            queued = fds[1].revents & POLLIN;
        }
        t = now();
        if (!dueKnown && !input && !queued && t >= lastWalk + kTimerSeconds) {
            // Quiet for a while since the last walk: now it is worth finding ENet's next timer.
            // Peers there but nothing due for long (a jump of the clock ENet reads): a service a
            // second all the same.
            const double due = enetDue(s);
            dueAt = due < 0 ? -1 : std::max(t + std::min(due, 1.0), lastService + kTimerSeconds);
            dueKnown = true;
        }
        const bool timer = dueKnown ? dueAt >= 0 && t >= dueAt : t - lastService >= kTimerSeconds;
        if (input || queued || timer) {
            if (queued) {
                uint64_t n;
                (void)!::read(s.wakeFd, &n, sizeof n);
            }
            drain(s);
            if (input || timer) {
                serviceHost(s, h);
                lastService = t;
            } else {
                enet_host_flush(s.host);
            }
            lastWalk = t;
            input = false;
            if (s.connectsSeen) {
                // A connect just taken may have left a half-open peer: its shorter bound from the start.
                s.connectsSeen = false;
                expireHalfOpen(s);
            }
            dueKnown = false;
            // What the handlers queued for this shard meanwhile goes in the next walk.
            std::lock_guard lock(s.outboxMutex);
            queued = !s.outbox.empty();
        }
        if (t - s.lastSweep >= 0.25) {
            s.lastSweep = t;
            expireHalfOpen(s);
        }
        if (s.index == 0 && t - lastTick >= kTickSeconds) {
            lastTick = t;
            std::lock_guard lock(handlerMutex_);
            if (h.tick) h.tick(t);
        }
        if (!input && !queued) {
            // Anything already waiting on the socket is taken in the next gathering round.
            pollfd peek{s.host->socket, POLLIN, 0};
            input = ::poll(&peek, 1, 0) > 0 && (peek.revents & POLLIN);
        }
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
