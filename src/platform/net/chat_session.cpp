#include "platform/net/chat_session.hpp"

namespace ludo::platform::net {
namespace cw = ludo::protocol::chat;

namespace {
// Seconds without sending after which a ping goes out.
constexpr double kKeepAliveInterval = 2.0;
}  // namespace

ChatSession::ChatSession(Clock clock) : clock_(std::move(clock)) {}

ChatSession::~ChatSession() = default;

bool ChatSession::connect(const ChatSettings& settings) {
    if (state_ != State::Idle) return false;
    settings_ = settings;
    // A new attempt drops a notice still owed for the previous session, so the listener does not
    // take it for the new one.
    pendingDisconnect_ = false;
    // Set before the transport opens, because transportUp is ignored in any other state and may
    // come from inside that call.
    state_ = State::Connecting;
    if (!openTransport()) {
        state_ = State::Idle;
        // A failed start is reported twice: by the result now, and to the listener in the next
        // service().
        pendingDisconnect_ = true;
        return false;
    }
    return true;
}

// Sends what is queued while the transport is still open. The listener hears of it in the next
// service(), not inside this call.
void ChatSession::disconnect() {
    if (state_ == State::Idle) return;
    flush();
    closeTransport();
    state_ = State::Idle;
    outgoing_.clear();
    pendingDisconnect_ = true;
}

// Unlike disconnect, tells the listener at once and sends nothing more. The state is already Idle
// by then, so the listener may connect again from its callback.
void ChatSession::lose() {
    if (state_ == State::Idle) return;
    closeTransport();
    state_ = State::Idle;
    outgoing_.clear();
    if (listener_) listener_->OnDisconnected();
}

void ChatSession::queue(const cw::ClientMessage& message) { outgoing_.push_back(cw::encode(message)); }

void ChatSession::flush() {
    // Until the transport is up, messages stay in the queue.
    if (state_ != State::Authenticating && state_ != State::Ready) return;
    while (!outgoing_.empty()) {
        std::string bytes = std::move(outgoing_.front());
        outgoing_.pop_front();
        sendBytes(bytes);
        lastSent_ = clock_();
    }
}

// True means queued, not delivered; the message leaves in service(). The other requests below work
// the same way.
bool ChatSession::subscribe(const std::vector<std::string>& channels) {
    if (state_ != State::Ready) return false;
    queue(cw::Subscribe{channels});
    return true;
}

bool ChatSession::setOnlineStatus(int status, const std::string& message) {
    if (state_ != State::Ready) return false;
    queue(cw::SetStatus{status, message});
    return true;
}

bool ChatSession::sendPrivateMessage(const std::string& target, const std::string& message) {
    if (state_ != State::Ready) return false;
    queue(cw::SendPrivate{target, message});
    return true;
}

bool ChatSession::addFriends(const std::vector<std::string>& users) {
    if (state_ != State::Ready) return false;
    queue(cw::AddFriends{users});
    return true;
}

bool ChatSession::removeFriends(const std::vector<std::string>& users) {
    if (state_ != State::Ready) return false;
    queue(cw::RemoveFriends{users});
    return true;
}

void ChatSession::service() {
    if (pendingDisconnect_) {
        pendingDisconnect_ = false;
        if (listener_) listener_->OnDisconnected();
    }
    if (state_ == State::Idle) return;
    if (state_ == State::Ready && outgoing_.empty() && clock_() - lastSent_ >= kKeepAliveInterval) queue(cw::Ping{});
    // Most frames have nothing to send: flush is not even entered then.
    if (!outgoing_.empty()) flush();
    pumpTransport();
    if (!outgoing_.empty()) flush();
}

bool ChatSession::busy() const {
    return pendingDisconnect_ || (state_ != State::Idle && (!outgoing_.empty() || transportBusy()));
}

void ChatSession::transportUp() {
    if (state_ != State::Connecting) return;
    state_ = State::Authenticating;
    // Placed in front so that the service sees the login before anything else.
    outgoing_.push_front(cw::encode(cw::Connect{settings_.appId, settings_.appVersion, settings_.region,
                                                settings_.userId, settings_.token}));
}

// The cause is dropped, so lastError_ keeps its earlier text.
void ChatSession::transportDown(const std::string&) { lose(); }

void ChatSession::bytesArrived(const void* data, size_t size) {
    if (state_ == State::Idle) return;
    auto message = cw::decodeServer(data, size);
    // A message that cannot be decoded ends the session instead of being skipped.
    if (!message) {
        lastError_ = "the chat service sent a malformed message";
        lose();
        return;
    }
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, cw::Connected>) {
                state_ = State::Ready;
                if (listener_) listener_->OnConnected();
            } else if constexpr (std::is_same_v<T, cw::Disconnect>) {
                lastError_ = m.message;
                lose();
            } else if constexpr (std::is_same_v<T, cw::Subscribed>) {
                if (listener_) listener_->OnSubscribed(m.channels);
            } else if constexpr (std::is_same_v<T, cw::PrivateMessage>) {
                if (listener_) listener_->OnPrivateMessage(m.sender, m.text, m.channel);
            } else if constexpr (std::is_same_v<T, cw::StatusUpdate>) {
                if (listener_) listener_->OnStatusUpdate(m.user, m.status, m.gotMessage, m.message);
            } else if constexpr (std::is_same_v<T, cw::Error>) {
                // An error answer is only noted; the session goes on.
                lastError_ = m.message;
            }
        },
        *message);
}

}  // namespace ludo::platform::net
