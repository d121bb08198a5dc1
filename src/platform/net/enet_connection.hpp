#pragma once
// One client connection over ENet, serviced only when the owner pumps it, so
// that everything it reports arrives on the device's own loop.
#include <cstdint>
#include <functional>
#include <string>

struct _ENetHost;
struct _ENetPeer;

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
    _ENetHost* host_ = nullptr;
    _ENetPeer* peer_ = nullptr;
    bool up_ = false;
};

}  // namespace ludo::platform::net
