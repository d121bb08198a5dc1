#include "services/protocol/enet_server.hpp"

#include <enet/enet.h>

#include <chrono>
#include <mutex>

namespace ludo::protocol {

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

bool EnetServer::open(const Options& options, std::string* error) {
    options_ = options;
    if (!enetInitialize()) {
        if (error) *error = "ENet failed to start";
        return false;
    }
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, options.bindHost.c_str()) != 0) {
        if (error) *error = "not an IP address: " + options.bindHost;
        return false;
    }
    address.port = options.port;
    size_t peers = std::min<size_t>(options.maxPeers, ENET_PROTOCOL_MAXIMUM_PEER_ID);
    host_ = enet_host_create(&address, peers, 1, 0, 0);
    if (!host_) {
        if (error) *error = "cannot bind udp " + options.bindHost + ":" + std::to_string(options.port);
        return false;
    }
    // Refuse oversized packets before ENet reassembles them.
    host_->maximumPacketSize = options.maxPacketBytes;
    host_->maximumWaitingData = options.maxPacketBytes * 64;
    port_ = host_->address.port;
    return true;
}

void EnetServer::close() {
    if (!host_) return;
    for (auto& [id, peer] : peers_) enet_peer_disconnect_now(peer, 0);
    peers_.clear();
    enet_host_flush(host_);
    enet_host_destroy(host_);
    host_ = nullptr;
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

void EnetServer::run(const Handlers& h, const std::atomic<bool>& running) {
    const auto timeoutMs = static_cast<enet_uint32>(options_.peerTimeoutSeconds * 1000);
    double lastTick = now();
    while (running.load(std::memory_order_relaxed)) {
        ENetEvent event;
        int got = enet_host_service(host_, &event, 1);
        while (got > 0) {
            switch (event.type) {
                case ENET_EVENT_TYPE_CONNECT: {
                    uint64_t id = nextId_++;
                    event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
                    enet_peer_timeout(event.peer, 0, timeoutMs, timeoutMs);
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
            got = enet_host_check_events(host_, &event);
        }
        double t = now();
        if (t - lastTick >= 0.1) {
            lastTick = t;
            if (h.tick) h.tick(t);
        }
        enet_host_flush(host_);
    }
    if (h.stopping) h.stopping();
    enet_host_flush(host_);
    close();
}

}  // namespace ludo::protocol
