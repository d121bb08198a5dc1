// The bytes of every realtime and chat message, pinned: clients already out
// there speak this form, so a change to how messages are written must not
// move a single byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/protocol/chat_wire.hpp"
#include "services/protocol/realtime_wire.hpp"

namespace ludo::testing {
namespace {

namespace rt = ludo::protocol::rt;
namespace cw = ludo::protocol::chat;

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
    for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

template <class Message>
struct Pinned {
    Message message;
    const char* bytes;
};

// Each message writes its pinned bytes; those bytes read back to a message
// that writes them again; and no shorter or longer string reads at all.
template <class Message, class Decode>
void checkPinned(const std::vector<Pinned<Message>>& cases, Decode decode) {
    for (const auto& c : cases) {
        const std::string expected = unhex(c.bytes);
        const std::string written = encode(c.message);
        EXPECT_EQ(hex(written), c.bytes);
        auto back = decode(expected);
        ASSERT_TRUE(back.has_value()) << c.bytes;
        EXPECT_EQ(back->index(), c.message.index()) << c.bytes;
        EXPECT_EQ(hex(encode(*back)), c.bytes);
        for (size_t n = 0; n < expected.size(); ++n)
            EXPECT_FALSE(decode(expected.substr(0, n)).has_value()) << c.bytes << " cut to " << n;
        EXPECT_FALSE(decode(expected + '\0').has_value()) << c.bytes << " with a byte more";
    }
}

const rt::Props kProps{{"mode", int32_t{2}}, {"rules", std::string("classic")}};

TEST(WireFormat, RealtimeMessagesKeepTheirBytes) {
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
    for (const char* h : {"00", "0c", "0802", "0a0703", "0a07020568",
                          // a property key twice would give two readings of one message
                          "040201610001000000016100020000000400000000"})
        EXPECT_FALSE(client(h)) << h;
    for (const char* h : {"00", "0e", "0c0200", "060408000000046e6f6e65", "0d0703"}) EXPECT_FALSE(server(h)) << h;
    for (const char* h : {"00", "08", "05ff", "0401620568"}) EXPECT_FALSE(chatClient(h)) << h;
    for (const char* h : {"00", "07", "0503626f620200000002"}) EXPECT_FALSE(chatServer(h)) << h;
}

}  // namespace
}  // namespace ludo::testing
