#pragma once
// The protocol half of a chat client, shared by the UDP and in-process
// clients in the same way as the realtime one.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/chat.hpp"
#include "platform/clock.hpp"
#include "services/protocol/chat_wire.hpp"

namespace ludo::platform::net {

class ChatSession : public ChatClient {
public:
    explicit ChatSession(Clock clock);
    ~ChatSession() override;

    // Not owned: the listener must outlive the session or be replaced with null first.
    void setListener(ChatListener* listener) override { listener_ = listener; }
    bool connect(const ChatSettings& settings) override;
    void disconnect() override;
    bool isConnected() const override { return state_ == State::Ready; }
    bool subscribe(const std::vector<std::string>& channels) override;
    bool setOnlineStatus(int status, const std::string& message) override;
    bool sendPrivateMessage(const std::string& target, const std::string& message) override;
    bool addFriends(const std::vector<std::string>& users) override;
    bool removeFriends(const std::vector<std::string>& users) override;
    void service() override;
    bool busy() const override;

    // The last error the service answered with, for the log.
    const std::string& lastError() const { return lastError_; }

protected:
    // Returning false sends the session back to Idle without a call to closeTransport.
    virtual bool openTransport() = 0;
    virtual void sendBytes(const std::string& bytes) = 0;
    // Also called after the transport itself reported its end, so it must cope with one that is
    // already down.
    virtual void closeTransport() = 0;
    virtual void pumpTransport() = 0;
    virtual bool transportBusy() const { return false; }

    void transportUp();
    void transportDown(const std::string& cause);
    void bytesArrived(const void* data, size_t size);

private:
    // Moves forward through connect, transportUp and the service's Connected message; only Ready
    // accepts the game's requests.
    enum class State { Idle, Connecting, Authenticating, Ready };
    void queue(const protocol::chat::ClientMessage& message);
    void flush();
    void lose();

    Clock clock_;
    ChatListener* listener_ = nullptr;
    ChatSettings settings_;
    State state_ = State::Idle;
    std::deque<std::string> outgoing_;
    bool pendingDisconnect_ = false;
    double lastSent_ = 0;
    std::string lastError_;
};

}  // namespace ludo::platform::net
