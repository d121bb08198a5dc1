#pragma once
// Messages between the game's chat client and the chat service, and their
// binary form; built like the realtime ones and just as total when decoding.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "services/chat/limits.hpp"
#include "services/protocol/wire_io.hpp"

namespace ludo::protocol::chat {

enum ErrorCode : int32_t {
    kInvalidAuthentication = 1,
    kNotAuthenticated = 2,
    kInvalidRequest = 3,
    kLimitReached = 4,
    kRateLimited = 5,
    kTimedOut = 6,
    kSignedInElsewhere = 7,
    kServerStopping = 8,
};

// ---- client to service ----
struct Connect {
    std::string appId, appVersion, region, userId, token;
};
struct Subscribe {
    std::vector<std::string> channels;
};
struct SetStatus {
    int32_t status = 0;
    std::string message;
};
struct SendPrivate {
    std::string target, text;
};
struct AddFriends {
    std::vector<std::string> users;
};
struct RemoveFriends {
    std::vector<std::string> users;
};
struct Ping {};

using ClientMessage = std::variant<Connect, Subscribe, SetStatus, SendPrivate, AddFriends, RemoveFriends, Ping>;

// ---- service to client ----
struct Connected {};
struct Disconnect {
    int32_t code = 0;
    std::string message;
};
struct Subscribed {
    std::vector<std::string> channels;
};
struct PrivateMessage {
    std::string sender, text, channel;
};
struct StatusUpdate {
    std::string user;
    int32_t status = 0;
    bool gotMessage = false;
    std::string message;
};
struct Error {
    int32_t code = 0;
    std::string message;
};

using ServerMessage = std::variant<Connected, Disconnect, Subscribed, PrivateMessage, StatusUpdate, Error>;

std::string encode(const ClientMessage& message);
std::string encode(const ServerMessage& message);

std::optional<ClientMessage> decodeClient(const void* data, size_t size, const ludo::chat::Limits& limits,
                                          std::string* error = nullptr);

struct ClientSideBounds {
    size_t maxMessageBytes = 256 * 1024;
    size_t maxNameBytes = 256;
    size_t maxTextBytes = 64 * 1024;
    size_t maxChannels = 1024;
};
std::optional<ServerMessage> decodeServer(const void* data, size_t size, const ClientSideBounds& bounds = {},
                                          std::string* error = nullptr);

}  // namespace ludo::protocol::chat
