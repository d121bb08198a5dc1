// The bytes of every realtime and chat message, pinned: clients already out
// there speak this form, so a change to how messages are written must not
// move a single byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/protocol/chat_wire.hpp"
#include "services/protocol/realtime_wire.hpp"

namespace ludo::testing {
namespace {

namespace rt = ludo::protocol::rt;
namespace cw = ludo::protocol::chat;

// The loop variable is unsigned so that bytes from 0x80 up give an index of 8 to 15 for the high
// digit; as a signed char they would index before the table. 0xfe becomes digits 15 and 14, "fe".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    // Takes two digits at a time, so "0d07" gives the bytes 13 and 7. An odd digit at the end is
    // left out, and a pair that does not start as a number makes stoi throw.
    for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

template <class Message>
struct Pinned {
    Message message;
    // Written as hex, two digits to a byte, so that the table and a failure message show the same
    // text.
    const char* bytes;
};

// Each message writes its pinned bytes; those bytes read back to a message
// that writes them again; and no shorter or longer string reads at all.
template <class Message, class Decode>
void checkPinned(const std::vector<Pinned<Message>>& cases, Decode decode) {
    for (const auto& c : cases) {
        const std::string expected = unhex(c.bytes);
        // encode is unqualified on purpose: it is looked up through the message's own namespace,
        // which lets one helper serve the realtime and the chat messages.
        const std::string written = encode(c.message);
        EXPECT_EQ(hex(written), c.bytes);
        auto back = decode(expected);
        // An assertion that leaves the function, because the lines below dereference the result.
        ASSERT_TRUE(back.has_value()) << c.bytes;
        EXPECT_EQ(back->index(), c.message.index()) << c.bytes;
        // Messages are compared by writing them again, so the message types need no equality of
        // their own; the index check before it makes sure the same kind came back.
        EXPECT_EQ(hex(encode(*back)), c.bytes);
        // Starts at 0, so the empty string is refused as well. Together with the extra zero byte
        // below it pins that a decoder uses up its input exactly.
        for (size_t n = 0; n < expected.size(); ++n)
            EXPECT_FALSE(decode(expected.substr(0, n)).has_value()) << c.bytes << " cut to " << n;
        EXPECT_FALSE(decode(expected + '\0').has_value()) << c.bytes << " with a byte more";
    }
}

// One number and one text, so both kinds of property value are in the pinned bytes. After the key,
// tag 00 leads a four-byte number, 02000000 for 2, and tag 01 a length and the text, 07 and then
// "classic".
const rt::Props kProps{{"mode", int32_t{2}}, {"rules", std::string("classic")}};

TEST(WireFormat, RealtimeMessagesKeepTheirBytes) {
    // A message is its kind byte and then its fields: text has its length in front, numbers have
    // four bytes with the lowest first. RaiseEvent{7, -2, false} reads 0a, 07, 01, feffffff, 00:
    // kind, code, content tag, number, reliable flag. Event content has its own tags, 00 for
    // nothing, 01 for a number and 02 for text, one off from those of property values.
    checkPinned<rt::ClientMessage>(
        {
            {rt::Authenticate{"app", "1.4", "eu", "alice", "tok"}, "010361707003312e3402657505616c69636503746f6b"},
            {rt::JoinLobby{}, "02"},
            {rt::LeaveLobby{}, "03"},
            {rt::JoinRandom{kProps, 4}, "0402046d6f646500020000000572756c65730107636c617373696304000000"},
            {rt::CreateRoom{"R", 4, true, false, kProps, {"mode"}},
             "05015204000000010002046d6f646500020000000572756c65730107636c617373696301046d6f6465"},
            {rt::JoinRoom{"R"}, "060152"},
            {rt::LeaveRoom{}, "07"},
            {rt::SetOpen{false}, "0800"},
            {rt::SetVisible{true}, "0901"},
            {rt::RaiseEvent{7, int32_t{-2}, false}, "0a0701feffffff00"},
            {rt::RaiseEvent{8, std::string("hi"), true}, "0a080202686901"},
            {rt::RaiseEvent{9, std::monostate{}, true}, "0a090001"},
            {rt::Ping{}, "0b"},
        },
        [](const std::string& b) { return rt::decodeClient(b.data(), b.size(), {}); });
    // Kinds are numbered separately in each direction: 05 is CreateRoom from a client and RoomList
    // from the server. In the last case the sender 300 is 0x12c, written 2c010000.
    checkPinned<rt::ServerMessage>(
        {
            {rt::ConnectedToMaster{}, "01"},
            {rt::Disconnect{13, "gone"}, "020d00000004676f6e65"},
            {rt::JoinedLobby{}, "03"},
            {rt::LeftLobby{}, "04"},
            {rt::RoomList{true, {{"R", 2, 4, kProps, false}, {"S", 0, 2, {}, true}}},
             "0501020152020000000400000002046d6f646500020000000572756c65730107636c617373696300015300000000020000000001"},
            {rt::OperationFailed{rt::Operation::kJoinRandom, 8, "none"}, "060208000000046e6f6e65"},
            {rt::JoinedRoom{true, "R", 4, true, false, kProps, {{1, "alice"}, {2, "bob"}}, 1, 2},
             "0701015204000000010002046d6f646500020000000572756c65730107636c6173736963020100000005616c6963650200000003"
             "626f620100000002000000"},
            {rt::LeftRoom{}, "08"},
            {rt::MemberEntered{{3, "carol"}}, "0903000000056361726f6c"},
            {rt::MemberLeft{{2, "bob"}}, "0a0200000003626f62"},
            {rt::MasterChanged{3}, "0b03000000"},
            {rt::RoomFlags{false, true}, "0c0001"},
            {rt::Event{7, std::string("hi"), 300}, "0d07020268692c010000"},
        },
        [](const std::string& b) { return rt::decodeServer(b.data(), b.size()); });
}

TEST(WireFormat, ChatMessagesKeepTheirBytes) {
    // Lists carry a count and then each entry with its length: Subscribe to "a" and "bc" is 02,
    // 02, 0161, 026263. Chat numbers its kinds on its own, so 04 here is SendPrivate and not
    // JoinRandom.
    checkPinned<cw::ClientMessage>(
        {
            {cw::Connect{"app", "1.4", "eu", "alice", "tok"}, "010361707003312e3402657505616c69636503746f6b"},
            {cw::Subscribe{{"a", "bc"}}, "02020161026263"},
            {cw::SetStatus{2, "here"}, "03020000000468657265"},
            {cw::SendPrivate{"bob", "hi"}, "0403626f62026869"},
            {cw::AddFriends{{"bob"}}, "050103626f62"},
            {cw::RemoveFriends{{"bob", "carol"}}, "060203626f62056361726f6c"},
            {cw::Ping{}, "07"},
        },
        [](const std::string& b) { return cw::decodeClient(b.data(), b.size(), {}); });
    // In StatusUpdate the flag byte sits between the four-byte status and the text: 02000000, 01,
    // 04 and then "here".
    checkPinned<cw::ServerMessage>(
        {
            {cw::Connected{}, "01"},
            {cw::Disconnect{7, "elsewhere"}, "020700000009656c73657768657265"},
            {cw::Subscribed{{"a"}}, "03010161"},
            {cw::PrivateMessage{"alice", "hi", "alice:bob"}, "0405616c69636502686909616c6963653a626f62"},
            {cw::StatusUpdate{"bob", 2, true, "here"}, "0503626f6202000000010468657265"},
            {cw::Error{5, "slow"}, "060500000004736c6f77"},
        },
        [](const std::string& b) { return cw::decodeServer(b.data(), b.size()); });
}

TEST(WireFormat, UnknownKindsAndOutOfRangeValuesAreRefused) {
    // The lambdas keep just whether the bytes read at all, under the default bounds, so a refusal
    // below comes from the form of the message and not from a tightened limit.
    auto client = [](const char* h) {
        const std::string b = unhex(h);
        return rt::decodeClient(b.data(), b.size(), {}).has_value();
    };
    auto server = [](const char* h) {
        const std::string b = unhex(h);
        return rt::decodeServer(b.data(), b.size()).has_value();
    };
    auto chatClient = [](const char* h) {
        const std::string b = unhex(h);
        return cw::decodeClient(b.data(), b.size(), {}).has_value();
    };
    auto chatServer = [](const char* h) {
        const std::string b = unhex(h);
        return cw::decodeServer(b.data(), b.size()).has_value();
    };
    // Client kinds run from 01 to 0b, so 00 and 0c lie just outside. 0802 has a flag that is
    // neither 0 nor 1, 0a0703 a content tag past the last one, and 0a07020568 announces five bytes
    // of text with one behind it.
    for (const char* h : {"00", "0c", "0802", "0a0703", "0a07020568",
                          // a property key twice would give two readings of one message
                          "040201610001000000016100020000000400000000"})
        EXPECT_FALSE(client(h)) << h;
    // 0e is one past the last server kind, 0c0200 has a flag of 2, the third names operation 4,
    // and the last has an unknown content tag.
    for (const char* h : {"00", "0e", "0c0200", "060408000000046e6f6e65", "0d0703"}) EXPECT_FALSE(server(h)) << h;
    // 05ff announces 255 friends with nothing after the count: a count has to be backed by the
    // bytes that follow.
    for (const char* h : {"00", "08", "05ff", "0401620568"}) EXPECT_FALSE(chatClient(h)) << h;
    for (const char* h : {"00", "07", "0503626f620200000002"}) EXPECT_FALSE(chatServer(h)) << h;
}


// Each field is read under the bound declared beside it: a value of exactly
// the bound reads, one more is refused.
template <class Message>
struct BoundCase {
    const char* field;
    size_t bound;
    std::function<Message(size_t)> make;  // a message whose field has this size or count
};

template <class Message, class Decode>
void checkBounds(const std::vector<BoundCase<Message>>& cases, Decode decode) {
    for (const auto& c : cases) {
        // Encoding does not enforce the reader's bounds, so the message one past the bound is
        // still written in full and the refusal is the decoder's own.
        const std::string at = encode(c.make(c.bound)), past = encode(c.make(c.bound + 1));
        EXPECT_TRUE(decode(at)) << c.field << " of " << c.bound;
        EXPECT_FALSE(decode(past)) << c.field << " of " << c.bound + 1;
    }
}

std::vector<std::string> names(size_t n) {
    std::vector<std::string> out;
    // The names differ and are short, so it is their number that crosses a bound and not the
    // length of one of them.
    for (size_t i = 0; i < n; ++i) out.push_back("n" + std::to_string(i));
    return out;
}

rt::Props props(size_t n) {
    rt::Props out;
    // Keys must differ: the same key again would overwrite its entry, and the message would hold
    // fewer properties than the n asked for.
    for (size_t i = 0; i < n; ++i) out["k" + std::to_string(i)] = int32_t{1};
    return out;
}

TEST(WireFormat, EachFieldIsReadUnderItsOwnBound) {
    // Three different values, so that a field read under its neighbour's bound shows up: a token
    // held to the 8 bytes of a name would fail at the 20 it is allowed.
    rt::ServiceSideBounds in;
    in.maxNameBytes = 8;
    in.maxValueBytes = 20;
    in.maxPropsPerRoom = 3;
    auto fromClient = [&](const std::string& b) { return rt::decodeClient(b.data(), b.size(), in).has_value(); };
    using RtIn = BoundCase<rt::ClientMessage>;
    // Each case stretches a single field and keeps the others tiny, so a refusal can be put down
    // to the field it names.
    checkBounds<rt::ClientMessage>(
        {
            RtIn{"user name", in.maxNameBytes,
                 [&](size_t n) { return rt::Authenticate{"a", "1.4", "eu", std::string(n, 'u'), "t"}; }},
            RtIn{"token", in.maxValueBytes,
                 [&](size_t n) { return rt::Authenticate{"a", "1.4", "eu", "u", std::string(n, 't')}; }},
            RtIn{"room name", in.maxNameBytes, [&](size_t n) { return rt::JoinRoom{std::string(n, 'r')}; }},
            RtIn{"room properties", in.maxPropsPerRoom,
                 [&](size_t n) { return rt::CreateRoom{"R", 4, true, true, props(n), {}}; }},
            RtIn{"lobby keys", in.maxPropsPerRoom,
                 [&](size_t n) { return rt::CreateRoom{"R", 4, true, true, {}, names(n)}; }},
            RtIn{"property value", in.maxValueBytes,
                 [&](size_t n) { return rt::CreateRoom{"R", 4, true, true, {{"k", std::string(n, 'v')}}, {}}; }},
            RtIn{"filter entries", in.maxPropsPerRoom, [&](size_t n) { return rt::JoinRandom{props(n), 0}; }},
            RtIn{"event text", in.maxValueBytes,
                 [&](size_t n) { return rt::RaiseEvent{1, std::string(n, 'e'), true}; }},
        },
        fromClient);

    // The other direction has its own set of bounds, for what a client accepts from the service:
    // members in a room, rooms in a list, properties per listed room.
    rt::ClientSideBounds out;
    out.maxNameBytes = 8;
    out.maxValueBytes = 20;
    out.maxMembers = 3;
    out.maxRooms = 2;
    out.maxProps = 2;
    auto fromService = [&](const std::string& b) { return rt::decodeServer(b.data(), b.size(), out).has_value(); };
    using RtOut = BoundCase<rt::ServerMessage>;
    auto members = [](size_t n) {
        std::vector<rt::MemberInfo> list;
        // Ids count up from 1 and so stay distinct, while the name is one byte, well inside the
        // name bound.
        for (size_t i = 0; i < n; ++i) list.push_back({static_cast<int32_t>(i + 1), "m"});
        return list;
    };
    checkBounds<rt::ServerMessage>(
        {
            RtOut{"members", out.maxMembers,
                  [&](size_t n) { return rt::JoinedRoom{false, "R", 4, true, true, {}, members(n), 1, 1}; }},
            RtOut{"member name", out.maxNameBytes,
                  [&](size_t n) { return rt::MemberEntered{{2, std::string(n, 'm')}}; }},
            RtOut{"listed rooms", out.maxRooms,
                  [&](size_t n) { return rt::RoomList{true, std::vector<rt::RoomListEntry>(n, {"R", 1, 4, {}, false})}; }},
            RtOut{"lobby properties", out.maxProps,
                  [&](size_t n) { return rt::RoomList{false, {{"R", 1, 4, props(n), false}}}; }},
            RtOut{"event text", out.maxValueBytes,
                  [&](size_t n) { return rt::Event{1, std::string(n, 'e'), 2}; }},
        },
        fromService);

    cw::ServiceSideBounds chatIn;
    chatIn.maxNameBytes = 8;
    chatIn.maxTextBytes = 20;
    // Chat tokens have a bound of their own, 30 here against 20 for text, whereas the realtime
    // side reads its token under the value bound.
    chatIn.maxTokenBytes = 30;
    chatIn.maxChannelsPerClient = 2;
    chatIn.maxFriendsPerClient = 3;
    auto chatFromClient = [&](const std::string& b) { return cw::decodeClient(b.data(), b.size(), chatIn).has_value(); };
    using ChatIn = BoundCase<cw::ClientMessage>;
    checkBounds<cw::ClientMessage>(
        {
            ChatIn{"user id", chatIn.maxNameBytes,
                   [&](size_t n) { return cw::Connect{"a", "1.4", "eu", std::string(n, 'u'), "t"}; }},
            ChatIn{"token", chatIn.maxTokenBytes,
                   [&](size_t n) { return cw::Connect{"a", "1.4", "eu", "u", std::string(n, 't')}; }},
            ChatIn{"channels", chatIn.maxChannelsPerClient, [&](size_t n) { return cw::Subscribe{names(n)}; }},
            ChatIn{"status text", chatIn.maxTextBytes,
                   [&](size_t n) { return cw::SetStatus{2, std::string(n, 's')}; }},
            ChatIn{"message text", chatIn.maxTextBytes,
                   [&](size_t n) { return cw::SendPrivate{"bob", std::string(n, 'm')}; }},
            ChatIn{"friends added", chatIn.maxFriendsPerClient, [&](size_t n) { return cw::AddFriends{names(n)}; }},
            ChatIn{"friends removed", chatIn.maxFriendsPerClient,
                   [&](size_t n) { return cw::RemoveFriends{names(n)}; }},
        },
        chatFromClient);

    cw::ClientSideBounds chatOut;
    chatOut.maxNameBytes = 8;
    // Larger than the name bound because a private channel is named after both people, as in
    // "alice:bob". PrivateMessage thus has three texts under three bounds, 8, 20 and 12, and each
    // gets its own case below.
    chatOut.maxChannelBytes = 12;
    chatOut.maxTextBytes = 20;
    chatOut.maxChannels = 2;
    auto chatFromService = [&](const std::string& b) { return cw::decodeServer(b.data(), b.size(), chatOut).has_value(); };
    using ChatOut = BoundCase<cw::ServerMessage>;
    checkBounds<cw::ServerMessage>(
        {
            ChatOut{"sender", chatOut.maxNameBytes,
                    [&](size_t n) { return cw::PrivateMessage{std::string(n, 's'), "hi", "c"}; }},
            ChatOut{"private channel", chatOut.maxChannelBytes,
                    [&](size_t n) { return cw::PrivateMessage{"s", "hi", std::string(n, 'c')}; }},
            ChatOut{"text", chatOut.maxTextBytes,
                    [&](size_t n) { return cw::PrivateMessage{"s", std::string(n, 't'), "c"}; }},
            ChatOut{"subscribed channels", chatOut.maxChannels, [&](size_t n) { return cw::Subscribed{names(n)}; }},
            ChatOut{"status text", chatOut.maxTextBytes,
                    [&](size_t n) { return cw::StatusUpdate{"u", 2, true, std::string(n, 's')}; }},
        },
        chatFromService);
}

// The whole message is bounded too, before any field is read.
TEST(WireFormat, AMessageOfTheMostBytesReadsAndOneByteMoreDoesNot) {
    rt::ServiceSideBounds in;
    in.maxMessageBytes = 64;
    // Set far above the message bound, so the text alone would be accepted and the total size has
    // to be what refuses it.
    in.maxValueBytes = 1000;
    // kind, code, content tag, a one-byte length, the text, the reliable flag
    const size_t framing = 5;
    // For 64 bytes the text is 59 long, for 65 it is 60. Both lengths still fit in one byte, so
    // the framing is 5 either way.
    for (size_t size : {in.maxMessageBytes, in.maxMessageBytes + 1}) {
        std::string bytes = rt::encode(rt::RaiseEvent{1, std::string(size - framing, 'e'), true});
        // Checks the framing sum first; if the encoding of an event changed size, the comparison
        // below would no longer sit exactly on the bound.
        ASSERT_EQ(bytes.size(), size);
        std::string why;
        bool read = rt::decodeClient(bytes.data(), bytes.size(), in, &why).has_value();
        EXPECT_EQ(read, size <= in.maxMessageBytes) << size << ": " << why;
    }
}

// A reader that keeps one message for everything it reads (the services and the clients do)
// reads each message over the one before: what it then holds must be the new message alone,
// nothing left of a longer text, a longer list or another kind, even after a read that failed.
template <class Message, class DecodeInto>
void checkReadOver(const std::vector<std::pair<Message, Message>>& cases, DecodeInto decodeInto) {
    for (const auto& [before, after] : cases) {
        const std::string first = encode(before), second = encode(after);
        Message held;
        ASSERT_TRUE(decodeInto(held, first)) << hex(first);
        ASSERT_TRUE(decodeInto(held, second)) << hex(first) << " then " << hex(second);
        EXPECT_EQ(held.index(), after.index()) << hex(second);
        EXPECT_EQ(hex(encode(held)), hex(second)) << "read over " << hex(first);
        // Cut short, the same bytes fail; the next whole read is whole again.
        ASSERT_TRUE(decodeInto(held, first));
        EXPECT_FALSE(decodeInto(held, second.substr(0, second.size() - 1))) << hex(second);
        ASSERT_TRUE(decodeInto(held, second));
        EXPECT_EQ(hex(encode(held)), hex(second)) << "read over a failed read of itself";
    }
}

TEST(WireFormat, AMessageReadOverAnotherHoldsNothingOfTheOldOne) {
    const std::string longText(300, 'x');
    checkReadOver<rt::ClientMessage>(
        {
            {rt::RaiseEvent{200, longText, true}, rt::RaiseEvent{50, std::string("6;0"), false}},
            {rt::RaiseEvent{200, longText, true}, rt::RaiseEvent{51, int32_t{7}, true}},
            {rt::RaiseEvent{51, int32_t{7}, true}, rt::RaiseEvent{200, std::string("41;2;00ff00ff00ff00ff"), true}},
            {rt::RaiseEvent{200, std::string("text"), true}, rt::RaiseEvent{9, std::monostate{}, true}},
            {rt::CreateRoom{"a long room name", 4, true, true, kProps, {"mode", "rules"}},
             rt::CreateRoom{"R", 2, false, true, {}, {"m"}}},
            {rt::JoinRandom{kProps, 4}, rt::JoinRandom{{{"mode", int32_t{1}}}, 0}},
            {rt::Authenticate{"app", "1.4", "eu", "alice", longText}, rt::Ping{}},
            {rt::Ping{}, rt::Authenticate{"app", "1.4", "eu", "bob", "tok"}},
        },
        [](rt::ClientMessage& m, const std::string& b) { return rt::decodeClientInto(m, b.data(), b.size(), {}); });
    checkReadOver<rt::ServerMessage>(
        {
            {rt::Event{200, longText, 3}, rt::Event{50, std::string("6;0"), 1}},
            {rt::Event{200, longText, 3}, rt::Event{172, int32_t{3}, 2}},
            {rt::JoinedRoom{true, "R", 4, true, false, kProps, {{1, "alice"}, {2, "bob"}, {3, "carol"}}, 1, 3},
             rt::JoinedRoom{false, "S", 2, true, true, {}, {{4, "dave"}}, 4, 4}},
            {rt::RoomList{true, {{"R", 2, 4, kProps, false}, {"S", 0, 2, {}, true}}},
             rt::RoomList{false, {{"T", 1, 2, {}, false}}}},
            {rt::RoomList{true, {{"R", 2, 4, kProps, false}}}, rt::RoomList{true, {}}},
            {rt::Disconnect{13, longText}, rt::Disconnect{2, "gone"}},
            {rt::Event{200, longText, 3}, rt::MemberLeft{{2, "bob"}}},
        },
        [](rt::ServerMessage& m, const std::string& b) { return rt::decodeServerInto(m, b.data(), b.size()); });
    checkReadOver<cw::ClientMessage>(
        {
            {cw::Subscribe{{"a", "bc", "def"}}, cw::Subscribe{{"z"}}},
            {cw::SendPrivate{"carol", longText}, cw::SendPrivate{"bob", "hi"}},
            {cw::AddFriends{{"bob", "carol"}}, cw::RemoveFriends{{"bob"}}},
        },
        [](cw::ClientMessage& m, const std::string& b) { return cw::decodeClientInto(m, b.data(), b.size(), {}); });
    checkReadOver<cw::ServerMessage>(
        {
            {cw::PrivateMessage{"alice", longText, "alice:bob"}, cw::PrivateMessage{"c", "hi", "c:d"}},
            {cw::StatusUpdate{"bob", 2, true, longText}, cw::StatusUpdate{"al", 0, false, ""}},
        },
        [](cw::ServerMessage& m, const std::string& b) { return cw::decodeServerInto(m, b.data(), b.size()); });
}

// Event contents of every form take turns in a match, and a reader may keep the storage of the
// last text across the numbers in between: what each event then holds is its own content.
TEST(WireFormat, EventContentsOfEveryFormReadInTurnsOverOneAnother) {
    const std::vector<rt::EventContent> contents = {
        std::string(300, 'L'), int32_t{5}, std::string("ab"), std::monostate{}, std::string(40, 'm'),
        int32_t{-1},           std::string(), std::string("41;2;00ff00ff00ff00ff"), std::monostate{}, std::string("x"),
    };
    std::string spare;
    rt::ServerMessage held;
    rt::ClientMessage heldByService;
    std::string spareOfService;
    for (const rt::EventContent& c : contents) {
        const std::string toClient = rt::encode(rt::ServerMessage{rt::Event{9, c, 2}});
        ASSERT_TRUE(rt::decodeServerInto(held, toClient.data(), toClient.size(), {}, nullptr, &spare));
        EXPECT_EQ(std::get<rt::Event>(held).content, c) << hex(toClient);
        const std::string toService = rt::encode(rt::ClientMessage{rt::RaiseEvent{9, c, true}});
        ASSERT_TRUE(rt::decodeClientInto(heldByService, toService.data(), toService.size(), {}, nullptr,
                                         &spareOfService));
        EXPECT_EQ(std::get<rt::RaiseEvent>(heldByService).content, c) << hex(toService);
    }
}

// The game's events are written straight from its content, and must be the message's bytes.
TEST(WireFormat, AnEventWrittenFromTheGamesContentIsTheRaiseEventsBytes) {
    for (const rt::RaiseEvent& m : {rt::RaiseEvent{7, int32_t{-2}, false}, rt::RaiseEvent{8, std::string("hi"), true},
                                    rt::RaiseEvent{9, std::monostate{}, true},
                                    rt::RaiseEvent{200, std::string(200, 'd'), true}}) {
        std::string out = "kept";
        rt::encodeRaiseEvent(m.code, m.content, m.reliable, out);
        EXPECT_EQ(hex(out), hex("kept" + rt::encode(m))) << "appended after what the buffer held";
    }
}

}  // namespace
}  // namespace ludo::testing
