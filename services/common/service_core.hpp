#pragma once
// What a service core does with its clients before any message means
// anything: sign-in first, a rate limit, time-outs for the silent and for
// those that never sign in, and a goodbye naming the reason before every
// drop. The realtime and chat cores build on it (Derived) and say what their
// messages mean and what a client leaves behind. Wire names one protocol's
// messages, codes and words.
//
// Derived has clients_ (id to a record with id, address, connectedAt, lastSeen and
// authenticated), sink_, limits() (with maxClients and maxClientsPerAddress),
// logLine(), admit(client, message, now) for
// its rate limit, handle(client, message) for each message, and
// leaving(client), called while the client is still in the table.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <unordered_map>

#include "services/common/client_sink.hpp"
#include "services/common/log_text.hpp"
#include "services/protocol/wire_io.hpp"

namespace ludo::common {

template <class Derived, class Wire>
class ServiceCore {
public:
    void receivedBytes(ClientId client, const void* data, size_t size, double now);
    void received(ClientId client, const typename Wire::ClientMessage& message, double now);
    void disconnected(ClientId client) { forget(client); }
    // The transport heard from the client without a message (a keep-alive of its own).
    void alive(ClientId client, double now);
    // Drops clients that stayed silent or unauthenticated too long.
    void tick(double now);
    // Tells every client the service is going away and drops it.
    void shutdown();

protected:
    ServiceCore() = default;
    ~ServiceCore() = default;

    // The record of a new connection. A transport never reuses a number; if
    // one did, the old client goes first so nothing keeps pointing at it.
    auto& open(ClientId id, double now);
    // open() for a connection within the service's bounds (all connections, and those of
    // its address); one past them is told why and goes, and nullptr comes back.
    auto* accept(ClientId id, double now, const std::string& address);
    // A refusal an outsider can repeat at will: logged, but at most a few lines a second.
    void logRefusal(double now, const std::string& line) {
        std::string out = refusalLog_.pass(now, line);
        if (!out.empty()) self().logLine(out);
    }
    void dropClient(ClientId id, int32_t code, const std::string& message);
    void forget(ClientId id);

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    template <class Client>
    void receivedFrom(Client& c, const typename Wire::ClientMessage& message, double now);
    // Storage for the next message read of each kind, see receivedBytes.
    decltype(protocol::messageOfEachKind<typename Wire::ClientMessage>()) lastRead_ =
        protocol::messageOfEachKind<typename Wire::ClientMessage>();
    std::string spareText_;  // an event text's storage while events carry numbers
    std::unordered_map<std::string, size_t> byAddress_;
    LogThrottle refusalLog_;
    // Never above the earliest connectedAt of a client not signed in, nor above the earliest
    // lastSeen of any client: while neither is old enough for its time-out, no client is, and
    // a tick (one for every moment the transport services its clients) need not look at each.
    double oldestUnsignedConnect_ = std::numeric_limits<double>::infinity();
    double oldestSeen_ = std::numeric_limits<double>::infinity();
};

template <class Derived, class Wire>
auto& ServiceCore<Derived, Wire>::open(ClientId id, double now) {
    forget(id);
    auto& c = self().clients_[id];
    c = std::make_unique<typename Derived::Client>();
    c->id = id;
    c->connectedAt = c->lastSeen = now;
    oldestUnsignedConnect_ = std::min(oldestUnsignedConnect_, now);
    oldestSeen_ = std::min(oldestSeen_, now);
    return *c;
}

template <class Derived, class Wire>
auto* ServiceCore<Derived, Wire>::accept(ClientId id, double now, const std::string& address) {
    forget(id);
    const auto& l = self().limits();
    const char* why = nullptr;
    auto held = byAddress_.find(address);
    if (self().clients_.size() >= l.maxClients) {
        why = "the service is full; try again later";
        logRefusal(now, std::string(Wire::kName) + ": refused a connection from " + logText(address) + ": " +
                            std::to_string(l.maxClients) + " connections already");
    } else if (!address.empty() && l.maxClientsPerAddress > 0 && held != byAddress_.end() &&
               held->second >= l.maxClientsPerAddress) {
        why = "too many connections from your address";
        logRefusal(now, std::string(Wire::kName) + ": refused a connection from " + logText(address) + ": " +
                            std::to_string(l.maxClientsPerAddress) + " connections from that address already");
    }
    if (why) {
        self().sink_.send(&id, 1, typename Wire::Disconnect{Wire::kLimitReached, why}, true);
        self().sink_.drop(id);
        return static_cast<typename Derived::Client*>(nullptr);
    }
    auto& c = open(id, now);
    c.address = address;
    if (!address.empty()) ++byAddress_[address];
    return &c;
}

template <class Derived, class Wire>
void ServiceCore<Derived, Wire>::receivedBytes(ClientId id, const void* data, size_t size, double now) {
    auto& clients = self().clients_;
    auto it = clients.find(id);
    if (it == clients.end()) return;
    // Read over the last message of its kind read, whose texts' storage then serves again (one
    // per kind, as keep-alives come between the events). It is the handler's alone while
    // handled (taken, then put back), so a message handled within another's handling reads
    // into one of its own.
    using Message = typename Wire::ClientMessage;
    const size_t kind = size ? protocol::indexOfKind<Message>(*static_cast<const uint8_t*>(data)) : 0;
    Message& kept = lastRead_[kind < lastRead_.size() ? kind : 0];
    Message message = std::move(kept);
    std::string why;
    if (!Wire::decodeInto(message, data, size, self().limits(), &why, &spareText_)) {
        dropClient(id, Wire::kInvalidRequest, "malformed message: " + why);
        return;
    }
    receivedFrom(*it->second, message, now);
    kept = std::move(message);
}

template <class Derived, class Wire>
void ServiceCore<Derived, Wire>::received(ClientId id, const typename Wire::ClientMessage& message, double now) {
    auto& clients = self().clients_;
    auto it = clients.find(id);
    if (it == clients.end()) return;
    receivedFrom(*it->second, message, now);
}

template <class Derived, class Wire>
template <class Client>
void ServiceCore<Derived, Wire>::receivedFrom(Client& c, const typename Wire::ClientMessage& message, double now) {
    const ClientId id = c.id;
    c.lastSeen = now;
    oldestSeen_ = std::min(oldestSeen_, now);
    if (!c.authenticated && !std::holds_alternative<typename Wire::SignIn>(message)) {
        dropClient(id, Wire::kNotAuthenticated, Wire::kSignInFirst);
        return;
    }
    if (!self().admit(c, message, now)) return;
    std::visit([&](const auto& m) { self().handle(c, m); }, message);
}

template <class Derived, class Wire>
void ServiceCore<Derived, Wire>::alive(ClientId id, double now) {
    auto& clients = self().clients_;
    auto it = clients.find(id);
    if (it != clients.end()) it->second->lastSeen = std::max(it->second->lastSeen, now);
}

template <class Derived, class Wire>
void ServiceCore<Derived, Wire>::dropClient(ClientId id, int32_t code, const std::string& message) {
    if (!self().clients_.count(id)) return;
    self().sink_.send(&id, 1, typename Wire::Disconnect{code, message}, true);
    forget(id);
    self().sink_.drop(id);
}

template <class Derived, class Wire>
void ServiceCore<Derived, Wire>::forget(ClientId id) {
    auto& clients = self().clients_;
    auto it = clients.find(id);
    if (it == clients.end()) return;
    self().leaving(*it->second);
    if (const std::string& address = it->second->address; !address.empty()) {
        auto a = byAddress_.find(address);
        if (a != byAddress_.end() && --a->second == 0) byAddress_.erase(a);
    }
    clients.erase(it);
}

template <class Derived, class Wire>
void ServiceCore<Derived, Wire>::tick(double now) {
    const auto& l = self().limits();
    // The same tests as below, on the bounds: a difference from an earlier time is never smaller.
    const bool anyLate = now - oldestUnsignedConnect_ > l.authTimeoutSeconds ||
                         (l.idleTimeoutSeconds > 0 && now - oldestSeen_ > l.idleTimeoutSeconds);
    if (!anyLate) return;
    std::vector<std::pair<ClientId, bool>> gone;  // id, never authenticated
    for (const auto& [id, c] : self().clients_) {
        if (!c->authenticated && now - c->connectedAt > l.authTimeoutSeconds)
            gone.emplace_back(id, true);
        else if (l.idleTimeoutSeconds > 0 && now - c->lastSeen > l.idleTimeoutSeconds)
            gone.emplace_back(id, false);
    }
    for (auto [id, unauthenticated] : gone) {
        self().logLine(std::string(Wire::kName) + ": client " + std::to_string(id) + " timed out");
        dropClient(id, unauthenticated ? Wire::kNotAuthenticated : Wire::kTimedOut,
                   unauthenticated ? Wire::kSignInLate : "timed out");
    }
    // The bounds drift low as clients sign in and speak; the clients that stay set them again.
    oldestUnsignedConnect_ = oldestSeen_ = std::numeric_limits<double>::infinity();
    for (const auto& [id, c] : self().clients_) {
        if (!c->authenticated) oldestUnsignedConnect_ = std::min(oldestUnsignedConnect_, c->connectedAt);
        oldestSeen_ = std::min(oldestSeen_, c->lastSeen);
    }
}

template <class Derived, class Wire>
void ServiceCore<Derived, Wire>::shutdown() {
    std::vector<ClientId> all;
    for (const auto& entry : self().clients_) all.push_back(entry.first);
    for (ClientId id : all) dropClient(id, Wire::kServerStopping, "the service is stopping");
}

}  // namespace ludo::common
