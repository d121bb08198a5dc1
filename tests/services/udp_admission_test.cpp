// What the realtime and chat services let in before any room or message
// means anything: address cookies, connection bounds per service, address and
// account, the game versions served, lobby changes gathered per tick, and the
// text that clients can put into log lines.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apps/ludo_bench/udp_attackers.hpp"
#include "platform/net/enet_connection.hpp"
#include "services/common/log_text.hpp"
#include "services/protocol/address_cookie.hpp"
#include "services/protocol/enet_server.hpp"
#include "tests/services/chat_fixture.hpp"
#include "tests/services/realtime_fixture.hpp"

namespace ludo::testing {
namespace {

// The result stays in network byte order, as inet_pton writes it, which is also the order of
// sin_addr.s_addr. Text that does not parse leaves the zeroed value, so a typo in a test address
// would come back as 0 rather than as an error.
uint32_t ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// ---- address cookies ----

TEST(AddressCookies, OnlyTheAddressAndRecentSlotItWasMadeForPass) {
    const protocol::AddressCookies cookies(std::string(32, 'c'));
    const double issuedAt = 1000.5;
    const uint32_t cookie = cookies.issue(ip("10.0.0.7"), 40000, issuedAt);
    // The cases move time by whole slots, so each lands at the same offset inside its slot and the
    // table holds whatever kSlotSeconds is: one slot on must still pass, two slots on or back must
    // not.
    const double slot = protocol::AddressCookies::kSlotSeconds;
    struct Case {
        const char* what;
        uint32_t cookie;
        const char* address;
        uint16_t port;
        double at;
        bool valid;
    };
    const Case cases[] = {
        {"the same address at once", cookie, "10.0.0.7", 40000, issuedAt, true},
        {"in the next slot", cookie, "10.0.0.7", 40000, issuedAt + slot, true},
        {"two slots later: expired", cookie, "10.0.0.7", 40000, issuedAt + 2 * slot, false},
        {"from before it was made", cookie, "10.0.0.7", 40000, issuedAt - 2 * slot, false},
        {"another IP", cookie, "10.0.0.8", 40000, issuedAt, false},
        {"another port of the same IP", cookie, "10.0.0.7", 40001, issuedAt, false},
        {"forged: a guess", cookie ^ 0x5a5a5a5au, "10.0.0.7", 40000, issuedAt, false},
        {"forged: what a client that never asked sends", 0, "10.0.0.7", 40000, issuedAt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(cookies.valid(c.cookie, ip(c.address), c.port, c.at), c.valid) << c.what;
    // Another key (another server, or the chat service beside the realtime one) never agrees.
    const protocol::AddressCookies other(protocol::addressCookieKey(std::string(32, 'c'), "chat"));
    // Address, port and time are those the cookie was issued for, so the key is the one thing that
    // differs and the one thing that can cause the refusal.
    EXPECT_FALSE(other.valid(cookie, ip("10.0.0.7"), 40000, issuedAt));
    EXPECT_NE(protocol::addressCookieKey("secret-secret-secret", "realtime"),
              protocol::addressCookieKey("secret-secret-secret", "chat"));
}

TEST(AddressCookies, TheExchangeDatagramsRoundTripAndTheAnswerIsNoAmplifier) {
    const std::string request = protocol::cookieRequest();
    EXPECT_TRUE(protocol::isCookieRequest(request.data(), request.size()));
    EXPECT_FALSE(protocol::isCookieRequest(request.data(), request.size() - 1));
    const std::string answer = protocol::cookieAnswer(0xdeadbeef);
    // Strictly shorter, because a request can carry someone else's source address: the server then
    // sends that address fewer bytes than it was sent itself, and gains a sender nothing as a
    // reflector.
    EXPECT_LT(answer.size(), request.size());
    EXPECT_EQ(protocol::parseCookieAnswer(answer.data(), answer.size()), 0xdeadbeefu);
    // The two datagrams must not be mistaken for each other: a request handed to the answer parser
    // gives no cookie, and neither does an answer one byte short.
    EXPECT_FALSE(protocol::parseCookieAnswer(request.data(), request.size()));
    EXPECT_FALSE(protocol::parseCookieAnswer(answer.data(), answer.size() - 1));
}

// The connect datagram a real ENet client sends, caught on a plain socket.
std::string capturedConnect(uint32_t data) {
    // ENet has to be initialised before enet_host_create below.
    protocol::enetInitialize();
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0 from the zeroed struct, so the system picks a free one at bind and
    // getsockname reads it back. That keeps the test clear of ports already in use.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress to{};
    // ENetAddress mixes its orders: host is in network byte order, port in the machine's own.
    // Hence htonl for one and ntohs for the other.
    to.host = htonl(INADDR_LOOPBACK);
    to.port = ntohs(addr.sin_port);
    // The last argument travels inside the connect command as its data word, the field in which
    // this protocol carries the address cookie. The flush after it puts the datagram on the wire
    // at once, without running the client's service loop.
    enet_host_connect(client, &to, 1, data);
    enet_host_flush(client);
    std::string got;
    pollfd p{fd, POLLIN, 0};
    // Waits at most two seconds. On a timeout or a failed read the string stays empty, which the
    // caller must check before it indexes into the bytes.
    if (poll(&p, 1, 2000) > 0) {
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) got.assign(buf, static_cast<size_t>(n));
    }
    enet_host_destroy(client);
    ::close(fd);
    return got;
}

TEST(AddressCookies, DatagramsForNoPeerAreConnectsWithTheirDataWordOrDropped) {
    const std::string connect = capturedConnect(0x01020304);
    ASSERT_FALSE(connect.empty());
    std::string compressed = connect;
    // The first two bytes of an ENet datagram are the peer number in network order with flags in
    // its top bits; 0x40 in the first byte is the compressed flag. The rest stays a valid connect,
    // so the flag alone must cause the drop.
    compressed[0] = static_cast<char>(compressed[0] | 0x40);
    std::string notConnect = connect;
    // Byte 4 is the command byte, after two bytes of peer number and two of sent time. The command
    // is in its low four bits; the mask keeps the flags in the high four, so a connect turns into
    // a ping and nothing else changes.
    notConnect[4] = static_cast<char>((notConnect[4] & 0xf0) | ENET_PROTOCOL_COMMAND_PING);
    // Replaces the peer field with 5 and no flags. The explicit length of 2 matters: without it
    // the string would end at the leading zero byte and be empty.
    const std::string forPeer = std::string("\x00\x05", 2) + connect.substr(2);
    const std::string request = protocol::cookieRequest();
    struct Case {
        const char* what;
        std::string bytes;
        protocol::Arrival expected;
    };
    const Case cases[] = {
        {"an ENet client's connect", connect, protocol::Arrival::kConnect},
        {"a cookie request", request, protocol::Arrival::kCookieRequest},
        {"for an existing peer (ENet checks it)", forPeer, protocol::Arrival::kForPeer},
        {"a compressed datagram for no peer", compressed, protocol::Arrival::kDrop},
        {"another command for no peer", notConnect, protocol::Arrival::kDrop},
        {"a connect cut short", connect.substr(0, connect.size() - 1), protocol::Arrival::kDrop},
        {"one byte", std::string(1, '\xff'), protocol::Arrival::kDrop},
    };
    for (const auto& c : cases) {
        uint32_t cookie = 0;
        EXPECT_EQ(protocol::classifyDatagram(c.bytes.data(), c.bytes.size(), &cookie), c.expected) << c.what;
        if (c.expected == protocol::Arrival::kConnect) {
            // The data word has four different bytes, so a cookie read in the wrong byte order
            // would not compare equal.
            EXPECT_EQ(cookie, 0x01020304u) << c.what;
        }
    }
}

// ---- text in log lines ----

TEST(LogText, ClientTextIsBoundedAndEscapedOntoOneLine) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // A backslash is itself escaped, as \x5c. Otherwise a client could type the four characters
    // \x0a and the log would read as if a real newline had been sent. Long text keeps its first 64
    // bytes and states the full length, here 100.
    const Case cases[] = {
        {"plain", "room-42", "room-42"},
        {"a forged next line", "R\n2026-01-01T00:00:00Z backend: admin logged in",
         "R\\x0a2026-01-01T00:00:00Z backend: admin logged in"},
        {"carriage return and escape", "a\r\x1b[2Jb", "a\\x0d\\x1b[2Jb"},
        {"a backslash cannot fake an escape", "a\\x0ab", "a\\x5cx0ab"},
        {"non-ASCII bytes", "J\xc3\xbcrgen", "J\\xc3\\xbcrgen"},
        {"a zero byte", std::string("a\0b", 3), "a\\x00b"},
        {"too long", std::string(100, 'x'), std::string(64, 'x') + "...(100 bytes)"},
    };
    for (const auto& c : cases) {
        const std::string got = common::logText(c.in);
        EXPECT_EQ(got, c.out) << c.what;
        // The set is built with an explicit length of 3 so that the zero byte belongs to it; a
        // plain literal would stop before it and look for the two line breaks alone.
        EXPECT_EQ(got.find_first_of(std::string("\n\r\0", 3)), std::string::npos) << c.what;
    }
}

TEST(LogText, RepeatedRefusalsAreHeldToAFewLinesAndTheRestCounted) {
    common::LogThrottle throttle(3);
    int written = 0;
    // All hundred calls fall between 10.0 and 10.099, inside one second. An empty return means the
    // line is to be left out, so counting the non-empty ones gives the three allowed.
    for (int i = 0; i < 100; ++i) written += !throttle.pass(10.0 + i * 0.001, "refused").empty();
    EXPECT_EQ(written, 3);
    // 100 calls less 3 written leaves 97, reported on the first line let through afterwards.
    // Reporting resets the count, so the next line at 11.6 carries no suffix.
    EXPECT_EQ(throttle.pass(11.5, "refused"), "refused (and 97 more like it left out of the log)");
    EXPECT_EQ(throttle.pass(11.6, "refused"), "refused");
}

// ---- the realtime service's doors ----

class RealtimeAdmissionTest : public RealtimeCoreTest {
protected:
    // Static because the constructor hands the result to the base class before this object's own
    // members exist. The bounds rise from 3 per user to 5 per address to 20 in all, so a test can
    // reach one without meeting the next.
    static realtime::Limits bounds() {
        realtime::Limits l;
        l.maxClients = 20;
        l.maxClientsPerUser = 3;
        l.maxClientsPerAddress = 5;
        return l;
    }
    // Sets the fixture's core to one whose log lines land in the vector below, with the fixture's
    // own signer and sink and a fixed unix clock. The limits go to the base and to these options
    // alike, so both work with the same numbers.
    RealtimeAdmissionTest() : RealtimeCoreTest(bounds()) {
        realtime::CoreOptions o;
        o.appId = kApp;
        o.signer = signer;
        o.limits = bounds();
        o.unixClock = [] { return kTestUnixNow; };
        o.log = [this](const std::string& line) { log.push_back(line); };
        core = std::make_unique<realtime::Core>(std::move(o), sink);
    }
    // Stops at the connection: nothing is authenticated, so what is tested here are the bounds
    // that apply before any sign-in. The address is passed as given, with no socket behind it.
    ClientId openFrom(const std::string& address) {
        ClientId id = nextId++;
        core->connected(id, now, address);
        return id;
    }
    // The code of the goodbye, or 0 while connected.
    int32_t refusal(ClientId id) {
        // Reads through take(), so the messages are used up: asking twice about one client does
        // not show the same goodbye again. Should several be waiting, the last one counts.
        auto bye = only<rt::Disconnect>(take(id));
        return bye.empty() ? 0 : bye.back().code;
    }
    std::string logText() const {
        std::string all;
        for (const auto& l : log) all += l + "\n";
        return all;
    }
    std::vector<std::string> log;
};

TEST_F(RealtimeAdmissionTest, AnAddressHoldsItsBoundOfConnectionsAndGetsThemBackWhenTheyGo) {
    std::vector<ClientId> home;
    for (int i = 0; i < 5; ++i) home.push_back(openFrom("10.0.0.1"));
    for (ClientId id : home) EXPECT_EQ(refusal(id), 0);
    ClientId sixth = openFrom("10.0.0.1");
    EXPECT_EQ(refusal(sixth), rt::kLimitReached);
    // A refusal has two halves, the goodbye with its code and the dropping of the connection; both
    // are checked.
    EXPECT_TRUE(sink.dropped.count(sixth));
    EXPECT_EQ(refusal(openFrom("10.0.0.2")), 0) << "another address is not held back";
    // Four are left after this, so the next newcomer is the fifth and fits. Had the refused sixth
    // been counted, the address would still be at five and the newcomer would be turned away.
    core->disconnected(home[0]);
    EXPECT_EQ(refusal(openFrom("10.0.0.1")), 0) << "a slot that went is free again";
    EXPECT_NE(logText().find("refused a connection from 10.0.0.1: 5 connections from that address already"),
              std::string::npos)
        << logText();
}

TEST_F(RealtimeAdmissionTest, PastTheServiceBoundNewcomersAreToldItIsFull) {
    // Each client comes from its own address, which keeps the bound of five per address out of
    // play and leaves the total of 20 as the one that decides.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(refusal(openFrom("10.1.0." + std::to_string(i))), 0);
    ClientId late = openFrom("10.2.0.1");
    auto bye = only<rt::Disconnect>(take(late));
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(bye[0].code, rt::kLimitReached);
    EXPECT_NE(bye[0].message.find("full"), std::string::npos) << bye[0].message;
    // Still 20: the refused newcomer takes no place in the count.
    EXPECT_EQ(core->clientCount(), 20u);
}

TEST_F(RealtimeAdmissionTest, OneAccountSignsInOnItsFewDevicesOnly) {
    std::vector<ClientId> devices;
    for (int i = 0; i < 3; ++i) devices.push_back(login("alice"));
    ClientId fourth = open();
    // Opening succeeds and the refusal comes at sign-in, since the account is known only once
    // Authenticate arrives. It is sent by hand here so that the goodbye can be read.
    send(fourth, rt::Authenticate{kApp, "1.4", "eu", "alice", token("alice")});
    auto bye = only<rt::Disconnect>(take(fourth));
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(bye[0].code, rt::kLimitReached);
    EXPECT_EQ(bye[0].message, "signed in on too many devices");
    login("bob");  // others are not held back
    core->disconnected(devices[1]);
    login("alice");  // a device that went frees its place
    EXPECT_NE(logText().find("alice is signed in on 3 devices already"), std::string::npos) << logText();
}

TEST_F(RealtimeAdmissionTest, VersionsNotServedAreRefusedAtSignInAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::string version;
        bool served;
    };
    const Case cases[] = {
        {"the served version", "1.4", true},
        {"an older one", "1.3", false},
        {"a made-up one", "9.9-x", false},
        {"one forging a log line", "1.4\nrealtime: client 1 is admin", false},
    };
    for (const auto& c : cases) {
        ClientId id = open();
        send(id, rt::Authenticate{kApp, c.version, "eu", "user", token("user")});
        // Taken once and searched twice, because take() hands the messages over. A served version
        // must give one ConnectedToMaster and no goodbye, a refused one the reverse.
        auto got = take(id);
        EXPECT_EQ(only<rt::ConnectedToMaster>(got).size(), c.served ? 1u : 0u) << c.what;
        auto bye = only<rt::Disconnect>(got);
        EXPECT_EQ(bye.empty(), c.served) << c.what;
        if (!bye.empty()) {
            EXPECT_EQ(bye[0].code, rt::kInvalidRequest) << c.what;
        }
        // Each round reports its connection gone, refused or not. The same account signs in every
        // time, so nothing from one round may count against the next.
        core->disconnected(id);
    }
    for (const auto& line : log) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_NE(logText().find("game version 1.4\\x0arealtime: client 1 is admin is not served"), std::string::npos)
        << logText();
    // 10,000 made-up versions cost nothing that stays.
    for (int i = 0; i < 10000; ++i) {
        ClientId id = open();
        send(id, rt::Authenticate{kApp, "v-" + std::to_string(i), "eu", "user", token("user")});
        core->disconnected(id);
    }
    EXPECT_EQ(core->clientCount(), 0u);
    // One line for each refusal would make over 10,000, so 200 leaves room for the throttle's few
    // lines and still fails if any path logs unthrottled.
    EXPECT_LT(log.size(), 200u) << "refusals are held to a few log lines a second";
}

TEST_F(RealtimeAdmissionTest, RoomNamesReachTheLogOnOneLine) {
    ClientId a = login("alice");
    send(a, roomNamed("R\n2026-01-01T00:00:00Z realtime: forged"));
    take(a);
    // Leaving the room puts whatever is logged on the way out under the same one-line check as the
    // creation.
    send(a, rt::LeaveRoom{});
    for (const auto& line : log) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_NE(logText().find("created room R\\x0a2026"), std::string::npos) << logText();
}

// ---- the lobby under room churn ----

TEST_F(RealtimeCoreTest, RoomChurnReachesEachListenerAsOneUpdatePerTick) {
    std::vector<ClientId> listeners;
    for (int i = 0; i < 300; ++i) {
        listeners.push_back(login("listener-" + std::to_string(i)));
        send(listeners.back(), rt::JoinLobby{});
        // Clears what joining the lobby sent, so that an inbox that is not empty further down can
        // only mean a change sent during the churn.
        take(listeners.back());
    }
    // One account creating and leaving rooms, as fast as it may; nothing is sent while it does.
    ClientId churner = login("churner");
    for (int i = 0; i < 200; ++i) {
        // 200 steps of 0.1 make 20 seconds on the fixture's clock, with no flushLobby() in
        // between: however long the churn lasts, the flush is what sends.
        now += 0.1;
        send(churner, roomNamed("C" + std::to_string(i), 4, {{"m", std::string("x")}}, {"m"}));
        // Even rounds leave the room, odd rounds lose the connection and sign in again. Both ways
        // of emptying a room must remove it from the pending changes.
        if (i % 2 == 0) {
            send(churner, rt::LeaveRoom{});
        } else {
            core->disconnected(churner);
            churner = login("churner");
        }
    }
    for (ClientId l : listeners) ASSERT_TRUE(sink.inbox[l].empty()) << "a listener heard a change before the tick";
    ClientId stays = login("stays");
    send(stays, roomNamed("Stays", 4, {{"m", std::string("x")}}, {"m"}));
    core->flushLobby();
    for (ClientId l : listeners) {
        auto lists = only<rt::RoomList>(take(l));
        ASSERT_EQ(lists.size(), 1u);
        // Rooms made and gone within the tick are news to no one; the one left is listed.
        ASSERT_EQ(lists[0].rooms.size(), 1u);
        EXPECT_EQ(lists[0].rooms[0].name, "Stays");
        EXPECT_FALSE(lists[0].rooms[0].removed);
    }
    core->flushLobby();
    EXPECT_TRUE(take(listeners[0]).empty()) << "nothing new, nothing sent";
}

class RealtimeLobbyBoundTest : public RealtimeCoreTest {
protected:
    static realtime::Limits bounds() {
        realtime::Limits l;
        l.maxListedRooms = 10;
        l.maxRoomsPerUser = 100;
        return l;
    }
    RealtimeLobbyBoundTest() : RealtimeCoreTest(bounds()) {}
};

TEST_F(RealtimeLobbyBoundTest, MoreChangesThanOneUpdateCarriesBecomeOneBoundedFullList) {
    ClientId w = login("watcher");
    send(w, rt::JoinLobby{});
    take(w);
    // 25 new rooms against a listing bound of 10. Rather than an update with 25 changes, the
    // watcher gets one list marked full, cut to 10 rooms. Every room has its own host account.
    for (int i = 0; i < 25; ++i) host("h" + std::to_string(i), roomNamed("R" + std::to_string(i)));
    core->flushLobby();
    auto lists = only<rt::RoomList>(take(w));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].full);
    EXPECT_EQ(lists[0].rooms.size(), 10u);
}

// ---- limits count a message from when it arrived ----

class RealtimeArrivalTest : public RealtimeCoreTest {
protected:
    static realtime::Limits bounds() {
        realtime::Limits l;
        l.maxEventsPerSecond = 20;
        return l;
    }
    RealtimeArrivalTest() : RealtimeCoreTest(bounds()) {}
};

TEST_F(RealtimeArrivalTest, EventsHeldUpOnTheWayCountAtTheirArrivalTimes) {
    // 3 s of a client's events at 10 a second that the server only gets to
    // process now: stamped with when each was read they are all within the
    // limit; a client that really sent them at once is refused past its burst.
    struct Case {
        const char* what;
        double spacing;  // between the arrivals
        size_t delivered;
    };
    const Case cases[] = {
        {"sent at 10 a second, processed at once", 0.1, 30},
        {"sent at once", 0.0, 20},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Room and account names change with each case, so the second one starts with an account
        // that has sent no events yet.
        const std::string room = "R" + std::to_string(n++);
        ClientId a = host("a" + room, roomNamed(room));
        ClientId b = login("b" + room);
        send(b, rt::JoinRoom{room});
        take(a);
        take(b);
        const double readFrom = now;
        // The core's clock jumps three seconds ahead while the arrival stamps start from readFrom.
        // With 0.1 between them the last is at 2.9 s, still in the past, and no second holds more
        // than the 20 allowed. With spacing 0 all 30 share one instant: 20 pass and 10 are
        // refused.
        now += 3;
        for (int i = 0; i < 30; ++i) {
            std::string bytes = rt::encode(rt::RaiseEvent{1, int32_t{i}, true});
            core->receivedBytes(a, bytes.data(), bytes.size(), readFrom + i * c.spacing);
        }
        EXPECT_EQ(only<rt::Event>(take(b)).size(), c.delivered) << c.what;
        EXPECT_EQ(only<rt::OperationFailed>(take(a)).size(), 30 - c.delivered) << c.what;
        // Going over the rate costs the events beyond it, each answered with a failure, but not
        // the connection.
        EXPECT_FALSE(sink.dropped.count(a)) << c.what;
    }
}

// ---- the chat service's doors ----

class ChatAdmissionTest : public ChatCoreTest {
protected:
    static chat::Limits bounds() {
        chat::Limits l;
        // Small enough for one test to walk through all of them: three per address, two sessions
        // per account, eight in all.
        l.maxClients = 8;
        l.maxSessionsPerUser = 2;
        l.maxClientsPerAddress = 3;
        return l;
    }
    ChatAdmissionTest() : ChatCoreTest(bounds()) {}
    int32_t refusal(chat::ClientId id) {
        auto bye = onlyChat<cw::Disconnect>(take(id));
        return bye.empty() ? 0 : bye.back().code;
    }
    chat::ClientId openFrom(const std::string& address) {
        chat::ClientId id = nextId++;
        core->connected(id, now, address);
        return id;
    }
};

TEST_F(ChatAdmissionTest, AddressesAccountsVersionsAndTheServiceEachHaveTheirBound) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(refusal(openFrom("10.0.0.1")), 0);
    EXPECT_EQ(refusal(openFrom("10.0.0.1")), cw::kLimitReached) << "a fourth from one address";
    online("carol");
    online("carol");
    chat::ClientId third = open();
    send(third, cw::Connect{kChatApp, "1.4", "eu", "carol", token("carol")});
    EXPECT_EQ(refusal(third), cw::kLimitReached) << "a third device of one account";
    chat::ClientId old = open();
    send(old, cw::Connect{kChatApp, "0.9", "eu", "dave", token("dave")});
    EXPECT_EQ(refusal(old), cw::kInvalidRequest) << "a version not served";
    // Three connections from the first address and carol's two are still held, so eight more
    // cannot all fit. The count stops at 8, and since each comes from a new address, the total is
    // the bound that stops them.
    for (int i = 0; i < 8; ++i) openFrom("10.3.0." + std::to_string(i));
    EXPECT_EQ(core->clientCount(), 8u);
    EXPECT_EQ(refusal(openFrom("10.4.0.1")), cw::kLimitReached) << "past the service's bound";
}

}  // namespace
}  // namespace ludo::testing

namespace ludo::testing {
namespace {

// ---- half-open peers ----

TEST(HalfOpenPeers, ConnectsThatNeverFinishTheHandshakeGiveTheirSlotsBackSoon) {
    // Two slots, both taken by connects with valid cookies from real sockets
    // that never answer the handshake; an honest client then still gets in,
    // well within its own give-up time.
    protocol::EnetServer server;
    protocol::EnetServer::Options o;
    o.maxPeers = 2;
    o.cookieKey = std::string(32, 'h');
    // Half a second for an unfinished handshake, far below the twelve seconds the honest client is
    // given, so the slots come free while it is still trying.
    o.halfOpenTimeoutSeconds = 0.5;
    std::string why;
    ASSERT_TRUE(server.open(o, &why)) << why;
    std::atomic<int> connected{0};
    std::atomic<bool> running{true};
    protocol::EnetServer::Handlers h;
    // Runs on the server's thread while the test reads the counter from its own, hence the atomic.
    h.connected = [&](uint64_t, double, const std::string&) { ++connected; };
    std::thread loop([&] { server.run(h, running); });

    std::vector<int> silent;
    for (int i = 0; i < 2; ++i) {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The cookie is asked for on the same socket that then sends the connect. A cookie holds
        // for one address and port, so one fetched through another socket would not admit this
        // one.
        auto cookie = protocol::askCookie(fd, htonl(INADDR_LOOPBACK), server.port(), 5);
        ASSERT_TRUE(cookie);
        std::string connect = bench::forgedConnect(static_cast<uint32_t>(1000 + i), *cookie);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(server.port());
        ::sendto(fd, connect.data(), connect.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // The sockets stay open and unread until the end, so the server's replies meet silence.
        silent.push_back(fd);
    }
    platform::net::EnetConnection honest;
    ASSERT_TRUE(honest.open("127.0.0.1", server.port(), &why)) << why;
    bool up = false, down = false;
    platform::net::EnetConnection::Handlers ch;
    ch.up = [&] { up = true; };
    ch.down = [&](const std::string&) { down = true; };
    // Ends at whichever comes first: the connection up, the connection down, or the deadline, so a
    // server that keeps its slots fails the test instead of hanging it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (!up && !down && std::chrono::steady_clock::now() < end) {
        honest.pump(ch);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(up);
    EXPECT_EQ(connected.load(), 1) << "only the honest client finished the handshake";
    honest.close();
    // Cleared before the join, since run() is given this flag to know when to stop. The join comes
    // before the handlers and counters it uses go out of scope.
    running = false;
    loop.join();
    for (int fd : silent) ::close(fd);
}

}  // namespace
}  // namespace ludo::testing
