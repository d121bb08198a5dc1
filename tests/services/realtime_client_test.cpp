#include <gtest/gtest.h>

#include "tests/services/realtime_fixture.hpp"
#include "tests/services/realtime_transports.hpp"

namespace ludo::testing {
namespace {

using platform::EventContent;
using platform::RealtimeClient;

class RealtimeClientTest : public ClientTest {
protected:
    // The client is given the address of heard, so a Player must stay where it was made; inLobby()
    // therefore returns it behind a unique_ptr.
    struct Player {
        std::unique_ptr<RealtimeClient> client;
        RealtimeRecorder heard;
    };
    // Connected and in the lobby, the way the game gets there.
    std::unique_ptr<Player> inLobby(const std::string& name, const std::string& version = "1.4") {
        auto p = std::make_unique<Player>();
        p->client = transport->realtime();
        p->client->addListener(&p->heard);
        EXPECT_TRUE(p->client->connect(transport->realtimeSettings(name, version)));
        // The lobby can be asked for only after the sign-in has been answered, which the recorder
        // notes as "master".
        EXPECT_TRUE(until([&] { return p->heard.heard("master"); }, *p->client)) << name;
        EXPECT_TRUE(p->client->joinLobby());
        EXPECT_TRUE(until([&] { return p->client->isInLobby(); }, *p->client)) << name;
        return p;
    }
};

TEST_P(RealtimeClientTest, TwoPlayersMeetInARoomAndTalkInOrder) {
    auto a = inLobby("alice");
    auto b = inLobby("bob");
    EXPECT_TRUE(b->client->roomList().empty());

    platform::RoomOptions options;
    options.maxMembers = 4;
    // Both properties belong to the room, but lobbyKeys names just "pc". The lobby entry must show
    // that one alone, while bob finds "secret" once he is inside.
    options.properties = {{"pc", int32_t{500}}, {"secret", std::string("not listed")}};
    options.lobbyKeys = {"pc"};
    ASSERT_TRUE(a->client->createRoom("00123456", options));
    // Nothing has been serviced since the first request, so its answer is still outstanding and
    // the client itself must turn this one down.
    EXPECT_FALSE(a->client->createRoom("again", options)) << "one room request at a time";
    // Both clients are serviced together because one action has two effects: alice enters her room
    // and bob's lobby list gains an entry.
    ASSERT_TRUE(until([&] { return a->client->inRoom() && b->client->roomList().size() == 1; }, *a->client,
                      *b->client));
    EXPECT_TRUE(a->heard.heard("created"));
    EXPECT_TRUE(a->heard.heard("leftLobby"));
    EXPECT_FALSE(a->client->isInLobby());
    EXPECT_TRUE(a->client->isMasterClient());
    const auto listed = b->client->roomList()[0];
    EXPECT_EQ(listed.name, "00123456");
    EXPECT_EQ(listed.lobbyProperties, (platform::Props{{"pc", int32_t{500}}}));

    ASSERT_TRUE(b->client->joinRoom(listed.name));
    ASSERT_TRUE(until([&] { return b->client->inRoom() && a->heard.heard("entered bob"); }, *a->client, *b->client));
    EXPECT_FALSE(b->heard.heard("created"));
    EXPECT_FALSE(b->client->isMasterClient());
    const auto& room = b->client->room();
    ASSERT_EQ(room.members.size(), 2u);
    EXPECT_EQ(room.members[0].name, "alice");
    EXPECT_EQ(room.members[1].name, "bob");
    EXPECT_EQ(room.properties.at("secret"), platform::PropValue(std::string("not listed")));
    // Numbers are compared with the member list and not with fixed values, so the test does not
    // depend on how the service hands them out.
    EXPECT_EQ(b->client->localNumber(), room.members[1].number);

    // A dice roll, a pawn move and a turn end, in the order raised.
    const std::vector<EventContent> sent = {std::string("6;0"), std::string("2;0;6"), int32_t{0}};
    // Matching codes and contents by index checks the order as well as the delivery, and the
    // contents mix strings with an integer so that the type must survive too.
    const uint8_t codes[] = {50, 51, 172};
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_TRUE(b->client->raiseEvent(codes[i], sent[i], true));
    ASSERT_TRUE(until([&] { return a->heard.events.size() == sent.size(); }, *a->client, *b->client));
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(a->heard.codes[i], codes[i]);
        EXPECT_EQ(a->heard.events[i].second, sent[i]);
        EXPECT_EQ(a->heard.events[i].first, b->client->localNumber()) << "stamped with the sender";
    }
    // bob was serviced throughout the wait above, so an echo delivered in that time would have
    // been recorded.
    EXPECT_TRUE(b->heard.events.empty()) << "no echo to the sender";

    // Any member may close and hide the room; everyone sees it.
    b->client->setRoomOpen(false);
    b->client->setRoomVisible(false);
    ASSERT_TRUE(until([&] { return !a->client->room().isOpen && !a->client->room().isVisible; }, *a->client,
                      *b->client));

    // The creator leaves: the other member hears it and becomes master.
    ASSERT_TRUE(a->client->leaveRoom());
    // Two separate effects are awaited: bob's promotion and alice's own confirmation that she has
    // left.
    ASSERT_TRUE(until([&] { return b->heard.heard("master bob") && a->heard.heard("leftRoom"); }, *a->client,
                      *b->client));
    EXPECT_TRUE(b->heard.heard("left alice"));
    EXPECT_TRUE(b->client->isMasterClient());
    EXPECT_FALSE(a->client->inRoom());
    // Back on the master server, from where the game joins the lobby again.
    EXPECT_EQ(std::count(a->heard.calls.begin(), a->heard.calls.end(), "master"), 2);
}

// One message to the room is handed to every other member; clients that connect and go in
// between (the service's table of connections grows and shrinks) must not cost a member a
// message or mix one member's copy with another's.
TEST_P(RealtimeClientTest, ARoomEventReachesEveryOtherMemberWholeWhileClientsComeAndGo) {
    std::vector<std::unique_ptr<Player>> room;
    room.push_back(inLobby("alice"));
    platform::RoomOptions options;
    options.maxMembers = 4;
    ASSERT_TRUE(room[0]->client->createRoom("00777777", options));
    ASSERT_TRUE(until([&] { return room[0]->client->inRoom(); }, *room[0]->client));

    std::vector<std::unique_ptr<Player>> passing;
    auto serviceAll = [&] {
        for (auto& p : room) serviceOnce(*p->client);
        for (auto& p : passing) serviceOnce(*p->client);
    };
    auto waitFor = [&](const std::function<bool()>& done) {
        for (int round = 0; round < 5000; ++round) {
            serviceAll();
            if (done()) return true;
            transport->pass(0.001);
        }
        return false;
    };
    auto connectPassing = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            auto p = std::make_unique<Player>();
            p->client = transport->realtime();
            p->client->addListener(&p->heard);
            EXPECT_TRUE(p->client->connect(transport->realtimeSettings("passer" + std::to_string(i))));
            passing.push_back(std::move(p));
        }
        return waitFor([&] {
            return std::all_of(passing.begin(), passing.end(), [](auto& p) { return p->heard.heard("master"); });
        });
    };
    for (const char* name : {"bob", "carol", "dave"}) {
        ASSERT_TRUE(connectPassing(int(passing.size()), 12));
        room.push_back(inLobby(name));
        ASSERT_TRUE(room.back()->client->joinRoom("00777777"));
        ASSERT_TRUE(waitFor([&] { return room.back()->client->inRoom(); })) << name;
        // Every other passer goes again before the next member comes: half say goodbye, half
        // are simply gone.
        std::vector<std::unique_ptr<Player>> staying;
        for (size_t i = 0; i < passing.size(); ++i) {
            if (i % 2) {
                staying.push_back(std::move(passing[i]));
            } else if (i % 4 == 0) {
                passing[i]->client->disconnect();
                serviceOnce(*passing[i]->client);
            }
        }
        passing = std::move(staying);
    }

    struct Case {
        uint8_t code;
        EventContent content;
    };
    const std::vector<Case> sent = {
        {50, std::string("6;0")},
        {51, std::string(300, 'x') + ";a longer payload than fits in a short string"},
        {172, int32_t{3}},
        {200, std::string("41;2;00ff00ff00ff00ff")},
    };
    for (const Case& c : sent) ASSERT_TRUE(room[0]->client->raiseEvent(c.code, c.content, true));
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(room.begin() + 1, room.end(), [&](auto& p) { return p->heard.events.size() == sent.size(); });
    }));
    for (size_t m = 1; m < room.size(); ++m)
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(room[m]->heard.codes[i], sent[i].code) << "member " << m << ", event " << i;
            EXPECT_EQ(room[m]->heard.events[i].second, sent[i].content) << "member " << m << ", event " << i;
            EXPECT_EQ(room[m]->heard.events[i].first, room[0]->client->localNumber());
        }
    EXPECT_TRUE(room[0]->heard.events.empty()) << "no echo to the sender";

    // A member who has left hears nothing more; the others still hear everything.
    ASSERT_TRUE(room[1]->client->leaveRoom());
    ASSERT_TRUE(waitFor([&] { return room[0]->heard.heard("left bob"); }));
    ASSERT_TRUE(room[0]->client->raiseEvent(52, std::string("after bob"), true));
    ASSERT_TRUE(waitFor([&] { return room[2]->heard.events.size() > sent.size() && room[3]->heard.events.size() > sent.size(); }));
    EXPECT_EQ(room[2]->heard.events.back().second, EventContent(std::string("after bob")));
    EXPECT_EQ(room[3]->heard.events.back().second, EventContent(std::string("after bob")));
    EXPECT_EQ(room[1]->heard.events.size(), sent.size());
}

// Every hop keeps its storage from one message to the next (the sender's queue, the service's
// read and relay, the hub's packets, the receiver's read): each event, sent alone after one of
// another length or form, must arrive as itself and nothing of the one before.
TEST_P(RealtimeClientTest, EachEventArrivesAsItselfAfterOneOfAnotherLengthOrForm) {
    auto a = inLobby("alice");
    auto b = inLobby("bob");
    platform::RoomOptions options;
    options.maxMembers = 2;
    ASSERT_TRUE(a->client->createRoom("00555555", options));
    ASSERT_TRUE(until([&] { return a->client->inRoom(); }, *a->client));
    ASSERT_TRUE(b->client->joinRoom("00555555"));
    ASSERT_TRUE(until([&] { return b->client->inRoom() && a->heard.heard("entered bob"); }, *a->client, *b->client));

    const std::vector<EventContent> sent = {
        std::string(600, 'L') + ";end",
        std::string("6;0"),
        int32_t{-7},
        std::string(),
        std::monostate{},
        std::string("41;2;00ff00ff00ff00ff"),
        std::string(40, 'm'),
        std::string("x"),
    };
    for (size_t i = 0; i < sent.size(); ++i) {
        ASSERT_TRUE(b->client->raiseEvent(uint8_t(60 + i), sent[i], true));
        ASSERT_TRUE(until([&] { return a->heard.events.size() == i + 1; }, *a->client, *b->client)) << i;
        EXPECT_EQ(a->heard.codes[i], 60 + i);
        EXPECT_EQ(a->heard.events[i].second, sent[i]) << "event " << i;
    }
}

// A listener may go, or make another go or come, while an event is being told (a scene load
// destroys the scene's listeners from within one): one gone is told nothing more, even of the
// event being told; one come hears from the next event on.
TEST_P(RealtimeClientTest, ListenersThatGoOrComeDuringAnEventHearOnlyWhileListening) {
    auto a = inLobby("alice");
    auto b = inLobby("bob");
    ASSERT_TRUE(a->client->createRoom("00444444", {}));
    ASSERT_TRUE(until([&] { return a->client->inRoom(); }, *a->client));
    ASSERT_TRUE(b->client->joinRoom("00444444"));
    ASSERT_TRUE(until([&] { return b->client->inRoom() && a->heard.heard("entered bob"); }, *a->client, *b->client));

    struct Hook : platform::RealtimeListener {
        std::vector<uint8_t> codes;
        std::function<void()> onHeard;
        void onEvent(uint8_t code, const EventContent&, int) override {
            codes.push_back(code);
            if (onHeard) std::exchange(onHeard, nullptr)();
        }
    };
    Hook first, second, third, late;
    RealtimeClient& rt = *a->client;
    for (Hook* h : {&first, &second, &third}) rt.addListener(h);
    // The first, on hearing, sends the second away and itself too.
    first.onHeard = [&] {
        rt.removeListener(&second);
        rt.removeListener(&first);
    };
    // The third, on the next event, brings a new one.
    auto send = [&](uint8_t code, size_t thirdHeard) {
        ASSERT_TRUE(b->client->raiseEvent(code, int32_t{code}, true));
        ASSERT_TRUE(until([&] { return third.codes.size() == thirdHeard; }, *a->client, *b->client)) << int(code);
    };
    send(70, 1);
    third.onHeard = [&] { rt.addListener(&late); };
    send(71, 2);
    send(72, 3);
    EXPECT_EQ(first.codes, (std::vector<uint8_t>{70}));
    EXPECT_TRUE(second.codes.empty()) << "sent away before its turn to hear";
    EXPECT_EQ(third.codes, (std::vector<uint8_t>{70, 71, 72}));
    EXPECT_EQ(late.codes, (std::vector<uint8_t>{72})) << "came during the event before";
    rt.removeListener(&third);
    rt.removeListener(&late);
}

TEST_P(RealtimeClientTest, RefusalsComeBackAsFailureCalls) {
    auto a = inLobby("alice");
    platform::RoomOptions options;
    // Two seats with alice in one leave exactly one for bob's successful join at the end.
    options.maxMembers = 2;
    options.lobbyKeys = {"m"};
    options.properties = {{"m", std::string("ClassicTwoPlayer500")}};
    ASSERT_TRUE(a->client->createRoom("taken", options));
    ASSERT_TRUE(until([&] { return a->client->inRoom(); }, *a->client));

    auto b = inLobby("bob");
    struct Case {
        const char* what;
        std::function<bool()> ask;
        std::string answer;
    };
    const Case cases[] = {
        {"a name in use", [&] { return b->client->createRoom("taken", options); }, "createFailed"},
        {"an absent room", [&] { return b->client->joinRoom("absent"); }, "joinFailed"},
        {"no room matches", [&] { return b->client->joinRandomRoom({{"m", std::string("QuickFourPlayer500")}}, 0); },
         "randomFailed"},
    };
    // Waiting for each answer also ends that request; without it the next case would be turned
    // down as a second request at the same time.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.ask()) << c.what;
        ASSERT_TRUE(until([&] { return b->heard.heard(c.answer); }, *b->client)) << c.what;
        EXPECT_FALSE(b->client->inRoom()) << c.what;
    }
    // After the refusals the same client can still enter.
    ASSERT_TRUE(b->client->joinRandomRoom({{"m", std::string("ClassicTwoPlayer500")}}, 0));
    ASSERT_TRUE(until([&] { return b->client->inRoom(); }, *b->client, *a->client));
    EXPECT_EQ(b->client->room().name, "taken");
}

TEST_P(RealtimeClientTest, ARefusedTokenDisconnectsAndGameVersionsStayApart) {
    // Declared before the client, so the client is destroyed first and its listener outlives it.
    auto mallory = std::make_unique<RealtimeRecorder>();
    auto client = transport->realtime();
    client->addListener(mallory.get());
    auto settings = transport->realtimeSettings("alice");
    settings.username = "mallory";  // alice's token, someone else's name
    ASSERT_TRUE(client->connect(settings));
    ASSERT_TRUE(until([&] { return mallory->heard("disconnected"); }, *client));
    EXPECT_FALSE(mallory->heard("master"));
    EXPECT_FALSE(client->isConnected());

    // Both players use the same app and differ in version alone. The newer one must neither see
    // room "R" in its list nor enter it by its exact name.
    auto old = inLobby("old", "1.3");
    platform::RoomOptions options;
    ASSERT_TRUE(old->client->createRoom("R", options));
    auto fresh = inLobby("new", "1.4");
    // The room has to exist before the empty list proves anything, so the test first waits until
    // its creator is inside.
    ASSERT_TRUE(until([&] { return old->client->inRoom(); }, *old->client, *fresh->client));
    EXPECT_TRUE(fresh->client->roomList().empty());
    ASSERT_TRUE(fresh->client->joinRoom("R"));
    ASSERT_TRUE(until([&] { return fresh->heard.heard("joinFailed"); }, *fresh->client));
}

TEST_P(RealtimeClientTest, PausedPastTheKeepAliveTheClientDisconnectsAndTheRoomHears) {
    auto a = inLobby("alice");
    auto b = inLobby("bob");
    ASSERT_TRUE(a->client->createRoom("R", {}));
    ASSERT_TRUE(until([&] { return a->client->inRoom(); }, *a->client));
    ASSERT_TRUE(b->client->joinRoom("R"));
    ASSERT_TRUE(until([&] { return b->client->inRoom() && a->heard.heard("entered bob"); }, *a->client, *b->client));

    // Paused with the short keep-alive and not serviced at all meanwhile, as on
    // a phone whose app went to the background.
    b->client->setBackgroundKeepAlive(0.2f);
    b->client->onApplicationPause(true);
    // Three times the keep-alive of 0.2, so the connection has run out by the time it ends.
    transport->idle(0.6);
    // bob is left out of this wait: the room must learn of his absence without any call from his
    // side.
    ASSERT_TRUE(until([&] { return a->heard.heard("left bob"); }, *a->client));
    EXPECT_FALSE(b->heard.heard("disconnected")) << "only service() tells the game";
    b->client->onApplicationPause(false);
    EXPECT_FALSE(b->heard.heard("disconnected")) << "not even on resume";
    // One round is enough, as the loss happened during the pause and just has to be reported.
    serviceOnce(*b->client);
    EXPECT_TRUE(b->heard.heard("disconnected"));
    EXPECT_FALSE(b->client->isConnected());
}

TEST_P(RealtimeClientTest, PausedWithinTheKeepAliveNothingIsLost) {
    auto a = inLobby("alice");
    auto b = inLobby("bob");
    ASSERT_TRUE(a->client->createRoom("R", {}));
    ASSERT_TRUE(until([&] { return a->client->inRoom(); }, *a->client));
    ASSERT_TRUE(b->client->joinRoom("R"));
    ASSERT_TRUE(until([&] { return b->client->inRoom() && a->heard.heard("entered bob"); }, *a->client, *b->client));

    // What was raised just before the pause goes out with it, unserviced.
    b->client->setBackgroundKeepAlive(300);
    ASSERT_TRUE(b->client->raiseEvent(50, std::string("4;1"), true));
    b->client->onApplicationPause(true);
    // bob is not serviced here, so the event can arrive only if onApplicationPause(true) itself
    // sent it.
    ASSERT_TRUE(until([&] { return a->heard.events.size() == 1; }, *a->client));
    // Codes 60 to 64 go out while bob is paused. They have to be held for him and handed over in
    // this order after he resumes.
    for (int i = 0; i < 5; ++i) a->client->raiseEvent(static_cast<uint8_t>(60 + i), int32_t{i}, true);
    a->client->sendOutgoingCommands();
    transport->idle(0.3);
    EXPECT_TRUE(b->heard.events.empty()) << "nothing reaches the game while it does not service";
    b->client->onApplicationPause(false);
    ASSERT_TRUE(until([&] { return b->heard.events.size() == 5; }, *b->client, *a->client));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b->heard.codes[i], 60 + i);
    EXPECT_FALSE(b->heard.heard("disconnected"));
    EXPECT_FALSE(a->heard.heard("left bob"));
}

TEST_P(RealtimeClientTest, SendOutgoingCommandsSendsWithoutDispatching) {
    auto a = inLobby("alice");
    auto b = inLobby("bob");
    ASSERT_TRUE(a->client->createRoom("R", {}));
    ASSERT_TRUE(until([&] { return a->client->inRoom(); }, *a->client));
    ASSERT_TRUE(b->client->joinRoom("R"));
    ASSERT_TRUE(until([&] { return b->client->inRoom() && a->heard.heard("entered bob"); }, *a->client, *b->client));
    // The number of calls so far is the baseline: sending must leave it unchanged, even if
    // something is waiting to be dispatched.
    const size_t before = b->heard.calls.size();
    ASSERT_TRUE(b->client->raiseEvent(171, std::monostate{}, true));
    g_inService = false;
    b->client->sendOutgoingCommands();  // a listener call here would fail the recorder
    EXPECT_EQ(b->heard.calls.size(), before);
    // Again without servicing bob, so the event's arrival is owed to sendOutgoingCommands() alone.
    ASSERT_TRUE(until([&] { return a->heard.events.size() == 1; }, *a->client));
    EXPECT_EQ(a->heard.codes[0], 171);
}

// The largest request the service takes goes through either transport whole:
// ENet's own packet bound is the same number. One byte more and the
// in-process service drops the client with its reason; over UDP ENet discards
// such a packet unread, so the sender only times out, which no test waits for.
TEST_P(RealtimeClientTest, ARoomRequestOfTheMostBytesGoesThroughAndOneByteMoreDoesNot) {
    // Taken from the default limits, so the test follows the bound if that default changes.
    const size_t most = realtime::Limits{}.maxMessageBytes;
    // Carries over the name, member limit and properties of a message built to an exact size. Any
    // other option keeps its default, so the size holds only while the built message has those
    // defaults too.
    auto request = [](RealtimeClient& client, const rt::CreateRoom& m) {
        platform::RoomOptions options;
        options.maxMembers = m.maxMembers;
        options.properties = m.properties;
        return client.createRoom(m.name, options);
    };
    auto a = inLobby("alice");
    const rt::CreateRoom fits = createOfSize("fits", most);
    ASSERT_TRUE(request(*a->client, fits));
    ASSERT_TRUE(until([&] { return a->client->inRoom(); }, *a->client));
    // Equal properties show that the request arrived complete and was not cut short at the bound.
    EXPECT_EQ(a->client->room().properties, fits.properties);
    EXPECT_TRUE(a->client->isConnected());
    // A transport on the real clock stops here, since the refusal below would show up there only
    // as a timeout.
    if (transport->realClock()) return;

    auto b = inLobby("bob");
    ASSERT_TRUE(request(*b->client, createOfSize("over", most + 1)));
    ASSERT_TRUE(until([&] { return b->heard.heard("disconnected"); }, *b->client));
    EXPECT_FALSE(b->heard.heard("created"));
    EXPECT_FALSE(b->client->isConnected());
}

// The service's answers are bounded by the service, not by what a client may
// send: a lobby list larger than any request arrives whole.
TEST_P(RealtimeClientTest, ALobbyListLargerThanAnyRequestArrivesWhole) {
    const size_t requestBound = realtime::Limits{}.maxMessageBytes;
    // Keeps each host connected while the watcher looks; a host destroyed early would take its
    // room off the list.
    std::vector<std::unique_ptr<Player>> hosts;
    size_t listed = 0;
    // Counts banner bytes alone, so the real list is larger still. With a bound of 10000, for
    // instance, the loop would stop after three rooms at 12000.
    for (int i = 0; listed <= requestBound; ++i) {
        hosts.push_back(inLobby("host" + std::to_string(i)));
        platform::RoomOptions options;
        options.properties = {{"banner", std::string(4000, static_cast<char>('a' + i))}};
        options.lobbyKeys = {"banner"};
        ASSERT_TRUE(hosts.back()->client->createRoom("room" + std::to_string(i), options));
        ASSERT_TRUE(until([&] { return hosts.back()->client->inRoom(); }, *hosts.back()->client));
        listed += 4000;
    }
    auto watcher = inLobby("watcher");
    ASSERT_TRUE(until([&] { return watcher->client->roomList().size() == hosts.size(); }, *watcher->client));
    for (const auto& room : watcher->client->roomList())
        EXPECT_EQ(std::get<std::string>(room.lobbyProperties.at("banner")).size(), 4000u) << room.name;
}

// Each name reaches the fixture as the test parameter and selects the transport, so every TEST_P
// above runs twice.
INSTANTIATE_TEST_SUITE_P(BothTransports, RealtimeClientTest, ::testing::Values("local", "udp"));

}  // namespace
}  // namespace ludo::testing

namespace ludo::testing {
namespace {

// Past one ENet host's peers the port is shared by several sockets; members
// spread over them must still meet in one room and hear each other.
TEST(RealtimeSharedPort, MembersOnDifferentSocketsShareARoom) {
    auto signer = std::make_shared<protocol::TokenSigner>(std::string(32, 's'));
    realtime::UdpServerOptions o;
    o.appId = "rt-app";
    o.signer = signer;
    // One ENet host can hold at most 4095 peers, so this figure makes the server open more than
    // one socket although just twelve clients connect.
    o.maxPeers = 5000;
    realtime::UdpServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;

    constexpr int kMembers = 12;
    std::vector<std::unique_ptr<platform::net::NetRealtimeClient>> clients;
    std::vector<std::unique_ptr<RealtimeRecorder>> heard;
    auto serviceAll = [&] {
        for (auto& c : clients) serviceOnce(*c);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto until = [&](const std::function<bool()>& done) {
        // At most 5000 rounds with a pause of a millisecond each, so a condition that is not met
        // fails the test after some seconds instead of hanging it.
        for (int i = 0; i < 5000 && !done(); ++i) serviceAll();
        return done();
    };
    for (int i = 0; i < kMembers; ++i) {
        clients.push_back(std::make_unique<platform::net::NetRealtimeClient>("127.0.0.1", server.port()));
        heard.push_back(std::make_unique<RealtimeRecorder>());
        clients.back()->addListener(heard.back().get());
        platform::RealtimeSettings s;
        s.appId = "rt-app";
        s.username = "p" + std::to_string(i);
        // The token is issued for this very name, because a token that belongs to another user is
        // refused.
        s.token = signer->issue(s.username, s.appId, 600, protocol::unixNow());
        clients.back()->connect(s);
    }
    ASSERT_TRUE(until([&] {
        return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->isConnected(); });
    }));
    platform::RoomOptions options;
    options.maxMembers = kMembers;
    clients[0]->createRoom("shared", options);
    // The room must exist before the others ask for it by name, or their joins could arrive first
    // and fail.
    ASSERT_TRUE(until([&] { return clients[0]->inRoom(); }));
    for (int i = 1; i < kMembers; ++i) clients[i]->joinRoom("shared");
    // Each member raises only once it has heard itself join: before that it is in no room.
    ASSERT_TRUE(until([&] {
        // The creator's count alone is not enough: it may list a member whose own join answer is
        // still on its way.
        return clients[0]->room().members.size() == kMembers &&
               std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->inRoom(); });
    }));
    for (int i = 1; i < kMembers; ++i) ASSERT_TRUE(clients[i]->raiseEvent(50, int32_t{i}, true)) << i;
    // Client 0 does not raise, so eleven events are expected.
    ASSERT_TRUE(until([&] { return heard[0]->events.size() == kMembers - 1; }));
    std::set<int> senders;
    for (const auto& [sender, content] : heard[0]->events) senders.insert(sender);
    // Eleven distinct senders rule out a repeated event making up for a member that was not heard.
    EXPECT_EQ(senders.size(), static_cast<size_t>(kMembers - 1));
}

}  // namespace
}  // namespace ludo::testing
