#include "services/protocol/chat_wire.hpp"

namespace ludo::protocol::chat {
namespace {

template <class... Ts>
struct Overload : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overload(Ts...) -> Overload<Ts...>;

template <class T>
std::optional<T> finish(WireReader& r, T value, std::string* error) {
    if (!r.atEnd()) {
        if (error) *error = r.ok() ? "trailing bytes" : "malformed message";
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string encode(const ClientMessage& message) {
    WireWriter w;
    w.u8(static_cast<uint8_t>(message.index() + 1));
    std::visit(Overload{
                   [&](const Connect& m) {
                       w.str(m.appId);
                       w.str(m.appVersion);
                       w.str(m.region);
                       w.str(m.userId);
                       w.str(m.token);
                   },
                   [&](const Subscribe& m) { w.strings(m.channels); },
                   [&](const SetStatus& m) {
                       w.i32(m.status);
                       w.str(m.message);
                   },
                   [&](const SendPrivate& m) {
                       w.str(m.target);
                       w.str(m.text);
                   },
                   [&](const AddFriends& m) { w.strings(m.users); },
                   [&](const RemoveFriends& m) { w.strings(m.users); },
                   [&](const Ping&) {},
               },
               message);
    return w.take();
}

std::string encode(const ServerMessage& message) {
    WireWriter w;
    w.u8(static_cast<uint8_t>(message.index() + 1));
    std::visit(Overload{
                   [&](const Connected&) {},
                   [&](const Disconnect& m) {
                       w.i32(m.code);
                       w.str(m.message);
                   },
                   [&](const Subscribed& m) { w.strings(m.channels); },
                   [&](const PrivateMessage& m) {
                       w.str(m.sender);
                       w.str(m.text);
                       w.str(m.channel);
                   },
                   [&](const StatusUpdate& m) {
                       w.str(m.user);
                       w.i32(m.status);
                       w.boolean(m.gotMessage);
                       w.str(m.message);
                   },
                   [&](const Error& m) {
                       w.i32(m.code);
                       w.str(m.message);
                   },
               },
               message);
    return w.take();
}

std::optional<ClientMessage> decodeClient(const void* data, size_t size, const ludo::chat::Limits& l,
                                          std::string* error) {
    if (size == 0 || size > l.maxMessageBytes) {
        if (error) *error = size == 0 ? "empty message" : "message too large";
        return std::nullopt;
    }
    WireReader r(data, size);
    switch (r.u8()) {
        case 1: {
            Connect m;
            m.appId = r.str(l.maxNameBytes);
            m.appVersion = r.str(l.maxNameBytes);
            m.region = r.str(l.maxNameBytes);
            m.userId = r.str(l.maxNameBytes);
            m.token = r.str(l.maxTextBytes * 4);
            return finish<ClientMessage>(r, std::move(m), error);
        }
        case 2: return finish<ClientMessage>(r, Subscribe{r.strings(l.maxChannelsPerClient, l.maxNameBytes)}, error);
        case 3: {
            SetStatus m;
            m.status = r.i32();
            m.message = r.str(l.maxTextBytes);
            return finish<ClientMessage>(r, std::move(m), error);
        }
        case 4: {
            SendPrivate m;
            m.target = r.str(l.maxNameBytes);
            m.text = r.str(l.maxTextBytes);
            return finish<ClientMessage>(r, std::move(m), error);
        }
        case 5: return finish<ClientMessage>(r, AddFriends{r.strings(l.maxFriendsPerClient, l.maxNameBytes)}, error);
        case 6: return finish<ClientMessage>(r, RemoveFriends{r.strings(l.maxFriendsPerClient, l.maxNameBytes)}, error);
        case 7: return finish<ClientMessage>(r, Ping{}, error);
        default:
            if (error) *error = "unknown message kind";
            return std::nullopt;
    }
}

std::optional<ServerMessage> decodeServer(const void* data, size_t size, const ClientSideBounds& b,
                                          std::string* error) {
    if (size == 0 || size > b.maxMessageBytes) {
        if (error) *error = size == 0 ? "empty message" : "message too large";
        return std::nullopt;
    }
    WireReader r(data, size);
    switch (r.u8()) {
        case 1: return finish<ServerMessage>(r, Connected{}, error);
        case 2: {
            Disconnect m;
            m.code = r.i32();
            m.message = r.str(b.maxTextBytes);
            return finish<ServerMessage>(r, std::move(m), error);
        }
        case 3: return finish<ServerMessage>(r, Subscribed{r.strings(b.maxChannels, b.maxNameBytes)}, error);
        case 4: {
            PrivateMessage m;
            m.sender = r.str(b.maxNameBytes);
            m.text = r.str(b.maxTextBytes);
            m.channel = r.str(b.maxNameBytes * 2 + 1);
            return finish<ServerMessage>(r, std::move(m), error);
        }
        case 5: {
            StatusUpdate m;
            m.user = r.str(b.maxNameBytes);
            m.status = r.i32();
            m.gotMessage = r.boolean();
            m.message = r.str(b.maxTextBytes);
            return finish<ServerMessage>(r, std::move(m), error);
        }
        case 6: {
            Error m;
            m.code = r.i32();
            m.message = r.str(b.maxTextBytes);
            return finish<ServerMessage>(r, std::move(m), error);
        }
        default:
            if (error) *error = "unknown message kind";
            return std::nullopt;
    }
}

}  // namespace ludo::protocol::chat
