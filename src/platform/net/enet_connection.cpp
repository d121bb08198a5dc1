#include "platform/net/enet_connection.hpp"

#include <enet/enet.h>

#include "services/protocol/enet_server.hpp"

namespace ludo::platform::net {

EnetConnection::~EnetConnection() { close(); }

bool EnetConnection::open(const std::string& host, uint16_t port, std::string* error) {
    close();
    if (!ludo::protocol::enetInitialize()) {
        if (error) *error = "ENet failed to start";
        return false;
    }
    ENetAddress address{};
    if (enet_address_set_host(&address, host.c_str()) != 0) {
        if (error) *error = "unknown host " + host;
        return false;
    }
    address.port = port;
    host_ = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host_) {
        if (error) *error = "cannot open a UDP socket";
        return false;
    }
    peer_ = enet_host_connect(host_, &address, 1, 0);
    if (!peer_) {
        enet_host_destroy(host_);
        host_ = nullptr;
        if (error) *error = "cannot start connecting";
        return false;
    }
    // Give up on a silent service within about ten seconds.
    enet_peer_timeout(peer_, 0, 5000, 10000);
    return true;
}

void EnetConnection::send(const std::string& bytes, bool reliable) {
    if (!host_ || !up_) return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (packet && enet_peer_send(peer_, 0, packet) != 0) enet_packet_destroy(packet);
}

void EnetConnection::flush() {
    if (host_) enet_host_flush(host_);
}

void EnetConnection::close() {
    if (!host_) return;
    if (up_) enet_peer_disconnect_later(peer_, 0);
    enet_host_flush(host_);
    enet_host_destroy(host_);
    host_ = nullptr;
    peer_ = nullptr;
    up_ = false;
}

void EnetConnection::pump(const Handlers& h) {
    ENetEvent event;
    while (host_ && enet_host_service(host_, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                up_ = true;
                if (h.up) h.up();
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                if (h.received) h.received(event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT: {
                bool wasUp = up_;
                enet_host_destroy(host_);
                host_ = nullptr;
                peer_ = nullptr;
                up_ = false;
                if (h.down) h.down(wasUp ? "the connection to the service was lost" : "cannot reach the service");
                return;
            }
            case ENET_EVENT_TYPE_NONE: break;
        }
    }
    if (host_) enet_host_flush(host_);
}

}  // namespace ludo::platform::net
