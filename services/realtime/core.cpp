#include "services/realtime/core.hpp"

#include <algorithm>
#include <set>

#include "services/common/log_text.hpp"
#include <unordered_set>

namespace ludo::realtime {
namespace {

// Holds claimed names in one set, keyed by version and name together. The newline between the two
// keeps pairs apart that would otherwise run into the same key: version "1" with name "2x" and
// version "12" with name "x" would both become "12x".
class LocalRoomDirectory : public RoomDirectory {
public:
    bool claim(const std::string& version, const std::string& name) override {
        // insert reports true only for a key that was not there, so a second claim of the same
        // name fails until release removes it.
        return names_.insert(version + '\n' + name).second;
    }
    void release(const std::string& version, const std::string& name) override { names_.erase(version + '\n' + name); }

private:
    std::unordered_set<std::string> names_;
};

// The values index the limiter's two rates, so their order must match the list that connected
// passes: events first, requests second.
enum MessageClass : size_t { kEvents, kRequests };

}  // namespace

std::unique_ptr<RoomDirectory> makeLocalRoomDirectory() { return std::make_unique<LocalRoomDirectory>(); }

// Owned by Version::rooms, while each seated client holds a plain pointer to it. It is destroyed
// in leaveRoom when the last seat goes, at which point no client points to it any more.
struct Core::Room {
    struct Seat {
        ClientId id;
        int32_t number;
        std::string name;
    };
    std::string version, name;
    uint64_t serial = 0;  // creation order, for picking the oldest match
    int32_t maxMembers = 0;
    bool open = true, visible = true;
    rt::Props props;
    std::vector<std::string> lobbyKeys;
    std::vector<Seat> members;  // join order, so numbers ascend
    // Only ever counts up, so a number is not reused within a room: if 2 leaves a room of 1, 2 and
    // 3, the next to enter is 4.
    int32_t nextNumber = 1;
    // The number of the master's seat. It is 0 only between the room's creation and its creator
    // taking the first seat.
    int32_t master = 0;
    bool listedLast = false;  // what the lobby was last told
};

// Created at the first sign-in for a game version and kept from then on, which is why the handlers
// can dereference versions_[c.version] without a check.
struct Core::Version {
    std::map<std::string, std::unique_ptr<Room>> rooms;
    std::set<ClientId> lobby;
    // What the lobby has not heard yet, by room name: the last state of each
    // room since the last flush, however often it changed.
    struct Pending {
        rt::RoomListEntry entry;
        bool known = false;  // whether the listeners had the room listed before these changes
    };
    std::map<std::string, Pending> pending;
    bool pendingOverflow = false;  // too many changes for one update: the next one is a full list
};

// One connection, not one account: several may share a name. The name and version stay empty until
// Authenticate accepts the client, and number is 0 outside a room.
struct Core::Client {
    ClientId id = 0;
    std::string address;
    double connectedAt = 0, lastSeen = 0;
    bool authenticated = false;
    std::string name, version;
    bool inLobby = false;
    Room* room = nullptr;
    int32_t number = 0;
    common::RateLimiter<2> rate;  // events, and everything else
};

// Fills in the directory and the clock when they are left empty, so later code calls both without
// checking. The signer and the log may stay empty and are tested where they are used. The sink is
// held by reference and must outlive this object.
Core::Core(CoreOptions options, Sink& sink) : options_(std::move(options)), sink_(sink) {
    if (!options_.directory) options_.directory = makeLocalRoomDirectory();
    if (!options_.unixClock) options_.unixClock = [] { return ludo::protocol::unixNow(); };
}

// Defined here because the maps own Client and Version through unique_ptr, and destroying those
// needs the full types, which the header only declares.
Core::~Core() = default;

void Core::logLine(const std::string& line) const {
    if (options_.log) options_.log(line);
}

void Core::connected(ClientId id, double now, const std::string& address) {
    Client* c = accept(id, now, address);
    // With no client from accept there is nothing to give a limiter to.
    if (!c) return;
    const Limits& l = options_.limits;
    c->rate = common::RateLimiter<2>({l.maxEventsPerSecond, l.maxRequestsPerSecond}, l.dropAfterExcess, now);
}

void Core::tick(double now) {
    // The base runs first, so room changes it brings about can still go out in the flush below.
    ServiceCore::tick(now);
    if (now - lastLobbyFlush_ >= options_.limits.lobbyTickSeconds) {
        lastLobbyFlush_ = now;
        flushLobby();
    }
}

// Decides whether a message may be handled. A refused message costs the client only that message
// and an error reply, while flooding costs it the connection. Events and requests are counted
// apart, so a busy game does not use up the allowance for joining or leaving rooms.
bool Core::admit(Client& c, const rt::ClientMessage& message, double now) {
    switch (c.rate.admit(now, std::holds_alternative<rt::RaiseEvent>(message) ? kEvents : kRequests)) {
        case common::Admission::kAllowed: return true;
        case common::Admission::kRefused:
            fail(c, rt::Operation::kOther, rt::kRateLimited, "too many messages; this one was refused");
            return false;
        case common::Admission::kFlooding:
            logRefusal(now, "realtime: dropping client " + std::to_string(c.id) + " for flooding");
            dropClient(c.id, rt::kRateLimited, "too many messages");
            return false;
    }
    return false;
}

void Core::sendTo(const Client& c, const rt::ServerMessage& m) { sink_.send(&c.id, 1, m, true); }

void Core::fail(const Client& c, rt::Operation op, int32_t code, const std::string& message) {
    sendTo(c, rt::OperationFailed{op, code, message});
}

// Undoes what the client holds. At most one of room and lobby applies, since enterRoom leaves the
// lobby and JoinLobby is refused inside a room. The room is left without telling the client
// itself, as its connection is ending.
void Core::leaving(Client& c) {
    if (c.room) leaveRoom(c, false);
    if (c.inLobby) versions_[c.version]->lobby.erase(c.id);
    // Only an accepted sign-in was counted in clientsByUser_. A client refused in Authenticate
    // must not lower the count of the account's other connections.
    if (!c.authenticated) return;
    if (auto n = clientsByUser_.find(c.name); n != clientsByUser_.end() && --n->second == 0) clientsByUser_.erase(n);
}

// ---- requests ----

void Core::handle(Client& c, const rt::Authenticate& m) {
    if (c.authenticated) {
        fail(c, rt::Operation::kOther, rt::kInvalidRequest, "already authenticated");
        return;
    }
    // The member name is what the token proves, never what the client claims:
    // the token must be ours, for this application, unexpired and for this user.
    std::optional<ludo::protocol::TokenClaims> claims;
    // Without a signer claims stays empty, so nobody can sign in.
    if (options_.signer && m.appId == options_.appId && !m.username.empty() && !m.gameVersion.empty())
        claims = options_.signer->verify(m.token, options_.unixClock());
    if (!claims || claims->appId != options_.appId || claims->user != m.username) {
        logRefusal(c.lastSeen, "realtime: client " + std::to_string(c.id) + " refused: authentication failed");
        dropClient(c.id, rt::kInvalidAuthentication, "authentication failed");
        return;
    }
    const auto& served = options_.gameVersions;
    if (std::find(served.begin(), served.end(), m.gameVersion) == served.end()) {
        logRefusal(c.lastSeen, "realtime: client " + std::to_string(c.id) + " refused: game version " +
                                   common::logText(m.gameVersion) + " is not served");
        dropClient(c.id, rt::kInvalidRequest, "game version " + m.gameVersion + " is not served here; update the game");
        return;
    }
    // Refusing the newcomer rather than an older device keeps two devices that
    // reconnect at once from throwing each other out for ever.
    size_t& held = clientsByUser_[claims->user];
    if (held >= options_.limits.maxClientsPerUser) {
        logRefusal(c.lastSeen, "realtime: client " + std::to_string(c.id) + " refused: " + common::logText(claims->user) +
                                   " is signed in on " + std::to_string(held) + " devices already");
        dropClient(c.id, rt::kLimitReached, "signed in on too many devices");
        return;
    }
    // The count and the authenticated flag are set together, after the last refusal, because
    // leaving uses the flag to decide whether to count down.
    ++held;
    c.authenticated = true;
    c.name = claims->user;
    c.version = m.gameVersion;
    if (!versions_.count(c.version)) versions_[c.version] = std::make_unique<Version>();
    logLine("realtime: client " + std::to_string(c.id) + " is " + common::logText(c.name) + " on version " +
            common::logText(c.version));
    sendTo(c, rt::ConnectedToMaster{});
}

void Core::handle(Client& c, const rt::JoinLobby&) {
    if (c.room) {
        fail(c, rt::Operation::kOther, rt::kAlreadyInRoom, "leave the room first");
        return;
    }
    Version& v = *versions_[c.version];
    // Joining again while already in the lobby is no error: the set keeps one entry and the client
    // gets a fresh full list.
    c.inLobby = true;
    v.lobby.insert(c.id);
    sendTo(c, rt::JoinedLobby{});
    sendTo(c, fullList(v));
}

namespace {
// An estimate for holding lists under maxRoomListBytes, not an exact encoded size. A room "arena"
// with the property "map" holding a number counts 5 + 16 + 3 + 8 + 4 = 36.
size_t entryBytes(const rt::RoomListEntry& entry) {
    size_t size = entry.name.size() + 16;
    for (const auto& [key, value] : entry.lobbyProperties)
        size += key.size() + 8 + (std::holds_alternative<std::string>(value) ? std::get<std::string>(value).size() : 4);
    return size;
}
}  // namespace

// Takes listed rooms in name order until the count or the byte limit is met, so a long list is cut
// short rather than split over several messages.
rt::RoomList Core::fullList(const Version& v) const {
    rt::RoomList list;
    list.full = true;
    size_t bytes = 0;
    for (const auto& [name, room] : v.rooms) {
        if (list.rooms.size() >= options_.limits.maxListedRooms) break;
        if (!listed(*room)) continue;
        rt::RoomListEntry entry = listEntry(*room);
        size_t size = entryBytes(entry);
        // Ends the walk at the first entry that does not fit, even if a later one would. With a
        // limit of 100, entries of 60, 50 and 20 bytes give a list of just the first.
        if (bytes + size > options_.limits.maxRoomListBytes) break;
        bytes += size;
        list.rooms.push_back(std::move(entry));
    }
    return list;
}

void Core::handle(Client& c, const rt::LeaveLobby&) { leaveLobby(c); }

void Core::leaveLobby(Client& c) {
    // Does nothing for a client outside the lobby, so enterRoom can call it for any client without
    // a stray LeftLobby going out.
    if (!c.inLobby) return;
    c.inLobby = false;
    versions_[c.version]->lobby.erase(c.id);
    sendTo(c, rt::LeftLobby{});
}

void Core::handle(Client& c, const rt::JoinRandom& m) {
    if (!mayEnter(c, rt::Operation::kJoinRandom)) return;
    Room* best = nullptr;
    for (const auto& entry : versions_[c.version]->rooms) {
        Room* room = entry.second.get();
        // A listed room has a free seat and is open, so the chosen one needs no further check
        // before entry. A requested size of 0 accepts rooms of any size.
        if (!listed(*room) || (m.maxMembers != 0 && room->maxMembers != m.maxMembers)) continue;
        // Only what the lobby shows can be filtered on.
        bool match = std::all_of(m.filter.begin(), m.filter.end(), [&](const auto& kv) {
            auto& keys = room->lobbyKeys;
            if (std::find(keys.begin(), keys.end(), kv.first) == keys.end()) return false;
            auto p = room->props.find(kv.first);
            return p != room->props.end() && p->second == kv.second;
        });
        // The oldest match wins, which fills waiting rooms before newer ones: of matches with
        // serials 7 and 4, the client enters 4. An empty filter matches all listed rooms.
        if (match && (!best || room->serial < best->serial)) best = room;
    }
    if (!best) {
        fail(c, rt::Operation::kJoinRandom, rt::kNoMatchFound, "no open room matches");
        return;
    }
    enterRoom(c, *best, false);
}

void Core::handle(Client& c, const rt::CreateRoom& m) {
    const Limits& l = options_.limits;
    if (!mayEnter(c, rt::Operation::kCreate)) return;
    // With a limit of 8, a request for 9 or for -1 is refused, and 0 is accepted and becomes 8
    // below.
    if (m.maxMembers < 0 || static_cast<size_t>(m.maxMembers) > l.maxMembersPerRoom)
        return fail(c, rt::Operation::kCreate, rt::kInvalidRequest,
                    "maximum members must lie between 0 and " + std::to_string(l.maxMembersPerRoom));
    if (roomCount_ >= l.maxRooms) return fail(c, rt::Operation::kCreate, rt::kLimitReached, "too many rooms");
    Version& v = *versions_[c.version];
    std::string name = m.name;
    if (name.empty()) {
        // Made-up names carry the node, so two processes never make up the same one.
        for (int attempt = 0; attempt < 16 && name.empty(); ++attempt) {
            // The counter also supplies the serials below, so made-up names skip numbers: from 0
            // with node "r1", the first room is named "r1-1" and gets serial 2, and the next is
            // "r1-3". A name already taken by a player's own choice costs one attempt.
            std::string candidate = options_.nodeId + "-" + std::to_string(++roomSerial_);
            if (options_.directory->claim(c.version, candidate)) name = candidate;
        }
        if (name.empty()) return fail(c, rt::Operation::kCreate, rt::kLimitReached, "no free room name");
    } else if (v.rooms.count(name) || !options_.directory->claim(c.version, name)) {
        return fail(c, rt::Operation::kCreate, rt::kNameTaken, "a room named " + name + " exists");
    }
    auto room = std::make_unique<Room>();
    room->version = c.version;
    room->name = name;
    room->serial = ++roomSerial_;
    room->maxMembers = m.maxMembers == 0 ? static_cast<int32_t>(l.maxMembersPerRoom) : m.maxMembers;
    room->open = m.isOpen;
    room->visible = m.isVisible;
    room->props = m.properties;
    // Drops repeated keys while keeping the order in which the client gave them.
    for (const auto& key : m.lobbyKeys)
        if (std::find(room->lobbyKeys.begin(), room->lobbyKeys.end(), key) == room->lobbyKeys.end())
            room->lobbyKeys.push_back(key);
    // Taken before the move, which empties the pointer. The Room itself stays at the same address,
    // and Client::room depends on that.
    Room& r = *room;
    v.rooms[name] = std::move(room);
    ++roomCount_;
    logLine("realtime: " + common::logText(c.name) + " created room " + common::logText(name));
    // The room has no members until this call, and an empty room is not listed. The creator's
    // JoinedRoom message is also the reply to the request.
    enterRoom(c, r, true);
}

void Core::handle(Client& c, const rt::JoinRoom& m) {
    if (!mayEnter(c, rt::Operation::kJoin)) return;
    auto& rooms = versions_[c.version]->rooms;
    auto it = rooms.find(m.name);
    if (it == rooms.end()) return fail(c, rt::Operation::kJoin, rt::kRoomNotFound, "no room named " + m.name);
    Room& room = *it->second;
    // Closed and full get their own error codes here, whereas a random join simply passes over
    // such rooms.
    if (!room.open) return fail(c, rt::Operation::kJoin, rt::kRoomClosed, "the room is closed");
    if (room.members.size() >= static_cast<size_t>(room.maxMembers))
        return fail(c, rt::Operation::kJoin, rt::kRoomFull, "the room is full");
    enterRoom(c, room, false);
}

void Core::handle(Client& c, const rt::LeaveRoom&) {
    if (!c.room) return fail(c, rt::Operation::kOther, rt::kNotInRoom, "not in a room");
    leaveRoom(c, true);
}

// The flags go to all members, the sender included, and carry both values, so a client can replace
// what it holds without knowing which one changed.
void Core::handle(Client& c, const rt::SetOpen& m) {
    if (!c.room) return fail(c, rt::Operation::kOther, rt::kNotInRoom, "not in a room");
    Room& room = *c.room;
    room.open = m.value;
    std::vector<ClientId> all;
    for (const auto& s : room.members) all.push_back(s.id);
    sink_.send(all.data(), all.size(), rt::RoomFlags{room.open, room.visible}, true);
    roomChanged(room);
}

// Hiding a room takes it out of the lobby list and out of random joins. JoinRoom does not look at
// this flag, so a client that knows the name can still enter.
void Core::handle(Client& c, const rt::SetVisible& m) {
    if (!c.room) return fail(c, rt::Operation::kOther, rt::kNotInRoom, "not in a room");
    Room& room = *c.room;
    room.visible = m.value;
    std::vector<ClientId> all;
    for (const auto& s : room.members) all.push_back(s.id);
    sink_.send(all.data(), all.size(), rt::RoomFlags{room.open, room.visible}, true);
    roomChanged(room);
}

void Core::handle(Client& c, const rt::RaiseEvent& m) {
    if (!c.room) return fail(c, rt::Operation::kOther, rt::kNotInRoom, "not in a room");
    // The sender's number is stamped here, so no member can speak for another.
    ClientId others[64];
    std::vector<ClientId> many;
    size_t n = 0;
    for (const auto& s : c.room->members) {
        if (s.id == c.id) continue;
        if (n < 64)
            others[n++] = s.id;
        else
            many.push_back(s.id);
    }
    if (n == 0) return;
    // Every event relayed goes out as one message kept for the purpose, its content copied over
    // the last one's storage; the transport is done with it when send() returns.
    auto& e = std::get<rt::Event>(relayed_);
    e.code = m.code;
    e.content = m.content;
    e.sender = c.number;
    if (!many.empty()) {
        many.insert(many.begin(), others, others + n);
        sink_.send(many.data(), many.size(), relayed_, m.reliable);
    } else {
        sink_.send(others, n, relayed_, m.reliable);
    }
}

// Asks for no work here and gets no answer.
void Core::handle(Client&, const rt::Ping&) {}

// ---- rooms ----

// A connection is in one room at most, as its messages name no room. An
// account may hold several connections, so it is held to a few rooms over
// all of them: one account cannot fill the process with rooms.
bool Core::mayEnter(Client& c, rt::Operation op) {
    if (c.room) {
        fail(c, op, rt::kAlreadyInRoom, "already in a room");
        return false;
    }
    auto held = roomsByUser_.find(c.name);
    // Counts the rooms of all the account's connections, as kept by enterRoom and leaveRoom. With
    // a limit of 3, an account with three connections in rooms is refused on a fourth.
    if (held != roomsByUser_.end() && held->second >= options_.limits.maxRoomsPerUser) {
        logRefusal(c.lastSeen, "realtime: " + common::logText(c.name) + " refused a room: in " +
                                   std::to_string(held->second) + " rooms already");
        fail(c, op, rt::kLimitReached, "in too many rooms at once");
        return false;
    }
    return true;
}

// Seats a client that has passed mayEnter. The caller must also have made sure there is a free
// seat, as nothing here checks it.
void Core::enterRoom(Client& c, Room& room, bool created) {
    leaveLobby(c);
    c.room = &room;
    ++roomsByUser_[c.name];
    c.number = room.nextNumber++;
    // The seat is added before the reply is built, so the member list sent to the newcomer
    // includes the newcomer. The others hear only of the new member.
    room.members.push_back({c.id, c.number, c.name});
    if (created) room.master = c.number;
    rt::JoinedRoom joined;
    joined.created = created;
    joined.name = room.name;
    joined.maxMembers = room.maxMembers;
    joined.isOpen = room.open;
    joined.isVisible = room.visible;
    joined.properties = room.props;
    for (const auto& s : room.members) joined.members.push_back({s.number, s.name});
    joined.masterNumber = room.master;
    joined.localNumber = c.number;
    sendTo(c, joined);
    std::vector<ClientId> others;
    for (const auto& s : room.members)
        if (s.id != c.id) others.push_back(s.id);
    if (!others.empty()) sink_.send(others.data(), others.size(), rt::MemberEntered{{c.number, c.name}}, true);
    roomChanged(room);
}

// Takes the client's seat away and passes on or removes the room. The client must be in a room,
// since its pointer is followed and its seat is expected to be found. With backToMaster false, the
// client itself is told nothing.
void Core::leaveRoom(Client& c, bool backToMaster) {
    Room& room = *c.room;
    c.room = nullptr;
    if (auto held = roomsByUser_.find(c.name); held != roomsByUser_.end() && --held->second == 0)
        roomsByUser_.erase(held);
    auto seat = std::find_if(room.members.begin(), room.members.end(), [&](const auto& s) { return s.id == c.id; });
    // Copied before the erase, because seat is no longer valid afterwards and the others still
    // have to be told who left.
    rt::MemberInfo gone{seat->number, seat->name};
    room.members.erase(seat);
    c.number = 0;
    if (backToMaster) {
        sendTo(c, rt::LeftRoom{});
        sendTo(c, rt::ConnectedToMaster{});
    }
    Version& v = *versions_[room.version];
    if (room.members.empty()) {
        room.open = false;  // so the lobby hears it is gone
        // Has to come before the room is erased, since it reads the room's name, version and
        // properties.
        roomChanged(room);
        options_.directory->release(room.version, room.name);
        logLine("realtime: room " + common::logText(room.name) + " is empty and gone");
        v.rooms.erase(room.name);
        --roomCount_;
        // The Room no longer exists here, so nothing below may run for it.
        return;
    }
    // Gathered after the seat is gone, so the leaver is not among the receivers. They hear of the
    // departure first and of a new master second.
    std::vector<ClientId> rest;
    for (const auto& s : room.members) rest.push_back(s.id);
    sink_.send(rest.data(), rest.size(), rt::MemberLeft{gone}, true);
    if (room.master == gone.number) {
        // Numbers ascend in join order, so the first seat holds the lowest.
        room.master = room.members.front().number;
        sink_.send(rest.data(), rest.size(), rt::MasterChanged{room.master}, true);
    }
    roomChanged(room);
}

// The one test for both the lobby list and random joins. A full room drops out and comes back when
// a seat frees up.
bool Core::listed(const Room& room) const {
    return room.open && room.visible && !room.members.empty() &&
           room.members.size() < static_cast<size_t>(room.maxMembers);
}

rt::RoomListEntry Core::listEntry(const Room& room) const {
    rt::RoomListEntry e;
    e.name = room.name;
    e.memberCount = static_cast<int32_t>(room.members.size());
    e.maxMembers = room.maxMembers;
    // Shows only properties the creator named as lobby keys. A key the room has no property for is
    // left out rather than sent empty.
    for (const auto& key : room.lobbyKeys) {
        auto p = room.props.find(key);
        if (p != room.props.end()) e.lobbyProperties.insert(*p);
    }
    return e;
}

// A change costs one entry here; the listeners hear it at the next lobby
// tick, however many there are, so room churn never holds up rooms in play.
void Core::roomChanged(Room& room) {
    bool now = listed(room);
    // Unlisted before and after, as when someone enters a hidden room, is nothing the lobby should
    // hear. A room listed both times goes on, because its member count may have changed.
    if (!now && !room.listedLast) return;
    const bool before = room.listedLast;
    room.listedLast = now;
    Version& v = *versions_[room.version];
    if (v.lobby.empty() || v.pendingOverflow) return;
    auto [it, first] = v.pending.try_emplace(room.name);
    if (first) it->second.known = before;
    // A room that came and went within one tick is news to no one.
    if (!now && !it->second.known) {
        v.pending.erase(it);
        return;
    }
    it->second.entry = listEntry(room);
    it->second.entry.removed = !now;
    // Past what one update may carry, the listeners get a fresh full list instead.
    if (v.pending.size() > options_.limits.maxListedRooms) {
        v.pending.clear();
        v.pendingOverflow = true;
    }
}

void Core::flushLobby() {
    for (auto& [version, v] : versions_) {
        if (v->lobby.empty()) {
            v->pending.clear();
            v->pendingOverflow = false;
            continue;
        }
        if (v->pending.empty() && !v->pendingOverflow) continue;
        rt::RoomList update;
        // Two things lead to a full list: too many entries, flagged in roomChanged, or too many
        // bytes, found here. With a limit of 100, three entries of 36 bytes come to 108, so a full
        // list goes out in their place.
        if (!v->pendingOverflow) {
            size_t bytes = 0;
            for (auto& [name, p] : v->pending) bytes += entryBytes(p.entry);
            if (bytes <= options_.limits.maxRoomListBytes)
                for (auto& [name, p] : v->pending) update.rooms.push_back(std::move(p.entry));
            else
                v->pendingOverflow = true;
        }
        // fullList keeps to the same limits, so this replacement cannot itself grow past them.
        if (v->pendingOverflow) update = fullList(*v);
        v->pending.clear();
        v->pendingOverflow = false;
        // Copied because the sink takes a pointer and a count, which a set cannot provide.
        std::vector<ClientId> lobby(v->lobby.begin(), v->lobby.end());
        sink_.send(lobby.data(), lobby.size(), update, true);
    }
}

}  // namespace ludo::realtime

// The header declares this instantiation extern, so other files that include it do not build their
// own. It belongs here, where Core::Client is a complete type.
template class ludo::common::ServiceCore<ludo::realtime::Core, ludo::realtime::Wire>;
