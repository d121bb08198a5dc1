#include "platform/net/realtime_session.hpp"

#include <algorithm>

namespace ludo::platform::net {
namespace rt = ludo::protocol::rt;

namespace {
// Silence longer than this would let the service take the client for gone.
constexpr double kKeepAliveInterval = 2.0;
}  // namespace

RealtimeSession::RealtimeSession(Clock clock) : clock_(std::move(clock)) {}

RealtimeSession::~RealtimeSession() = default;

void RealtimeSession::addListener(RealtimeListener* listener) {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
        ++listenerChanges_;
    }
}

void RealtimeSession::removeListener(RealtimeListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
    ++listenerChanges_;
}

// A listener may remove itself or another one (a scene load destroys them) in
// the middle of a call; only those still registered hear the rest.
template <class F>
void RealtimeSession::notify(F&& call) {
    // A listener may come or go while the others hear it, so they are called from a copy, each
    // only while still listening. There are a few of them and a message for each event: the
    // copy stays on the stack unless there are more than a handful.
    constexpr size_t kFew = 8;
    RealtimeListener* few[kFew];
    std::vector<RealtimeListener*> many;
    RealtimeListener* const* copy = few;
    const size_t n = listeners_.size();
    if (n <= kFew) {
        std::copy(listeners_.begin(), listeners_.end(), few);
    } else {
        many = listeners_;
        copy = many.data();
    }
    // Until the list changes, every one copied is still listening and need not be looked for.
    const uint64_t changes = listenerChanges_;
    for (size_t i = 0; i < n; ++i)
        if (listenerChanges_ == changes || std::find(listeners_.begin(), listeners_.end(), copy[i]) != listeners_.end())
            call(*copy[i]);
}

bool RealtimeSession::connect(const RealtimeSettings& settings) {
    if (state_ != State::Idle) return false;
    settings_ = settings;
    // Connecting again drops a disconnect not yet reported, so it is not taken for the end of the
    // new connection.
    pendingDisconnect_.reset();
    state_ = State::Connecting;
    if (!openTransport()) {
        state_ = State::Idle;
        // The caller gets false now, and the listeners still get onDisconnected() from the next
        // service().
        pendingDisconnect_ = "cannot reach the realtime service";
        return false;
    }
    return true;
}

void RealtimeSession::disconnect() {
    if (state_ == State::Idle) return;
    // Must come before reset(), which empties the queue: a message queued just before, such as a
    // last event, still reaches the transport.
    flush();
    stopBackgroundKeepAlive();
    closeTransport();
    reset();
    pendingDisconnect_ = "disconnected by the client";
}

void RealtimeSession::reset() {
    state_ = State::Idle;
    inLobby_ = inRoom_ = roomRequestPending_ = false;
    room_ = RoomState{};
    localNumber_ = 0;
    rooms_.clear();
    sent_ = queued_ = 0;
}

void RealtimeSession::lose(const std::string& cause) {
    // A loss is reported once: after the first, the session is Idle and a second one ends here.
    if (state_ == State::Idle) return;
    stopBackgroundKeepAlive();
    closeTransport();
    reset();
    // Told last, when the state is already Idle, so a listener may call connect() straight from
    // onDisconnected().
    notify([&](RealtimeListener& l) { l.onDisconnected(cause); });
}

std::string& RealtimeSession::nextOutgoing(bool reliable) {
    if (queued_ == outgoing_.size()) outgoing_.emplace_back();
    Outgoing& slot = outgoing_[queued_++];
    slot.bytes.clear();
    slot.reliable = reliable;
    return slot.bytes;
}

void RealtimeSession::queue(const rt::ClientMessage& message, bool reliable) {
    protocol::encodeMessageInto(message, nextOutgoing(reliable));
}

void RealtimeSession::flush() {
    if (state_ != State::Authenticating && state_ != State::Ready) return;
    while (sent_ < queued_) {
        const Outgoing& o = outgoing_[sent_++];
        sendBytes(o.bytes, o.reliable);
        lastSent_ = clock_();
    }
    sent_ = queued_ = 0;
}

bool RealtimeSession::joinLobby() {
    if (state_ != State::Ready || inRoom_) return false;
    // True means only that the request is queued; success shows later as onJoinedLobby(). The room
    // requests below work the same way.
    queue(rt::JoinLobby{});
    return true;
}

std::vector<RoomInfo> RealtimeSession::roomList() const {
    std::vector<RoomInfo> out;
    out.reserve(rooms_.size());
    for (const auto& entry : rooms_) out.push_back(entry.second);
    return out;
}

// One room request at a time: roomRequestPending_ blocks a second until the answer, be it
// JoinedRoom or a failure, or a reset() clears it.
bool RealtimeSession::canEnterRoom() const { return state_ == State::Ready && !inRoom_ && !roomRequestPending_; }

bool RealtimeSession::joinRandomRoom(const Props& filter, int maxMembers) {
    if (!canEnterRoom()) return false;
    roomRequestPending_ = true;
    queue(rt::JoinRandom{filter, maxMembers});
    return true;
}

bool RealtimeSession::createRoom(const std::string& name, const RoomOptions& options) {
    if (!canEnterRoom()) return false;
    roomRequestPending_ = true;
    queue(rt::CreateRoom{name, options.maxMembers, options.isOpen, options.isVisible, options.properties,
                         options.lobbyKeys});
    return true;
}

bool RealtimeSession::joinRoom(const std::string& name) {
    if (!canEnterRoom()) return false;
    roomRequestPending_ = true;
    queue(rt::JoinRoom{name});
    return true;
}

bool RealtimeSession::leaveRoom() {
    if (state_ != State::Ready || !inRoom_) return false;
    // inRoom_ stays set until LeftRoom arrives. Until then room events are still delivered and a
    // new room cannot be asked for.
    queue(rt::LeaveRoom{});
    return true;
}

bool RealtimeSession::setRoomOpen(bool open) {
    if (state_ != State::Ready || !inRoom_) return false;
    room_.isOpen = open;  // the service confirms to every member, this one included
    queue(rt::SetOpen{open});
    return true;
}

bool RealtimeSession::setRoomVisible(bool visible) {
    if (state_ != State::Ready || !inRoom_) return false;
    room_.isVisible = visible;
    queue(rt::SetVisible{visible});
    return true;
}

bool RealtimeSession::raiseEvent(uint8_t code, const EventContent& content, bool reliable) {
    if (state_ != State::Ready || !inRoom_) return false;
    // The most frequent message: written from the game's content as it lies, not from a copy.
    rt::encodeRaiseEvent(code, content, reliable, nextOutgoing(reliable));
    return true;
}

void RealtimeSession::onApplicationPause(bool paused) {
    // A repeated pause must not move pausedAt_, or the time allowed in the background would start
    // afresh.
    if (paused == paused_) return;
    double now = clock_();
    if (paused) {
        paused_ = true;
        pausedAt_ = now;
        // What the game said last goes out before the loop may stop.
        sendOutgoingCommands();
        if (state_ != State::Idle) startBackgroundKeepAlive(keepAlive_);
        return;
    }
    paused_ = false;
    stopBackgroundKeepAlive();
    // Reported from the next service(), like every other notification.
    if (state_ != State::Idle && now - pausedAt_ > keepAlive_) {
        closeTransport();
        reset();
        pendingDisconnect_ = "the app stayed in the background too long";
    }
}

void RealtimeSession::sendOutgoingCommands() {
    if (state_ == State::Idle) return;
    // flush() only hands the queue to the transport; the next call puts it on the wire.
    flush();
    flushTransport();
}

void RealtimeSession::service() {
    if (pendingDisconnect_) {
        std::string cause = std::move(*pendingDisconnect_);
        pendingDisconnect_.reset();
        notify([&](RealtimeListener& l) { l.onDisconnected(cause); });
    }
    if (state_ == State::Idle) return;
    double now = clock_();
    if (paused_ && now - pausedAt_ > keepAlive_) {
        lose("the app stayed in the background too long");
        return;
    }
    if (state_ == State::Ready && outgoingEmpty() && now - lastSent_ >= kKeepAliveInterval) queue(rt::Ping{});
    // Most frames have nothing to send: flush is not even entered then.
    if (!outgoingEmpty()) flush();
    pumpTransport();
    if (!outgoingEmpty()) flush();
}

bool RealtimeSession::busy() const {
    return pendingDisconnect_.has_value() || (state_ != State::Idle && (!outgoingEmpty() || transportBusy()));
}

void RealtimeSession::transportUp() {
    if (state_ != State::Connecting) return;
    state_ = State::Authenticating;
    // Authentication goes ahead of anything the game queued meanwhile.
    if (queued_ < outgoing_.size()) outgoing_.pop_back();  // a spare slot moves to the front
    Outgoing& first = *outgoing_.emplace(outgoing_.begin() + std::ptrdiff_t(sent_));
    ++queued_;
    first.bytes = rt::encode(rt::Authenticate{settings_.appId, settings_.gameVersion, settings_.region,
                                              settings_.username, settings_.token});
    first.reliable = true;
}

void RealtimeSession::transportDown(const std::string& cause) { lose(cause); }

void RealtimeSession::bytesArrived(const void* data, size_t size) {
    if (state_ == State::Idle) return;
    // Read over the last message read, whose texts' storage then serves again; the handling
    // has it to itself (a message handled within another's handling reads into its own).
    rt::ServerMessage message = std::move(lastRead_);
    if (!rt::decodeServerInto(message, data, size, {}, nullptr, &spareText_)) {
        lose("the realtime service sent a malformed message");
        return;
    }
    handle(message);
    lastRead_ = std::move(message);
}

void RealtimeSession::handle(const rt::ServerMessage& message) {
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, rt::ConnectedToMaster>) {
                state_ = State::Ready;
                notify([](RealtimeListener& l) { l.onConnectedToMaster(); });
            } else if constexpr (std::is_same_v<T, rt::Disconnect>) {
                lose(m.message);
            } else if constexpr (std::is_same_v<T, rt::JoinedLobby>) {
                inLobby_ = true;
                notify([](RealtimeListener& l) { l.onJoinedLobby(); });
            } else if constexpr (std::is_same_v<T, rt::LeftLobby>) {
                inLobby_ = false;
                rooms_.clear();
                notify([](RealtimeListener& l) { l.onLeftLobby(); });
            } else if constexpr (std::is_same_v<T, rt::RoomList>) {
                // A full list replaces the old one; otherwise the entries are changes. With rooms
                // A and B known, an update that removes A and carries C leaves B and C.
                if (m.full) rooms_.clear();
                for (const auto& e : m.rooms) {
                    if (e.removed)
                        rooms_.erase(e.name);
                    else
                        rooms_[e.name] = RoomInfo{e.name, e.memberCount, e.maxMembers, e.lobbyProperties};
                }
                // One snapshot for all listeners: it stays whole even if one of them disconnects
                // and so empties rooms_.
                auto list = roomList();
                notify([&](RealtimeListener& l) { l.onRoomListUpdate(list); });
            } else if constexpr (std::is_same_v<T, rt::OperationFailed>) {
                switch (m.operation) {
                    case rt::Operation::kCreate:
                        // Cleared before the notification here and in the next two cases, so a
                        // listener can make its next attempt, say createRoom() after a failed
                        // random join, from within the call.
                        roomRequestPending_ = false;
                        notify([&](RealtimeListener& l) { l.onCreateRoomFailed(m.code, m.message); });
                        break;
                    case rt::Operation::kJoin:
                        roomRequestPending_ = false;
                        notify([&](RealtimeListener& l) { l.onJoinRoomFailed(m.code, m.message); });
                        break;
                    case rt::Operation::kJoinRandom:
                        roomRequestPending_ = false;
                        notify([&](RealtimeListener& l) { l.onJoinRandomFailed(m.code, m.message); });
                        break;
                    case rt::Operation::kOther: break;
                }
            } else if constexpr (std::is_same_v<T, rt::JoinedRoom>) {
                roomRequestPending_ = false;
                inRoom_ = true;
                // The empty braces are the member list, filled by the next line.
                room_ = RoomState{m.name, m.maxMembers, m.isOpen, m.isVisible, m.properties, {}, m.masterNumber};
                for (const auto& mm : m.members) room_.members.push_back(Member{mm.number, mm.name});
                localNumber_ = m.localNumber;
                if (m.created) notify([](RealtimeListener& l) { l.onCreatedRoom(); });
                // Tested again because a listener may have disconnected in onCreatedRoom(), and
                // reset() then cleared the room.
                if (inRoom_) notify([](RealtimeListener& l) { l.onJoinedRoom(); });
            } else if constexpr (std::is_same_v<T, rt::LeftRoom>) {
                inRoom_ = false;
                room_ = RoomState{};
                localNumber_ = 0;
                notify([](RealtimeListener& l) { l.onLeftRoom(); });
            } else if constexpr (std::is_same_v<T, rt::MemberEntered>) {
                if (!inRoom_) return;
                Member member{m.member.number, m.member.name};
                room_.members.push_back(member);
                notify([&](RealtimeListener& l) { l.onMemberEntered(member); });
            } else if constexpr (std::is_same_v<T, rt::MemberLeft>) {
                if (!inRoom_) return;
                Member member{m.member.number, m.member.name};
                auto& ms = room_.members;
                // Removed first, so listeners see a room without the member; they get its number
                // and name from the message.
                ms.erase(std::remove_if(ms.begin(), ms.end(), [&](const Member& x) { return x.number == member.number; }),
                         ms.end());
                notify([&](RealtimeListener& l) { l.onMemberLeft(member); });
            } else if constexpr (std::is_same_v<T, rt::MasterChanged>) {
                if (!inRoom_) return;
                room_.masterNumber = m.number;
                // If the number matches no known member, listeners get it with an empty name.
                Member master{m.number, ""};
                for (const auto& x : room_.members)
                    if (x.number == m.number) master = x;
                notify([&](RealtimeListener& l) { l.onMasterClientSwitched(master); });
            } else if constexpr (std::is_same_v<T, rt::RoomFlags>) {
                if (!inRoom_) return;
                // Replaces whatever setRoomOpen() or setRoomVisible() put here ahead of the
                // answer; no listener is called for it.
                room_.isOpen = m.isOpen;
                room_.isVisible = m.isVisible;
            } else if constexpr (std::is_same_v<T, rt::Event>) {
                if (!inRoom_) return;
                notify([&](RealtimeListener& l) { l.onEvent(m.code, m.content, m.sender); });
            }
        },
        message);
}

}  // namespace ludo::platform::net
