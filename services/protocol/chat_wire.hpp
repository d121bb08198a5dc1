#pragma once
// Messages between the game's chat client and the chat service, and their
// binary form; declared like the realtime ones and just as total when decoding.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "services/protocol/wire_io.hpp"

namespace ludo::protocol::chat {

// Unscoped with a fixed int32_t base, so a value goes without a cast into the code fields of
// Disconnect and Error.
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

// What the service reads from a client at the most; the service's limits
// start from these.
struct ServiceSideBounds {
    size_t maxMessageBytes = 4096;     // one encoded client message
    size_t maxNameBytes = 64;          // user ids and channel names
    size_t maxTextBytes = 1024;        // a private message or a status message
    // The same figure as the longest token TokenSigner::verify will look at.
    size_t maxTokenBytes = 4096;
    size_t maxChannelsPerClient = 16;  // channels one client may hold, so also the most one message names
    // The message size can bite before this count does: 500 names of 64 bytes are 32,000 bytes
    // against 4,096, so a long list has to be split over several messages.
    size_t maxFriendsPerClient = 500;  // users one client may watch, likewise
};
using FromClient = ServiceSideBounds;

struct Connect {
    static constexpr uint8_t kind = 1;
    std::string appId, appVersion, region, userId, token;
    // Both parameters are deduced, so one field list can serve a const message being written and a
    // mutable one being filled. The order of the calls is part of the format: client and service
    // must agree on it.
    static void fields(auto& m, auto& io) {
        io.str(m.appId, &FromClient::maxNameBytes);
        io.str(m.appVersion, &FromClient::maxNameBytes);
        io.str(m.region, &FromClient::maxNameBytes);
        io.str(m.userId, &FromClient::maxNameBytes);
        io.str(m.token, &FromClient::maxTokenBytes);
    }
};
struct Subscribe {
    static constexpr uint8_t kind = 2;
    std::vector<std::string> channels;
    static void fields(auto& m, auto& io) {
        // The first bound limits how many names there are, the second the length of each: by
        // default 16 names of 64 bytes.
        io.strings(m.channels, &FromClient::maxChannelsPerClient, &FromClient::maxNameBytes);
    }
};
struct SetStatus {
    static constexpr uint8_t kind = 3;
    int32_t status = 0;
    std::string message;
    static void fields(auto& m, auto& io) {
        // No bound goes with the number, so whoever uses the status must be ready for any 32-bit
        // value.
        io.i32(m.status);
        io.str(m.message, &FromClient::maxTextBytes);
    }
};
struct SendPrivate {
    static constexpr uint8_t kind = 4;
    std::string target, text;
    static void fields(auto& m, auto& io) {
        io.str(m.target, &FromClient::maxNameBytes);
        io.str(m.text, &FromClient::maxTextBytes);
    }
};
struct AddFriends {
    static constexpr uint8_t kind = 5;
    std::vector<std::string> users;
    static void fields(auto& m, auto& io) {
        io.strings(m.users, &FromClient::maxFriendsPerClient, &FromClient::maxNameBytes);
    }
};
// Same layout as AddFriends; only the kind, 6 instead of 5, tells removing from adding.
struct RemoveFriends {
    static constexpr uint8_t kind = 6;
    std::vector<std::string> users;
    static void fields(auto& m, auto& io) {
        io.strings(m.users, &FromClient::maxFriendsPerClient, &FromClient::maxNameBytes);
    }
};
// The kind is the whole message, so there is no fields function.
struct Ping {
    static constexpr uint8_t kind = 7;
};

using ClientMessage = std::variant<Connect, Subscribe, SetStatus, SendPrivate, AddFriends, RemoveFriends, Ping>;
// Two structs sharing a kind could not be told apart when decoding, so a clash stops the build.
// The check covers one direction only, which is why the service's messages may start again at 1.
static_assert(kindsAreDistinct<ClientMessage>());

// ---- service to client ----

struct ClientSideBounds {
    // Defaults here are looser than the service's own: 64 KiB of text, for example, against 1,024
    // bytes from a client.
    size_t maxMessageBytes = 256 * 1024;
    size_t maxNameBytes = 256;
    // Two names of maxNameBytes and the colon make 513; raise this along with maxNameBytes.
    size_t maxChannelBytes = 2 * 256 + 1;  // a private channel is "sender:target"
    size_t maxTextBytes = 64 * 1024;
    size_t maxChannels = 1024;
};
using FromService = ClientSideBounds;

struct Connected {
    static constexpr uint8_t kind = 1;
};
struct Disconnect {
    static constexpr uint8_t kind = 2;
    int32_t code = 0;
    std::string message;
    static void fields(auto& m, auto& io) {
        io.i32(m.code);
        io.str(m.message, &FromService::maxTextBytes);
    }
};
struct Subscribed {
    static constexpr uint8_t kind = 3;
    std::vector<std::string> channels;
    static void fields(auto& m, auto& io) {
        io.strings(m.channels, &FromService::maxChannels, &FromService::maxNameBytes);
    }
};
struct PrivateMessage {
    static constexpr uint8_t kind = 4;
    std::string sender, text, channel;
    static void fields(auto& m, auto& io) {
        io.str(m.sender, &FromService::maxNameBytes);
        io.str(m.text, &FromService::maxTextBytes);
        // Takes the wider channel bound because the name joins two user ids.
        io.str(m.channel, &FromService::maxChannelBytes);
    }
};
struct StatusUpdate {
    static constexpr uint8_t kind = 5;
    std::string user;
    int32_t status = 0;
    bool gotMessage = false;
    std::string message;
    static void fields(auto& m, auto& io) {
        io.str(m.user, &FromService::maxNameBytes);
        io.i32(m.status);
        io.boolean(m.gotMessage);
        // Handed over whatever gotMessage says, so the layout does not depend on the flag.
        io.str(m.message, &FromService::maxTextBytes);
    }
};
// Carries the same fields as Disconnect and differs from it on the wire by kind, 6 against 2.
struct Error {
    static constexpr uint8_t kind = 6;
    int32_t code = 0;
    std::string message;
    static void fields(auto& m, auto& io) {
        io.i32(m.code);
        io.str(m.message, &FromService::maxTextBytes);
    }
};

using ServerMessage = std::variant<Connected, Disconnect, Subscribed, PrivateMessage, StatusUpdate, Error>;
static_assert(kindsAreDistinct<ServerMessage>());

std::string encode(const ClientMessage& message);
std::string encode(const ServerMessage& message);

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

}  // namespace ludo::protocol::chat
