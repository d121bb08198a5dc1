#pragma once
// Messages between the game's realtime client and the room service, and their
// binary form. One message is one UDP packet (or one in-process delivery); its
// first byte names the kind. Decoding is total: any byte string gives either a
// message or an error, within the bounds given.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "services/protocol/wire_io.hpp"
#include "services/realtime/limits.hpp"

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
struct Authenticate {
    std::string appId, gameVersion, region, username, token;
};
struct JoinLobby {};
struct LeaveLobby {};
struct JoinRandom {
    Props filter;
    int32_t maxMembers = 0;
};
struct CreateRoom {
    std::string name;  // empty: the service makes one up
    int32_t maxMembers = 0;
    bool isOpen = true, isVisible = true;
    Props properties;
    std::vector<std::string> lobbyKeys;
};
struct JoinRoom {
    std::string name;
};
struct LeaveRoom {};
struct SetOpen {
    bool value = true;
};
struct SetVisible {
    bool value = true;
};
struct RaiseEvent {
    uint8_t code = 0;
    EventContent content;
    bool reliable = true;
};
struct Ping {};

using ClientMessage = std::variant<Authenticate, JoinLobby, LeaveLobby, JoinRandom, CreateRoom, JoinRoom, LeaveRoom,
                                   SetOpen, SetVisible, RaiseEvent, Ping>;

// ---- service to client ----
struct MemberInfo {
    int32_t number = 0;
    std::string name;
};
struct RoomListEntry {
    std::string name;
    int32_t memberCount = 0, maxMembers = 0;
    Props lobbyProperties;
    bool removed = false;  // no longer listed
};
struct ConnectedToMaster {};
struct Disconnect {  // the service closes the connection after this
    int32_t code = 0;
    std::string message;
};
struct JoinedLobby {};
struct LeftLobby {};
struct RoomList {
    bool full = false;  // replaces the list; otherwise changes it
    std::vector<RoomListEntry> rooms;
};
enum class Operation : uint8_t { kCreate = 0, kJoin = 1, kJoinRandom = 2, kOther = 3 };
struct OperationFailed {
    Operation operation = Operation::kOther;
    int32_t code = 0;
    std::string message;
};
struct JoinedRoom {
    bool created = false;  // this client made the room
    std::string name;
    int32_t maxMembers = 0;
    bool isOpen = true, isVisible = true;
    Props properties;
    std::vector<MemberInfo> members;  // join order, the joiner included
    int32_t masterNumber = 0;
    int32_t localNumber = 0;
};
struct LeftRoom {};
struct MemberEntered {
    MemberInfo member;
};
struct MemberLeft {
    MemberInfo member;
};
struct MasterChanged {
    int32_t number = 0;
};
struct RoomFlags {
    bool isOpen = true, isVisible = true;
};
struct Event {
    uint8_t code = 0;
    EventContent content;
    int32_t sender = 0;
};

using ServerMessage = std::variant<ConnectedToMaster, Disconnect, JoinedLobby, LeftLobby, RoomList, OperationFailed,
                                   JoinedRoom, LeftRoom, MemberEntered, MemberLeft, MasterChanged, RoomFlags, Event>;

std::string encode(const ClientMessage& message);
std::string encode(const ServerMessage& message);

// Client messages are checked against the service's bounds.
std::optional<ClientMessage> decodeClient(const void* data, size_t size, const realtime::Limits& limits,
                                          std::string* error = nullptr);

// What a client accepts from a service: generous, but still bounded.
struct ClientSideBounds {
    size_t maxMessageBytes = 1 << 20;
    size_t maxNameBytes = 256;
    size_t maxValueBytes = 64 * 1024;
    size_t maxProps = 256;
    size_t maxMembers = 256;
    size_t maxRooms = 4096;
};
std::optional<ServerMessage> decodeServer(const void* data, size_t size, const ClientSideBounds& bounds = {},
                                          std::string* error = nullptr);

}  // namespace ludo::protocol::rt
