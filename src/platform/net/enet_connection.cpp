/*
 * Connects to a server over ENet in two stages. First a small datagram asks the server for a
 * cookie, repeated until an answer or a deadline; then a normal ENet connect carries that cookie.
 * The stage shows in the fields: a host without a peer is still asking, a peer without up_ is
 * connecting, and up_ means messages can flow. After open, progress and handler calls come only
 * from pump, so it must be called regularly.
 */
#include "platform/net/enet_connection.hpp"

#include <enet/enet.h>

#include "services/protocol/address_cookie.hpp"
#include "services/protocol/enet_server.hpp"

namespace ludo::platform::net {

namespace {
// The connection being pumped on this thread, for the intercept hook.
thread_local EnetConnection* t_pumping = nullptr;
// A lost request or answer is asked again this often, until the connect would have timed out.
constexpr double kAskAgainSeconds = 0.25;
// Limits the asking stage only; the ENet connect that follows has its own timeout.
constexpr double kGiveUpSeconds = 10;
}  // namespace

// ENet shows each incoming datagram here before reading it and passes no user pointer, hence the
// thread's own variable. Returning 1 keeps the datagram from ENet, and 0 lets ENet handle it. Only
// a cookie from the server's own address and port is taken, and only while there is no peer.
int EnetConnection::intercept(ENetHost* host, ENetEvent*) {
    EnetConnection* c = t_pumping;
    if (!c || c->peer_ || host != c->host_) return 0;
    const ENetAddress& from = host->receivedAddress;
    if (from.host != c->serverHost_ || from.port != c->serverPort_) return 0;
    if (auto cookie = ludo::protocol::parseCookieAnswer(host->receivedData, host->receivedDataLength)) {
        c->cookie_ = *cookie;
        return 1;
    }
    return 0;
}

void EnetConnection::askForCookie(double now) {
    std::string request = ludo::protocol::cookieRequest();
    ENetBuffer buffer;
    buffer.data = request.data();
    buffer.dataLength = request.size();
    ENetAddress to{};
    to.host = serverHost_;
    to.port = serverPort_;
    // Sent through the host's own socket, so the answer comes back to where intercept sees it. A
    // lost datagram needs no handling here, as pump asks again.
    enet_socket_send(host_->socket, &to, &buffer, 1);
    askedAt_ = now;
}

EnetConnection::~EnetConnection() { close(); }

// True means only that the first request was tried; success or failure of the connection comes
// later through pump. Looking up the host name may block.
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
    // No local address makes this a client host, with one peer, one channel and no bandwidth
    // limits.
    host_ = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host_) {
        if (error) *error = "cannot open a UDP socket";
        return false;
    }
    host_->intercept = &EnetConnection::intercept;
    serverHost_ = address.host;
    serverPort_ = address.port;
    cookie_ = 0;
    const double now = ludo::protocol::EnetServer::now();
    giveUpAt_ = now + kGiveUpSeconds;
    askForCookie(now);
    return true;
}

void EnetConnection::send(const std::string& bytes, bool reliable) {
    if (!host_ || !up_) return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet owns the packet once it is queued; when queueing fails it still belongs to the caller.
    if (packet && enet_peer_send(peer_, 0, packet) != 0) enet_packet_destroy(packet);
}

void EnetConnection::flush() {
    if (host_) enet_host_flush(host_);
}

void EnetConnection::close() {
    if (!host_) return;
    if (up_) enet_peer_disconnect_later(peer_, 0);
    // Sends what is ready before the host is destroyed, without waiting for an acknowledgement. No
    // handler is called for a close from this side.
    enet_host_flush(host_);
    enet_host_destroy(host_);
    host_ = nullptr;
    peer_ = nullptr;
    up_ = false;
    cookie_ = 0;
}

void EnetConnection::pump(const Handlers& h) {
    ENetEvent event;
    if (host_ && !peer_) {
        t_pumping = this;
        // There is no peer yet, so events are of no interest; the call is made to read the socket
        // and let intercept find the cookie. A timeout of 0 means it does not wait.
        while (enet_host_service(host_, &event, 0) > 0) {
        }
        t_pumping = nullptr;
        const double now = ludo::protocol::EnetServer::now();
        if (cookie_ != 0) {
            ENetAddress address{};
            address.host = serverHost_;
            address.port = serverPort_;
            // The cookie travels as the connect's data value, and 0 stands for not having one yet.
            peer_ = enet_host_connect(host_, &address, 1, cookie_);
            // Give up on a silent service within about ten seconds.
            if (peer_) enet_peer_timeout(peer_, 0, 5000, 10000);
        }
        if (!peer_ && (cookie_ != 0 || now >= giveUpAt_)) {
            enet_host_destroy(host_);
            // Cleared before the handler runs, so the handler may open a new connection.
            host_ = nullptr;
            if (h.down) h.down(cookie_ != 0 ? "cannot start connecting" : "cannot reach the service");
            return;
        }
        if (!peer_) {
            if (now - askedAt_ >= kAskAgainSeconds) askForCookie(now);
            return;
        }
    }
    // Checks the host on every round, because a handler may have closed the connection.
    while (host_ && enet_host_service(host_, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                up_ = true;
                if (h.up) h.up();
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                // The bytes are valid only during this call, as the packet is destroyed right
                // after it.
                if (h.received) h.received(event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT: {
                // Kept before the reset, as it decides whether the message speaks of a lost
                // connection or one that never came up.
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
    // Sends what the handlers queued during this round now instead of at the next pump.
    if (host_) enet_host_flush(host_);
}

}  // namespace ludo::platform::net
