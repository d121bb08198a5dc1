#pragma once
// The realtime client over UDP, for a service at a known address.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/enet_connection.hpp"
#include "platform/net/realtime_session.hpp"

namespace ludo::platform::net {

class NetRealtimeClient : public RealtimeSession {
public:
    NetRealtimeClient(std::string host, uint16_t port);
    ~NetRealtimeClient() override;

protected:
    bool openTransport() override;
    void sendBytes(const std::string& bytes, bool reliable) override;
    void closeTransport() override;
    void pumpTransport() override;
    void flushTransport() override;
    void startBackgroundKeepAlive(double seconds) override;
    void stopBackgroundKeepAlive() override;

private:
    // What the connection reported, kept until the game's loop hands it on.
    struct Happening {
        enum Kind { Up, Bytes, Down } kind;
        std::string data;  // the packet, or the cause of a loss
    };
    void collect(std::vector<Happening>& out);  // with mutex_ held
    void backgroundLoop(double seconds);

    std::string host_;
    uint16_t port_;
    // The connection is touched by the game's loop and, while the app is
    // paused, by the keep-alive thread; never by both at once.
    std::mutex mutex_;
    EnetConnection connection_;
    std::vector<Happening> held_;
    std::thread background_;
    std::condition_variable wake_;
    bool stopBackground_ = false;
};

}  // namespace ludo::platform::net
