#pragma once
// The chat service in the same process, on the hub's clock; deliveries happen
// only while the receiving client is serviced, as with the realtime hub.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/chat_session.hpp"
#include "services/chat/core.hpp"

namespace ludo::platform::local {

class LocalChatHub : public chat::Sink {
public:
    struct Options {
        std::string appId;
        std::vector<std::string> alsoAcceptAppIds;
        std::shared_ptr<const ludo::protocol::TokenSigner> signer;
        chat::Limits limits;
        std::function<int64_t()> unixClock;
        std::function<void(const std::string&)> log;
    };
    LocalChatHub(Options options, std::function<double()> clock);
    ~LocalChatHub() override;

    double now() const { return clock_(); }
    chat::Core& core() { return *core_; }

    uint64_t attach();
    void detach(uint64_t id);
    void deliver(uint64_t id, const std::string& bytes);
    bool collect(uint64_t id, std::deque<std::string>& out);
    bool pending(uint64_t id) const;

private:
    void send(chat::ClientId to, const protocol::chat::ServerMessage& message) override;
    void drop(chat::ClientId client) override;

    struct Mailbox {
        std::deque<std::string> inbox;
        bool closed = false;
    };
    std::function<double()> clock_;
    std::unique_ptr<chat::Core> core_;
    std::unordered_map<uint64_t, Mailbox> boxes_;
    uint64_t nextId_ = 1;
};

class LocalChatClient : public net::ChatSession {
public:
    explicit LocalChatClient(std::shared_ptr<LocalChatHub> hub);
    ~LocalChatClient() override;

protected:
    bool openTransport() override;
    void sendBytes(const std::string& bytes) override;
    void closeTransport() override;
    void pumpTransport() override;
    bool transportBusy() const override;

private:
    std::shared_ptr<LocalChatHub> hub_;
    uint64_t id_ = 0;
    bool upPending_ = false;
};

}  // namespace ludo::platform::local
