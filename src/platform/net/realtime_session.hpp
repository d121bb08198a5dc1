#pragma once
// The protocol half of a realtime client: what the game asked for goes out as
// service messages, what the service answers becomes the room state and the
// listener calls. The UDP and the in-process clients differ only in how the
// bytes travel, which is what the transport hooks below are for.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/realtime.hpp"
#include "services/protocol/realtime_wire.hpp"

namespace ludo::platform::net {

class RealtimeSession : public RealtimeClient {
public:
    // `clock`: seconds, for keep-alives and the background time.
    explicit RealtimeSession(Clock clock);
    ~RealtimeSession() override;

    void addListener(RealtimeListener* listener) override;
    void removeListener(RealtimeListener* listener) override;
    bool connect(const RealtimeSettings& settings) override;
    void disconnect() override;
    bool isConnected() const override { return state_ == State::Ready; }
    bool joinLobby() override;
    bool isInLobby() const override { return inLobby_; }
    std::vector<RoomInfo> roomList() const override;
    bool joinRandomRoom(const Props& filter, int maxMembers) override;
    bool createRoom(const std::string& name, const RoomOptions& options) override;
    bool joinRoom(const std::string& name) override;
    bool leaveRoom() override;
    bool inRoom() const override { return inRoom_; }
    const RoomState& room() const override { return room_; }
    int localNumber() const override { return inRoom_ ? localNumber_ : 0; }
    bool isMasterClient() const override { return inRoom_ && room_.masterNumber == localNumber_; }
    bool setRoomOpen(bool open) override;
    bool setRoomVisible(bool visible) override;
    bool raiseEvent(uint8_t code, const EventContent& content, bool reliable) override;
    // While paused the connection is kept for this long, whether or not the
    // device goes on servicing the client (the transport keeps itself alive
    // meanwhile); then the client disconnects, reported from service().
    void setBackgroundKeepAlive(float seconds) override { keepAlive_ = seconds; }
    float backgroundKeepAlive() const override { return keepAlive_; }
    void onApplicationPause(bool paused) override;
    void service() override;
    void sendOutgoingCommands() override;
    bool busy() const override;

protected:
    // Starts the connection; transportUp() or transportDown() follows from pumpTransport().
    virtual bool openTransport() = 0;
    virtual void sendBytes(const std::string& bytes, bool reliable) = 0;
    // Closes without any further report.
    virtual void closeTransport() = 0;
    // Hands over what has arrived through the three calls below.
    virtual void pumpTransport() = 0;
    virtual bool transportBusy() const { return false; }
    // Pushes what sendBytes() queued onto the wire now.
    virtual void flushTransport() {}
    // While the app is paused the device may stop servicing the client; a
    // transport that needs servicing to stay connected keeps itself alive on
    // its own until `seconds` have passed, then closes. What arrives meanwhile
    // is held for pumpTransport(). Stopped by resume, disconnect or loss.
    virtual void startBackgroundKeepAlive(double /*seconds*/) {}
    virtual void stopBackgroundKeepAlive() {}

    void transportUp();
    void transportDown(const std::string& cause);
    void bytesArrived(const void* data, size_t size);

private:
    enum class State { Idle, Connecting, Authenticating, Ready };
    template <class F>
    void notify(F&& call);
    void queue(const protocol::rt::ClientMessage& message, bool reliable = true);
    void flush();
    void lose(const std::string& cause);
    void reset();
    void handle(const protocol::rt::ServerMessage& message);
    bool canEnterRoom() const;

    Clock clock_;
    std::vector<RealtimeListener*> listeners_;
    uint64_t listenerChanges_ = 0;  // counts additions and removals, see notify()
    RealtimeSettings settings_;
    State state_ = State::Idle;
    bool inLobby_ = false;
    bool inRoom_ = false;
    bool roomRequestPending_ = false;
    RoomState room_;
    int localNumber_ = 0;
    std::map<std::string, RoomInfo> rooms_;
    // What waits to go out, in order. The slots outlive their messages: a later message is
    // written over a sent one's storage, so a session in steady play encodes without
    // allocating. A slot stays where it is while its message is sent.
    struct Outgoing {
        std::string bytes;
        bool reliable = true;
    };
    std::string& nextOutgoing(bool reliable);  // an empty slot at the end of the queue
    bool outgoingEmpty() const { return sent_ == queued_; }
    std::deque<Outgoing> outgoing_;
    size_t sent_ = 0, queued_ = 0;  // the waiting ones are [sent_, queued_)
    protocol::rt::ServerMessage lastRead_;  // storage for the next message read, see bytesArrived
    std::string spareText_;                 // an event text's storage while events carry numbers
    std::optional<std::string> pendingDisconnect_;
    double lastSent_ = 0;
    float keepAlive_ = 60;
    bool paused_ = false;
    double pausedAt_ = 0;
};

}  // namespace ludo::platform::net
