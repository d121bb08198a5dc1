#pragma once
// The realtime service in the same process. The hub owns the real service core
// and the clock; each client's messages reach the core, and the core's answers
// reach a client, only while that client is serviced. Devices of one process
// therefore meet in rooms on a virtual clock, the same way every run.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/net/realtime_session.hpp"
#include "services/realtime/core.hpp"

namespace ludo::platform::local {

class LocalRealtimeHub : public realtime::Sink {
public:
    struct Options {
        std::string appId;
        std::shared_ptr<const ludo::protocol::TokenSigner> signer;
        realtime::Limits limits;
        std::string nodeId = "local";
        std::function<int64_t()> unixClock;  // token expiry; the wall clock when empty
        std::function<void(const std::string&)> log;
    };
    LocalRealtimeHub(Options options, std::function<double()> clock);
    ~LocalRealtimeHub() override;

    double now() const { return clock_(); }
    realtime::Core& core() { return *core_; }

    // The transport side, for LocalRealtimeClient.
    uint64_t attach();
    void detach(uint64_t id);
    void deliver(uint64_t id, const std::string& bytes);
    // Moves what waits for `id` into `out`; false once the service has closed the connection.
    bool collect(uint64_t id, std::deque<std::string>& out);
    bool pending(uint64_t id) const;
    // The client keeps itself alive without being serviced until `deadline`,
    // then goes as a client that quit would; stopped by stopKeepAlive().
    void keepAliveUntil(uint64_t id, double deadline);
    void stopKeepAlive(uint64_t id);

private:
    void send(const realtime::ClientId* to, size_t count, const protocol::rt::ServerMessage& message,
              bool reliable) override;
    void drop(realtime::ClientId client) override;

    struct Mailbox {
        std::deque<std::string> inbox;
        bool closed = false;
    };
    std::function<double()> clock_;
    std::unique_ptr<realtime::Core> core_;
    void sweep(double now);

    std::unordered_map<uint64_t, Mailbox> boxes_;
    std::unordered_map<uint64_t, double> keepAlive_;
    uint64_t nextId_ = 1;
};

class LocalRealtimeClient : public net::RealtimeSession {
public:
    explicit LocalRealtimeClient(std::shared_ptr<LocalRealtimeHub> hub);
    ~LocalRealtimeClient() override;

protected:
    bool openTransport() override;
    void sendBytes(const std::string& bytes, bool reliable) override;
    void closeTransport() override;
    void pumpTransport() override;
    bool transportBusy() const override;
    void startBackgroundKeepAlive(double seconds) override;
    void stopBackgroundKeepAlive() override;

private:
    std::shared_ptr<LocalRealtimeHub> hub_;
    uint64_t id_ = 0;
    bool upPending_ = false;
};

}  // namespace ludo::platform::local
