/*
 * Signs chat clients in, relays private messages and tells clients when a friend's status changes.
 * Connect checks a token and enters the client in byUser_, the index from user to sessions that
 * private messages and status lookups read. AddFriends fills watchers_, the reverse index of each
 * client's friends. SetStatus and the end of a session compare statusOf before and after, and pass
 * a difference to those watchers through the sink. Both indexes hold client ids, so leaving has to
 * clear them before the Client itself goes.
 */
#include "services/chat/core.hpp"

#include <algorithm>

#include "services/common/log_text.hpp"

namespace ludo::chat {

struct Core::Client {
    ClientId id = 0;
    std::string address;
    double connectedAt = 0, lastSeen = 0;
    bool authenticated = false;
    std::string user;
    int32_t status = kOffline;
    std::string statusMessage;
    uint64_t statusSerial = 0;  // when the status was last set; the latest session speaks for the user
    std::set<std::string> channels;
    std::set<std::string> friends;
    common::RateLimiter<> rate;
};

Core::Core(CoreOptions options, Sink& sink) : options_(std::move(options)), sink_(sink) {
    if (!options_.unixClock) options_.unixClock = [] { return ludo::protocol::unixNow(); };
}

Core::~Core() = default;

void Core::logLine(const std::string& line) const {
    if (options_.log) options_.log(line);
}

void Core::connected(ClientId id, double now, const std::string& address) {
    Client* c = accept(id, now, address);
    if (!c) return;
    // A default limiter has rate 0 and would answer the first message with kFlooding; this one
    // starts with a full bucket, 20 messages at the default limit.
    c->rate = common::RateLimiter<>({options_.limits.maxMessagesPerSecond}, options_.limits.dropAfterExcess, now);
}

bool Core::admit(Client& c, const cw::ClientMessage&, double now) {
    switch (c.rate.admit(now)) {
        case common::Admission::kAllowed: return true;
        case common::Admission::kRefused:
            sendTo(c.id, cw::Error{cw::kRateLimited, "too many messages; this one was refused"});
            return false;
        // At the defaults of 20 a second and a factor of 4, the 81st refusal counted in one window
        // lands here.
        case common::Admission::kFlooding:
            logRefusal(now, "chat: dropping client " + std::to_string(c.id) + " for flooding");
            dropClient(c.id, cw::kRateLimited, "too many messages");
            return false;
    }
    return false;
}

// Must run while the client is still in clients_, since statusOf looks up each session with at().
// Its own watches go first, so a client that watches its own user is not sent the update about its
// departure.
void Core::leaving(Client& c) {
    for (const auto& user : c.friends) {
        auto w = watchers_.find(user);
        if (w == watchers_.end()) continue;
        w->second.erase(c.id);
        if (w->second.empty()) watchers_.erase(w);
    }
    if (!c.authenticated) return;
    // Watchers hear when his last device goes, or when another device's status now shows.
    cw::StatusUpdate before = statusOf(c.user);
    auto u = byUser_.find(c.user);
    if (u != byUser_.end()) {
        u->second.erase(c.id);
        if (u->second.empty()) byUser_.erase(u);
    }
    cw::StatusUpdate after = statusOf(c.user);
    if (before.status != after.status || before.message != after.message) {
        auto w = watchers_.find(c.user);
        if (w != watchers_.end()) tell(w->second, after);
    }
}

// The session with the highest statusSerial speaks: kOnline set at serial 5 on one device and
// kAway at 6 on another show as kAway, and kOnline returns when the second device leaves. A
// session that never set a status has serial 0 and cannot override one that did.
cw::StatusUpdate Core::statusOf(const std::string& user) const {
    auto u = byUser_.find(user);
    if (u == byUser_.end()) return {user, kOffline, false, ""};
    const Client* latest = nullptr;
    for (ClientId id : u->second) {
        const Client& c = *clients_.at(id);
        if (!latest || c.statusSerial > latest->statusSerial) latest = &c;
    }
    // Invisible users look offline to everyone else.
    if (!latest || latest->status == kInvisible || latest->status == kOffline) return {user, kOffline, false, ""};
    return {user, latest->status, !latest->statusMessage.empty(), latest->statusMessage};
}

void Core::tell(const std::set<ClientId>& watchers, const cw::StatusUpdate& update) {
    std::vector<ClientId> to(watchers.begin(), watchers.end());
    sink_.send(to.data(), to.size(), update, true);
}

void Core::announce(const Client& c) {
    auto w = watchers_.find(c.user);
    if (w == watchers_.end()) return;
    tell(w->second, statusOf(c.user));
}

void Core::handle(Client& c, const cw::Connect& m) {
    if (c.authenticated) {
        sendTo(c.id, cw::Error{cw::kInvalidRequest, "already connected"});
        return;
    }
    const auto& also = options_.alsoAcceptAppIds;
    std::optional<ludo::protocol::TokenClaims> claims;
    // Without a signer, claims stays empty and the sign-in is refused. The message must name
    // options_.appId even when the token was issued for one of alsoAcceptAppIds.
    if (options_.signer && m.appId == options_.appId && !m.userId.empty())
        claims = options_.signer->verify(m.token, options_.unixClock());
    bool appOk = claims && (claims->appId == options_.appId ||
                            std::find(also.begin(), also.end(), claims->appId) != also.end());
    // The user id is what the token proves; a client cannot speak for another.
    if (!appOk || claims->user != m.userId) {
        logRefusal(c.lastSeen, "chat: client " + std::to_string(c.id) + " refused: authentication failed");
        dropClient(c.id, cw::kInvalidAuthentication, "authentication failed");
        return;
    }
    const auto& served = options_.appVersions;
    if (std::find(served.begin(), served.end(), m.appVersion) == served.end()) {
        logRefusal(c.lastSeen, "chat: client " + std::to_string(c.id) + " refused: game version " +
                                   common::logText(m.appVersion) + " is not served");
        dropClient(c.id, cw::kInvalidRequest, "game version " + m.appVersion + " is not served here; update the game");
        return;
    }
    // Refusing the newcomer rather than dropping an older device keeps two
    // devices that both reconnect at once from throwing each other out for ever.
    auto& sessions = byUser_[m.userId];
    if (sessions.size() >= options_.limits.maxSessionsPerUser) {
        logRefusal(c.lastSeen, "chat: client " + std::to_string(c.id) + " refused: " + common::logText(m.userId) +
                                   " is signed in on " + std::to_string(sessions.size()) + " devices already");
        // With a bound of 0 the lookup by [] has just made an empty set; it goes again so that
        // byUser_ lists only users with a session.
        if (sessions.empty()) byUser_.erase(m.userId);
        dropClient(c.id, cw::kLimitReached, "signed in on too many devices");
        return;
    }
    // The new session starts at kOffline with serial 0, so what watchers see does not change and
    // nothing is announced before SetStatus.
    c.authenticated = true;
    c.user = m.userId;
    sessions.insert(c.id);
    logLine("chat: client " + std::to_string(c.id) + " is " + common::logText(c.user));
    sendTo(c.id, cw::Connected{});
}

void Core::handle(Client& c, const cw::Subscribe& m) {
    std::vector<std::string> done;
    for (const auto& channel : m.channels) {
        if (channel.empty()) continue;
        // A channel already held passes even at the bound and is confirmed again. At the first new
        // one past the bound the rest of the list is skipped, while those taken before it stay and
        // are confirmed.
        if (!c.channels.count(channel) && c.channels.size() >= options_.limits.maxChannelsPerClient) {
            sendTo(c.id, cw::Error{cw::kLimitReached, "too many channels"});
            break;
        }
        c.channels.insert(channel);
        done.push_back(channel);
    }
    sendTo(c.id, cw::Subscribed{done});
}

void Core::handle(Client& c, const cw::SetStatus& m) {
    if (m.status < kOffline || m.status > kPlaying) {
        sendTo(c.id, cw::Error{cw::kInvalidRequest, "unknown status " + std::to_string(m.status)});
        return;
    }
    cw::StatusUpdate before = statusOf(c.user);
    c.status = m.status;
    c.statusMessage = m.message;
    c.statusSerial = ++statusSerial_;
    cw::StatusUpdate after = statusOf(c.user);
    if (before.status != after.status || before.message != after.message) announce(c);
}

void Core::handle(Client& c, const cw::SendPrivate& m) {
    if (m.target.empty()) {
        sendTo(c.id, cw::Error{cw::kInvalidRequest, "a private message needs a target"});
        return;
    }
    cw::PrivateMessage message{c.user, m.text, c.user + ":" + m.target};
    auto target = byUser_.find(m.target);
    if (target != byUser_.end())
        for (ClientId to : target->second)
            if (to != c.id) sendTo(to, message);
    // The sender gets his copy here, even when the target has no session. The loop skips c.id so
    // that a message to oneself does not reach this device twice.
    sendTo(c.id, message);
}

void Core::handle(Client& c, const cw::AddFriends& m) {
    for (const auto& user : m.users) {
        if (user.empty() || c.friends.count(user)) continue;
        if (c.friends.size() >= options_.limits.maxFriendsPerClient) {
            sendTo(c.id, cw::Error{cw::kLimitReached, "too many friends registered"});
            break;
        }
        c.friends.insert(user);
        // Goes together with the insert into friends, which leaving walks to find the watches to
        // undo. The current status follows at once, because later updates come only on a change.
        watchers_[user].insert(c.id);
        sendTo(c.id, statusOf(user));
    }
}

void Core::handle(Client& c, const cw::RemoveFriends& m) {
    for (const auto& user : m.users) {
        if (!c.friends.erase(user)) continue;
        auto w = watchers_.find(user);
        if (w == watchers_.end()) continue;
        w->second.erase(c.id);
        if (w->second.empty()) watchers_.erase(w);
    }
}

void Core::handle(Client&, const cw::Ping&) {}

}  // namespace ludo::chat

// The header declares this instantiation extern; it is made here, where Client is a complete type.
template class ludo::common::ServiceCore<ludo::chat::Core, ludo::chat::Wire>;
