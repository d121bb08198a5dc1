#pragma once
// One client connection over ENet, serviced only when the owner pumps it, so
// that everything it reports arrives on the device's own loop. It first asks
// the service for its address cookie and connects with it, as the services
// take no connect without one.
#include <cstdint>
#include <functional>
#include <string>

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace ludo::platform::net {

class EnetConnection {
public:
    EnetConnection() = default;
    ~EnetConnection();
    EnetConnection(const EnetConnection&) = delete;
    EnetConnection& operator=(const EnetConnection&) = delete;

    // Starts connecting; the outcome comes through pump().
    bool open(const std::string& host, uint16_t port, std::string* error);
    bool isOpen() const { return host_ != nullptr; }
    bool isUp() const { return up_; }
    void send(const std::string& bytes, bool reliable);
    // Puts what is queued on the wire without looking at what came in.
    void flush();
    // Closes after sending what is queued, without reporting anything.
    void close();

    struct Handlers {
        std::function<void()> up;
        std::function<void(const void* data, size_t size)> received;
        std::function<void(const std::string& cause)> down;
    };
    // Reports what happened since the last call; stops early when a handler closes the connection.
    void pump(const Handlers& handlers);

private:
    void askForCookie(double now);
    static int intercept(_ENetHost* host, _ENetEvent* event);

    _ENetHost* host_ = nullptr;
    _ENetPeer* peer_ = nullptr;
    bool up_ = false;
    uint32_t serverHost_ = 0;  // network order
    uint16_t serverPort_ = 0;
    double askedAt_ = 0, giveUpAt_ = 0;
    uint32_t cookie_ = 0;  // 0 until the answer came
};

}  // namespace ludo::platform::net
