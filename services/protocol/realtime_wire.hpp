#pragma once
// Messages between the game's realtime client and the room service, and their
// binary form. One message is one UDP packet (or one in-process delivery); its
// first byte names the kind. Decoding is total: any byte string gives either a
// message or an error, within the bounds given.
//
// Each message below is its whole definition: its kind, and its fields in
// wire order with the bound each is read under. A new message is one more
// struct here and its name in the list of its direction.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "services/protocol/wire_io.hpp"

namespace ludo::protocol::rt {

using ludo::protocol::EventContent;
using ludo::protocol::Props;
using ludo::protocol::PropValue;

// Error codes the service answers with.
enum ErrorCode : int32_t {
    kInvalidAuthentication = 1,
    kNotAuthenticated = 2,
    kInvalidRequest = 3,
    kNameTaken = 4,
    kRoomNotFound = 5,
    kRoomClosed = 6,
    kRoomFull = 7,
    kNoMatchFound = 8,
    kLimitReached = 9,
    kRateLimited = 10,
    kAlreadyInRoom = 11,
    kNotInRoom = 12,
    kTimedOut = 13,
    kServerStopping = 14,
};

// ---- client to service ----

// What the service reads from a client at the most. The service's limits
// start from these and may tighten them.
struct ServiceSideBounds {
    size_t maxMessageBytes = 8192;  // one encoded client message
    size_t maxNameBytes = 64;       // user names, room names, property keys
    size_t maxValueBytes = 4096;    // one string property, event text or token
    size_t maxPropsPerRoom = 32;    // a room's properties, its lobby keys, a filter's entries
};
using FromClient = ServiceSideBounds;

struct Authenticate {
    static constexpr uint8_t kind = 1;
    std::string appId, gameVersion, region, username, token;
    static void fields(auto& m, auto& io) {
        io.str(m.appId, &FromClient::maxNameBytes);
        io.str(m.gameVersion, &FromClient::maxNameBytes);
        io.str(m.region, &FromClient::maxNameBytes);
        io.str(m.username, &FromClient::maxNameBytes);
        io.str(m.token, &FromClient::maxValueBytes);
    }
};
struct JoinLobby {
    static constexpr uint8_t kind = 2;
};
struct LeaveLobby {
    static constexpr uint8_t kind = 3;
};
struct JoinRandom {
    static constexpr uint8_t kind = 4;
    Props filter;
    int32_t maxMembers = 0;
    static void fields(auto& m, auto& io) {
        io.props(m.filter, &FromClient::maxPropsPerRoom, &FromClient::maxNameBytes, &FromClient::maxValueBytes);
        io.i32(m.maxMembers);
    }
};
struct CreateRoom {
    static constexpr uint8_t kind = 5;
    std::string name;  // empty: the service makes one up
    int32_t maxMembers = 0;
    bool isOpen = true, isVisible = true;
    Props properties;
    std::vector<std::string> lobbyKeys;
    static void fields(auto& m, auto& io) {
        io.str(m.name, &FromClient::maxNameBytes);
        io.i32(m.maxMembers);
        io.boolean(m.isOpen);
        io.boolean(m.isVisible);
        io.props(m.properties, &FromClient::maxPropsPerRoom, &FromClient::maxNameBytes, &FromClient::maxValueBytes);
        io.strings(m.lobbyKeys, &FromClient::maxPropsPerRoom, &FromClient::maxNameBytes);
    }
};
struct JoinRoom {
    static constexpr uint8_t kind = 6;
    std::string name;
    static void fields(auto& m, auto& io) { io.str(m.name, &FromClient::maxNameBytes); }
};
struct LeaveRoom {
    static constexpr uint8_t kind = 7;
};
struct SetOpen {
    static constexpr uint8_t kind = 8;
    bool value = true;
    static void fields(auto& m, auto& io) { io.boolean(m.value); }
};
struct SetVisible {
    static constexpr uint8_t kind = 9;
    bool value = true;
    static void fields(auto& m, auto& io) { io.boolean(m.value); }
};
struct RaiseEvent {
    static constexpr uint8_t kind = 10;
    uint8_t code = 0;
    EventContent content;
    bool reliable = true;
    static void fields(auto& m, auto& io) {
        io.u8(m.code);
        io.content(m.content, &FromClient::maxValueBytes);
        io.boolean(m.reliable);
    }
};
struct Ping {
    static constexpr uint8_t kind = 11;
};

using ClientMessage = std::variant<Authenticate, JoinLobby, LeaveLobby, JoinRandom, CreateRoom, JoinRoom, LeaveRoom,
                                   SetOpen, SetVisible, RaiseEvent, Ping>;
static_assert(kindsAreDistinct<ClientMessage>());

// ---- service to client ----

// What a client accepts from a service: generous, but still bounded.
struct ClientSideBounds {
    size_t maxMessageBytes = 1 << 20;
    size_t maxNameBytes = 256;
    size_t maxValueBytes = 64 * 1024;
    size_t maxProps = 256;
    size_t maxMembers = 256;
    size_t maxRooms = 4096;
};
using FromService = ClientSideBounds;

struct MemberInfo {
    int32_t number = 0;
    std::string name;
    static void fields(auto& m, auto& io) {
        io.i32(m.number);
        io.str(m.name, &FromService::maxNameBytes);
    }
};
struct RoomListEntry {
    std::string name;
    int32_t memberCount = 0, maxMembers = 0;
    Props lobbyProperties;
    bool removed = false;  // no longer listed
    static void fields(auto& m, auto& io) {
        io.str(m.name, &FromService::maxNameBytes);
        io.i32(m.memberCount);
        io.i32(m.maxMembers);
        io.props(m.lobbyProperties, &FromService::maxProps, &FromService::maxNameBytes, &FromService::maxValueBytes);
        io.boolean(m.removed);
    }
};
struct ConnectedToMaster {
    static constexpr uint8_t kind = 1;
};
struct Disconnect {  // the service closes the connection after this
    static constexpr uint8_t kind = 2;
    int32_t code = 0;
    std::string message;
    static void fields(auto& m, auto& io) {
        io.i32(m.code);
        io.str(m.message, &FromService::maxValueBytes);
    }
};
struct JoinedLobby {
    static constexpr uint8_t kind = 3;
};
struct LeftLobby {
    static constexpr uint8_t kind = 4;
};
struct RoomList {
    static constexpr uint8_t kind = 5;
    bool full = false;  // replaces the list; otherwise changes it
    std::vector<RoomListEntry> rooms;
    static void fields(auto& m, auto& io) {
        io.boolean(m.full);
        io.records(m.rooms, &FromService::maxRooms);
    }
};
enum class Operation : uint8_t { kCreate = 0, kJoin = 1, kJoinRandom = 2, kOther = 3 };
struct OperationFailed {
    static constexpr uint8_t kind = 6;
    Operation operation = Operation::kOther;
    int32_t code = 0;
    std::string message;
    static void fields(auto& m, auto& io) {
        io.enumeration(m.operation, Operation::kOther);
        io.i32(m.code);
        io.str(m.message, &FromService::maxValueBytes);
    }
};
struct JoinedRoom {
    static constexpr uint8_t kind = 7;
    bool created = false;  // this client made the room
    std::string name;
    int32_t maxMembers = 0;
    bool isOpen = true, isVisible = true;
    Props properties;
    std::vector<MemberInfo> members;  // join order, the joiner included
    int32_t masterNumber = 0;
    int32_t localNumber = 0;
    static void fields(auto& m, auto& io) {
        io.boolean(m.created);
        io.str(m.name, &FromService::maxNameBytes);
        io.i32(m.maxMembers);
        io.boolean(m.isOpen);
        io.boolean(m.isVisible);
        io.props(m.properties, &FromService::maxProps, &FromService::maxNameBytes, &FromService::maxValueBytes);
        io.records(m.members, &FromService::maxMembers);
        io.i32(m.masterNumber);
        io.i32(m.localNumber);
    }
};
struct LeftRoom {
    static constexpr uint8_t kind = 8;
};
struct MemberEntered {
    static constexpr uint8_t kind = 9;
    MemberInfo member;
    static void fields(auto& m, auto& io) { io.record(m.member); }
};
struct MemberLeft {
    static constexpr uint8_t kind = 10;
    MemberInfo member;
    static void fields(auto& m, auto& io) { io.record(m.member); }
};
struct MasterChanged {
    static constexpr uint8_t kind = 11;
    int32_t number = 0;
    static void fields(auto& m, auto& io) { io.i32(m.number); }
};
struct RoomFlags {
    static constexpr uint8_t kind = 12;
    bool isOpen = true, isVisible = true;
    static void fields(auto& m, auto& io) {
        io.boolean(m.isOpen);
        io.boolean(m.isVisible);
    }
};
struct Event {
    static constexpr uint8_t kind = 13;
    uint8_t code = 0;
    EventContent content;
    int32_t sender = 0;
    static void fields(auto& m, auto& io) {
        io.u8(m.code);
        io.content(m.content, &FromService::maxValueBytes);
        io.i32(m.sender);
    }
};

using ServerMessage = std::variant<ConnectedToMaster, Disconnect, JoinedLobby, LeftLobby, RoomList, OperationFailed,
                                   JoinedRoom, LeftRoom, MemberEntered, MemberLeft, MasterChanged, RoomFlags, Event>;
static_assert(kindsAreDistinct<ServerMessage>());

std::string encode(const ClientMessage& message);
std::string encode(const ServerMessage& message);

// Client messages are read within the service's bounds.
std::optional<ClientMessage> decodeClient(const void* data, size_t size, const ServiceSideBounds& bounds,
                                          std::string* error = nullptr);
std::optional<ServerMessage> decodeServer(const void* data, size_t size, const ClientSideBounds& bounds = {},
                                          std::string* error = nullptr);
// The same, read over the message `out` already holds (see decodeMessageInto): false when the
// bytes are no message.
bool decodeClientInto(ClientMessage& out, const void* data, size_t size, const ServiceSideBounds& bounds,
                      std::string* error = nullptr, std::string* spareText = nullptr);
bool decodeServerInto(ServerMessage& out, const void* data, size_t size, const ClientSideBounds& bounds = {},
                      std::string* error = nullptr, std::string* spareText = nullptr);
// A RaiseEvent's bytes, appended to `out`, written from the caller's content as it lies.
void encodeRaiseEvent(uint8_t code, const EventContent& content, bool reliable, std::string& out);

}  // namespace ludo::protocol::rt
