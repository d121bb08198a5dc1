/*
 * Turns realtime messages into bytes and back, with a hand-written case for each message that has
 * fields. Encoding writes the kind byte, then visits the variant and writes the fields in order.
 * Decoding checks the total size, switches on that byte, reads the fields in the same order and
 * ends in finish, which decides whether the whole read held. Nothing on the wire names a field, so
 * the encoding lambda, the decoding case and the variant's order must change together. A failed
 * reader stays failed, so the cases read on without checking each field.
 */
#include "services/protocol/realtime_wire.hpp"

namespace ludo::protocol::rt {
namespace {

// Joins several lambdas into one callable for std::visit, which picks by message type. An exact
// match beats the generic `const auto&` lambda, so that one takes just the messages with no lambda
// of their own. A message with fields but no lambda would therefore still compile, and go out as
// its kind byte alone.
template <class... Ts>
struct Overload : Ts... {
    using Ts::operator()...;
};
// Lets Overload{...} work out its parameters from the lambdas, whose types have no names to write.
template <class... Ts>
Overload(Ts...) -> Overload<Ts...>;

// The kind byte is the message's place in its variant, plus one so that a
// zero byte never decodes.
template <class Variant>
uint8_t kindOf(const Variant& v) {
    // Authenticate has index 0 and goes out as 1; Ping has index 10 and goes out as 11. The
    // decoders switch on literal numbers, so inserting or moving an alternative shifts the kinds
    // after it away from their cases.
    return static_cast<uint8_t>(v.index() + 1);
}

// Shared by JoinedRoom, MemberEntered and MemberLeft, so a member has one layout wherever it
// appears.
void member(WireWriter& w, const MemberInfo& m) {
    w.i32(m.number);
    w.str(m.name);
}

// Mirror of the writer above. On a failed reader it yields number 0 and an empty name, which
// finish later refuses.
MemberInfo member(WireReader& r, const ClientSideBounds& b) {
    MemberInfo m;
    m.number = r.i32();
    m.name = r.str(b.maxNameBytes);
    return m;
}

// Called with the variant as T, so a plain message struct converts on the way in.
template <class T>
std::optional<T> finish(WireReader& r, T value, std::string* error) {
    // Two cases end here. The bytes 11, 0 sent to the service are a Ping with one byte left over:
    // the reader is still ok, so "trailing bytes". The bytes 6, 5, 'a' promise a five-byte name
    // with one byte left: str fails, so "malformed message".
    if (!r.atEnd()) {
        if (error) *error = r.ok() ? "trailing bytes" : "malformed message";
        return std::nullopt;
    }
    return value;
}

}  // namespace

// No bound is checked when writing: a name longer than the receiver allows is encoded all the same
// and refused at the other end. A JoinRoom named "ab" becomes the bytes 6, 2, 'a', 'b'.
std::string encode(const ClientMessage& message) {
    WireWriter w;
    w.u8(kindOf(message));
    std::visit(Overload{
                   [&](const Authenticate& m) {
                       w.str(m.appId);
                       w.str(m.gameVersion);
                       w.str(m.region);
                       w.str(m.username);
                       w.str(m.token);
                   },
                   [&](const JoinRandom& m) {
                       w.props(m.filter);
                       w.i32(m.maxMembers);
                   },
                   [&](const CreateRoom& m) {
                       w.str(m.name);
                       w.i32(m.maxMembers);
                       w.boolean(m.isOpen);
                       w.boolean(m.isVisible);
                       w.props(m.properties);
                       w.strings(m.lobbyKeys);
                   },
                   [&](const JoinRoom& m) { w.str(m.name); },
                   [&](const SetOpen& m) { w.boolean(m.value); },
                   [&](const SetVisible& m) { w.boolean(m.value); },
                   [&](const RaiseEvent& m) {
                       w.u8(m.code);
                       w.content(m.content);
                       w.boolean(m.reliable);
                   },
                   [&](const auto&) {},
               },
               message);
    return w.take();
}

// These kinds are numbered apart from the client's: byte 1 is ConnectedToMaster here and
// Authenticate there, so bytes must go to the decoder of their own direction.
std::string encode(const ServerMessage& message) {
    WireWriter w;
    w.u8(kindOf(message));
    std::visit(Overload{
                   [&](const Disconnect& m) {
                       w.i32(m.code);
                       w.str(m.message);
                   },
                   [&](const RoomList& m) {
                       w.boolean(m.full);
                       // The count comes first because entries follow one another with no
                       // separator. 300 rooms give the two bytes 0xAC, 0x02.
                       w.varint(static_cast<uint32_t>(m.rooms.size()));
                       for (const auto& e : m.rooms) {
                           w.str(e.name);
                           w.i32(e.memberCount);
                           w.i32(e.maxMembers);
                           w.props(e.lobbyProperties);
                           w.boolean(e.removed);
                       }
                   },
                   [&](const OperationFailed& m) {
                       w.u8(static_cast<uint8_t>(m.operation));
                       w.i32(m.code);
                       w.str(m.message);
                   },
                   [&](const JoinedRoom& m) {
                       w.boolean(m.created);
                       w.str(m.name);
                       w.i32(m.maxMembers);
                       w.boolean(m.isOpen);
                       w.boolean(m.isVisible);
                       w.props(m.properties);
                       w.varint(static_cast<uint32_t>(m.members.size()));
                       for (const auto& mm : m.members) member(w, mm);
                       w.i32(m.masterNumber);
                       w.i32(m.localNumber);
                   },
                   [&](const MemberEntered& m) { member(w, m.member); },
                   [&](const MemberLeft& m) { member(w, m.member); },
                   [&](const MasterChanged& m) { w.i32(m.number); },
                   [&](const RoomFlags& m) {
                       w.boolean(m.isOpen);
                       w.boolean(m.isVisible);
                   },
                   [&](const Event& m) {
                       w.u8(m.code);
                       w.content(m.content);
                       w.i32(m.sender);
                   },
                   [&](const auto&) {},
               },
               message);
    return w.take();
}

std::optional<ClientMessage> decodeClient(const void* data, size_t size, const realtime::Limits& limits,
                                          std::string* error) {
    // An empty message is refused before the reader exists, so the kind read below cannot fail. A
    // message of exactly maxMessageBytes still passes.
    if (size == 0 || size > limits.maxMessageBytes) {
        if (error) *error = size == 0 ? "empty message" : "message too large";
        return std::nullopt;
    }
    WireReader r(data, size);
    // The props bound serves three lists: a filter's entries, a room's properties and its lobby
    // keys.
    const size_t name = limits.maxNameBytes, value = limits.maxValueBytes, props = limits.maxPropsPerRoom;
    switch (r.u8()) {
        case 1: {
            Authenticate m;
            m.appId = r.str(name);
            m.gameVersion = r.str(name);
            m.region = r.str(name);
            m.username = r.str(name);
            // The token is read under the value bound, not the name bound of the four strings
            // before it.
            m.token = r.str(value);
            return finish<ClientMessage>(r, std::move(m), error);
        }
        // Even a message without fields goes through finish, so extra bytes after its kind are
        // refused.
        case 2: return finish<ClientMessage>(r, JoinLobby{}, error);
        case 3: return finish<ClientMessage>(r, LeaveLobby{}, error);
        case 4: {
            JoinRandom m;
            m.filter = r.props(props, name, value);
            m.maxMembers = r.i32();
            return finish<ClientMessage>(r, std::move(m), error);
        }
        case 5: {
            CreateRoom m;
            m.name = r.str(name);
            m.maxMembers = r.i32();
            m.isOpen = r.boolean();
            m.isVisible = r.boolean();
            m.properties = r.props(props, name, value);
            m.lobbyKeys = r.strings(props, name);
            return finish<ClientMessage>(r, std::move(m), error);
        }
        case 6: {
            JoinRoom m;
            m.name = r.str(name);
            return finish<ClientMessage>(r, std::move(m), error);
        }
        case 7: return finish<ClientMessage>(r, LeaveRoom{}, error);
        case 8: {
            SetOpen m;
            m.value = r.boolean();
            return finish<ClientMessage>(r, m, error);
        }
        case 9: {
            SetVisible m;
            m.value = r.boolean();
            return finish<ClientMessage>(r, m, error);
        }
        case 10: {
            RaiseEvent m;
            m.code = r.u8();
            // A tag byte picks nothing, an integer or a string; the bound matters for the string
            // alone.
            m.content = r.content(value);
            m.reliable = r.boolean();
            return finish<ClientMessage>(r, std::move(m), error);
        }
        case 11: return finish<ClientMessage>(r, Ping{}, error);
        // Reached by 0 and by 12 and above.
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
        case 1: return finish<ServerMessage>(r, ConnectedToMaster{}, error);
        case 2: {
            Disconnect m;
            m.code = r.i32();
            m.message = r.str(b.maxValueBytes);
            return finish<ServerMessage>(r, std::move(m), error);
        }
        case 3: return finish<ServerMessage>(r, JoinedLobby{}, error);
        case 4: return finish<ServerMessage>(r, LeftLobby{}, error);
        case 5: {
            RoomList m;
            m.full = r.boolean();
            // Gives 0 when the count exceeds maxRooms or the bytes left, and fails the reader, so
            // the loop is skipped and finish refuses the message.
            uint32_t n = r.count(b.maxRooms);
            // Checking ok() stops at the first broken entry instead of appending blank ones up to
            // n.
            for (uint32_t i = 0; i < n && r.ok(); ++i) {
                RoomListEntry e;
                e.name = r.str(b.maxNameBytes);
                e.memberCount = r.i32();
                e.maxMembers = r.i32();
                e.lobbyProperties = r.props(b.maxProps, b.maxNameBytes, b.maxValueBytes);
                e.removed = r.boolean();
                m.rooms.push_back(std::move(e));
            }
            return finish<ServerMessage>(r, std::move(m), error);
        }
        case 6: {
            OperationFailed m;
            uint8_t op = r.u8();
            // Values above 3 fail the reader but do not leave the case: the later reads give zero
            // or empty, and finish drops the message, so the out-of-range operation never reaches
            // the caller.
            if (op > static_cast<uint8_t>(Operation::kOther)) r.fail();
            m.operation = static_cast<Operation>(op);
            m.code = r.i32();
            m.message = r.str(b.maxValueBytes);
            return finish<ServerMessage>(r, std::move(m), error);
        }
        case 7: {
            JoinedRoom m;
            m.created = r.boolean();
            m.name = r.str(b.maxNameBytes);
            m.maxMembers = r.i32();
            m.isOpen = r.boolean();
            m.isVisible = r.boolean();
            m.properties = r.props(b.maxProps, b.maxNameBytes, b.maxValueBytes);
            uint32_t n = r.count(b.maxMembers);
            for (uint32_t i = 0; i < n && r.ok(); ++i) m.members.push_back(member(r, b));
            m.masterNumber = r.i32();
            m.localNumber = r.i32();
            return finish<ServerMessage>(r, std::move(m), error);
        }
        case 8: return finish<ServerMessage>(r, LeftRoom{}, error);
        // The member is read while the argument is built, before the body of finish runs, so its
        // atEnd check sees the reader after those bytes.
        case 9: return finish<ServerMessage>(r, MemberEntered{member(r, b)}, error);
        case 10: return finish<ServerMessage>(r, MemberLeft{member(r, b)}, error);
        case 11: return finish<ServerMessage>(r, MasterChanged{r.i32()}, error);
        case 12: {
            RoomFlags m;
            m.isOpen = r.boolean();
            m.isVisible = r.boolean();
            return finish<ServerMessage>(r, m, error);
        }
        case 13: {
            Event m;
            m.code = r.u8();
            m.content = r.content(b.maxValueBytes);
            m.sender = r.i32();
            return finish<ServerMessage>(r, std::move(m), error);
        }
        default:
            if (error) *error = "unknown message kind";
            return std::nullopt;
    }
}

}  // namespace ludo::protocol::rt
