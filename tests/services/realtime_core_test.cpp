#include <gtest/gtest.h>

#include "services/protocol/realtime_wire.hpp"
#include "tests/services/realtime_fixture.hpp"

namespace ludo::testing {
namespace {

// ---- authentication ----

struct AuthCase {
    const char* what;
    // The application and user appear twice, once as the client claims them in its request and
    // once as signed into the token, so a row can make the two disagree.
    std::string messageApp;
    std::string username;
    std::string tokenUser;
    std::string tokenApp;
    // A negative value makes a token whose life is already over at kTestUnixNow, the moment it is
    // issued.
    int64_t ttl;
    std::string secret;
    bool accepted;
};

// The first row is the accepted baseline. The next five each change a single field from it, so a
// refusal can be pinned on that field. The last row empties both names, which still agree with
// each other, leaving only the missing name as a ground for refusal.
TEST_F(RealtimeCoreTest, AuthenticationAcceptsOnlyTokensProvingTheName) {
    const std::string app = kApp;
    const AuthCase cases[] = {
        {"valid token for the name", app, "alice", "alice", app, 60, kTestSecret, true},
        {"token for another user", app, "alice", "mallory", app, 60, kTestSecret, false},
        {"token for another application", app, "alice", "alice", "other-app", 60, kTestSecret, false},
        {"client names another application", "other-app", "alice", "alice", app, 60, kTestSecret, false},
        {"expired token", app, "alice", "alice", app, -1, kTestSecret, false},
        {"token signed with another secret", app, "alice", "alice", app, 60, std::string(32, 'x'), false},
        {"empty user name", app, "", "", app, 60, kTestSecret, false},
    };
    for (const auto& c : cases) {
        // The signer takes its secret from the row, so the wrong-secret case yields a properly
        // formed token that fails on its signature alone.
        protocol::TokenSigner issuer(c.secret);
        ClientId id = open();
        send(id, rt::Authenticate{c.messageApp, "1.4", "eu", c.username,
                                  issuer.issue(c.tokenUser, c.tokenApp, c.ttl, kTestUnixNow)});
        auto got = take(id);
        // The size check must be an ASSERT because got[0] is read next. A failed ASSERT returns
        // from the whole test body, so later rows do not run; the what text tells which row
        // stopped it.
        ASSERT_EQ(got.size(), 1u) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(std::holds_alternative<rt::ConnectedToMaster>(got[0])) << c.what;
            EXPECT_FALSE(sink.dropped.count(id)) << c.what;
        } else {
            auto* d = std::get_if<rt::Disconnect>(&got[0]);
            // get_if gives null when the reply is some other message, so this has to stop the test
            // before d is dereferenced.
            ASSERT_NE(d, nullptr) << c.what;
            EXPECT_EQ(d->code, rt::kInvalidAuthentication) << c.what;
            EXPECT_TRUE(sink.dropped.count(id)) << c.what;
        }
    }
}

TEST_F(RealtimeCoreTest, GarbageTokensAndEarlyRequestsAreRefused) {
    // The last entry is a genuine token with one character appended, which shows that trailing
    // bytes are not ignored. The 5000-character one tries sheer length.
    for (const std::string& bad : std::vector<std::string>{"", "no-dot", "a.b", std::string(5000, 'z'), token("alice") + "x"}) {
        ClientId id = open();
        send(id, rt::Authenticate{kApp, "1.4", "eu", "alice", bad});
        // Only the first 20 characters are printed, to keep the long token out of a failure
        // report.
        EXPECT_TRUE(sink.dropped.count(id)) << bad.substr(0, 20);
    }
    ClientId early = open();
    // A request sent before Authenticate costs the client its connection: the answer is a
    // Disconnect, not the OperationFailed that an authenticated client gets for a refused
    // operation.
    send(early, rt::JoinLobby{});
    auto got = only<rt::Disconnect>(take(early));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, rt::kNotAuthenticated);
    EXPECT_TRUE(sink.dropped.count(early));
}

TEST_F(RealtimeCoreTest, MemberNameIsTheProvenIdentity) {
    ClientId a = host("alice", roomNamed("R"));
    ClientId b = login("bob");
    send(b, rt::JoinRoom{"R"});
    // The joiner gets the full member list, itself included, in join order.
    auto joined = joinedRoom(b);
    ASSERT_EQ(joined.members.size(), 2u);
    EXPECT_EQ(joined.members[0].name, "alice");
    EXPECT_EQ(joined.members[1].name, "bob");
    auto entered = only<rt::MemberEntered>(take(a));
    // Exactly one notice reaches alice, for bob; she is not sent one for her own entry.
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].member.name, "bob");
    EXPECT_EQ(entered[0].member.number, 2);
}

// ---- versions and the lobby ----

TEST_F(RealtimeCoreTest, GameVersionsNeverMeet) {
    // The room is open, has free seats and shows m to the lobby, so nothing but the version can
    // keep the client below from finding it by name, by filter or in the list.
    host("old", roomNamed("R", 4, {{"m", std::string("k")}}, {"m"}), "1.3");
    ClientId b = login("new", "1.4");
    send(b, rt::JoinRoom{"R"});
    EXPECT_EQ(failure(b)->code, rt::kRoomNotFound);
    send(b, rt::JoinRandom{{{"m", std::string("k")}}, 0});
    EXPECT_EQ(failure(b)->code, rt::kNoMatchFound);
    send(b, rt::JoinLobby{});
    auto lists = only<rt::RoomList>(take(b));
    // A list arrives even when there is nothing to show, so a client can tell an empty lobby from
    // a missing answer.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].rooms.empty());
    // The same name is free in another version.
    send(b, roomNamed("R"));
    EXPECT_EQ(only<rt::JoinedRoom>(take(b)).size(), 1u);
}

TEST_F(RealtimeCoreTest, LobbyListShowsListedRoomsWithLobbyPropertiesOnly) {
    ClientId watcher = login("watcher");
    send(watcher, rt::JoinLobby{});
    auto first = take(watcher);
    // Entering the lobby answers with two messages in a fixed order: the confirmation, then a full
    // list. Later lists carry only changes.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<rt::JoinedLobby>(first[0]));
    EXPECT_TRUE(std::get<rt::RoomList>(first[1]).full);

    // The room has two properties but names only m as a lobby key, so bt must not appear in the
    // entry checked below.
    ClientId a = host("alice", roomNamed("R", 2, {{"m", std::string("Classic2")}, {"bt", std::string("1,2;3")}}, {"m"}));
    // Room changes are not pushed to the lobby at once; they go out on a lobby tick, so the
    // watcher has to be read through this helper.
    auto update = only<rt::RoomList>(takeAfterLobbyTick(watcher));
    ASSERT_EQ(update.size(), 1u);
    ASSERT_EQ(update[0].rooms.size(), 1u);
    const auto& e = update[0].rooms[0];
    EXPECT_EQ(e.name, "R");
    EXPECT_EQ(e.memberCount, 1);
    EXPECT_EQ(e.maxMembers, 2);
    EXPECT_EQ(e.lobbyProperties, (rt::Props{{"m", std::string("Classic2")}}));
    EXPECT_FALSE(e.removed);

    // Full, closed or hidden rooms leave the list; reopening brings them back.
    ClientId b = login("bob");
    // Alice holds one of the two seats, so bob's entry fills the room and the watcher is told to
    // remove it.
    send(b, rt::JoinRoom{"R"});
    auto full = only<rt::RoomList>(takeAfterLobbyTick(watcher));
    ASSERT_EQ(full.size(), 1u);
    EXPECT_TRUE(full[0].rooms[0].removed);
    // Back to one of two seats taken, and the room is listed again without anyone reopening it.
    send(b, rt::LeaveRoom{});
    auto back = only<rt::RoomList>(takeAfterLobbyTick(watcher));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0].rooms[0].removed);
    send(a, rt::SetVisible{false});
    // The at calls throw if the list or entry is missing, which GoogleTest reports as a failure;
    // plain indexing would read out of bounds.
    EXPECT_TRUE(only<rt::RoomList>(takeAfterLobbyTick(watcher)).at(0).rooms.at(0).removed);

    // A newcomer's full list has nothing hidden in it.
    ClientId late = login("late");
    send(late, rt::JoinLobby{});
    EXPECT_TRUE(only<rt::RoomList>(take(late)).at(0).rooms.empty());
}

TEST_F(RealtimeCoreTest, EnteringARoomLeavesTheLobbyAndLeavingReturnsToMaster) {
    ClientId a = login("alice");
    send(a, rt::JoinLobby{});
    // Clears the lobby replies so that got[0] below is the first answer to the room creation.
    take(a);
    send(a, roomNamed("R"));
    auto got = take(a);
    // Only the first two messages are pinned, as more may follow. LeftLobby has to precede
    // JoinedRoom, so the client is never told it is in both places.
    ASSERT_GE(got.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<rt::LeftLobby>(got[0]));
    auto joined = std::get<rt::JoinedRoom>(got[1]);
    EXPECT_TRUE(joined.created);
    EXPECT_EQ(joined.masterNumber, 1);
    EXPECT_EQ(joined.localNumber, 1);
    send(a, rt::LeaveRoom{});
    got = take(a);
    // Exactly two messages: the client is back on the master server, still authenticated, but is
    // not put back into the lobby it was in before.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<rt::LeftRoom>(got[0]));
    EXPECT_TRUE(std::holds_alternative<rt::ConnectedToMaster>(got[1]));
}

// ---- matchmaking ----

TEST_F(RealtimeCoreTest, JoinRandomMatchesExactlyOnLobbyProperties) {
    // Most rows use this set but name only m as a lobby key, so fp is a real room property that a
    // filter cannot match.
    const rt::Props classic{{"m", std::string("ClassicTwoPlayer500")}, {"fp", int32_t{1}}};
    struct Room {
        std::string name;
        int maxMembers;
        rt::Props props;
        std::vector<std::string> lobbyKeys;
        // Defaults let the rows that are not about closed or hidden rooms leave both flags out.
        bool open = true, visible = true;
    };
    struct Case {
        const char* what;
        std::vector<Room> rooms;
        rt::Props filter;
        // The size the seeker asks for: 0 accepts rooms of any size, while another value must
        // equal the room's own maximum. Asking for 2 therefore passes over a room for 4, although
        // it has a seat.
        int maxMembers;
        std::string expected;  // empty: no match
    };
    const Case cases[] = {
        {"exact string match", {{"A", 2, classic, {"m"}}}, {{"m", std::string("ClassicTwoPlayer500")}}, 0, "A"},
        {"other value", {{"A", 2, classic, {"m"}}}, {{"m", std::string("ClassicTwoPlayer1000")}}, 0, ""},
        {"case differs", {{"A", 2, classic, {"m"}}}, {{"m", std::string("classictwoplayer500")}}, 0, ""},
        {"int against string", {{"A", 2, {{"pc", int32_t{500}}}, {"pc"}}}, {{"pc", std::string("500")}}, 0, ""},
        {"int match", {{"A", 2, {{"pc", int32_t{500}}}, {"pc"}}}, {{"pc", int32_t{500}}}, 0, "A"},
        {"key not shown in the lobby", {{"A", 2, classic, {"m"}}}, {{"fp", int32_t{1}}}, 0, ""},
        {"key absent", {{"A", 2, classic, {"m", "x"}}}, {{"x", int32_t{1}}}, 0, ""},
        {"empty filter takes any", {{"A", 2, classic, {"m"}}}, {}, 0, "A"},
        {"size must match when given", {{"A", 4, classic, {"m"}}}, {{"m", std::string("ClassicTwoPlayer500")}}, 2, ""},
        {"size given and equal", {{"A", 4, classic, {"m"}}}, {}, 4, "A"},
        {"closed rooms skipped", {{"A", 2, classic, {"m"}, false, true}}, {}, 0, ""},
        {"hidden rooms skipped", {{"A", 2, classic, {"m"}, true, false}}, {}, 0, ""},
        {"oldest match first", {{"Z", 4, classic, {"m"}}, {"B", 4, classic, {"m"}}}, {}, 0, "Z"},
        {"skips a mismatch for a match",
         {{"A", 4, {{"m", std::string("x")}}, {"m"}}, {"B", 4, {{"m", std::string("y")}}, {"m"}}},
         {{"m", std::string("y")}}, 0, "B"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Rooms of different versions cannot see each other, so the room A left by an earlier row
        // cannot satisfy a later one.
        const std::string version = "v" + std::to_string(n++);  // each case in a world of its own
        // Rooms are created in the order of the row, and that order is what is tested: with Z made
        // before B, a match on Z shows that age decides and not the name.
        for (const auto& r : c.rooms) {
            rt::CreateRoom create = roomNamed(r.name, r.maxMembers, r.props, r.lobbyKeys);
            create.isOpen = r.open;
            create.isVisible = r.visible;
            host("host-" + r.name + "-" + version, create, version);  // an account holds few rooms
        }
        ClientId seeker = login("seeker-" + version, version);
        send(seeker, rt::JoinRandom{c.filter, c.maxMembers});
        auto got = take(seeker);
        if (c.expected.empty()) {
            auto f = only<rt::OperationFailed>(got);
            ASSERT_EQ(f.size(), 1u) << c.what;
            EXPECT_EQ(f[0].operation, rt::Operation::kJoinRandom) << c.what;
            EXPECT_EQ(f[0].code, rt::kNoMatchFound) << c.what;
        } else {
            auto j = only<rt::JoinedRoom>(got);
            ASSERT_EQ(j.size(), 1u) << c.what;
            EXPECT_EQ(j[0].name, c.expected) << c.what;
            // A random join must end in an existing room and not quietly make a new one.
            EXPECT_FALSE(j[0].created) << c.what;
        }
    }
}

TEST_F(RealtimeCoreTest, FullRoomsAreNotJoinedAtRandom) {
    ClientId a = host("a", roomNamed("A", 2, {{"m", std::string("k")}}, {"m"}));
    ClientId b = login("b");
    // This join takes the second and last seat, so the same filter sent by c finds nothing
    // although the room's properties still match.
    send(b, rt::JoinRandom{{{"m", std::string("k")}}, 0});
    EXPECT_EQ(joinedRoom(b).name, "A");
    ClientId c = login("c");
    send(c, rt::JoinRandom{{{"m", std::string("k")}}, 0});
    EXPECT_EQ(failure(c)->code, rt::kNoMatchFound);
    (void)a;
}

TEST_F(RealtimeCoreTest, CreateRefusesTakenNamesAndBadSizes) {
    host("a", roomNamed("00123456"));
    ClientId b = login("b");
    struct Case {
        const char* what;
        rt::CreateRoom room;
        int32_t code;
    };
    // All three rows are sent by the same client, which works because a refused creation leaves it
    // connected and in no room.
    const Case cases[] = {
        {"name taken", roomNamed("00123456"), rt::kNameTaken},
        {"negative size", roomNamed("X", -1), rt::kInvalidRequest},
        {"size above the bound", roomNamed("X", 17), rt::kInvalidRequest},
    };
    for (const auto& c : cases) {
        send(b, c.room);
        auto f = failure(b);
        // The result may be empty if no failure came, so it is checked before the fields are read.
        ASSERT_TRUE(f) << c.what;
        EXPECT_EQ(f->operation, rt::Operation::kCreate) << c.what;
        EXPECT_EQ(f->code, c.code) << c.what;
    }
    // Leading zeros are part of the name: a similar name is a different room.
    send(b, roomNamed("0123456"));
    EXPECT_EQ(joinedRoom(b).name, "0123456");
    // The name is free and the size is fine, so being in a room already is the only reason left to
    // refuse.
    send(b, roomNamed("other"));
    EXPECT_EQ(failure(b)->code, rt::kAlreadyInRoom);
}

TEST_F(RealtimeCoreTest, ServiceMadeNamesAreUniqueAndSizeZeroMeansTheBound) {
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        ClientId id = login("u" + std::to_string(i));
        send(id, roomNamed("", 0));
        auto j = joinedRoom(id);
        EXPECT_FALSE(j.name.empty());
        // The expected size is read from the core's own limits, so the test holds if the default
        // bound changes.
        EXPECT_EQ(j.maxMembers, static_cast<int32_t>(core->limits().maxMembersPerRoom));
        names.insert(j.name);
    }
    // The set drops repeats, so 20 entries from 20 rooms means no name was given twice.
    EXPECT_EQ(names.size(), 20u);
}

TEST_F(RealtimeCoreTest, JoinByNameRefusesAbsentClosedAndFullRooms) {
    host("a", roomNamed("closed"));
    {
        ClientId closer = login("closer");
        send(closer, rt::JoinRoom{"closed"});
        // The join must have happened before SetOpen, as a client outside a room may not change
        // the flags.
        take(closer);
        send(closer, rt::SetOpen{false});  // any member may close it
    }
    // With a maximum of 1 the creator alone fills the room.
    host("b", roomNamed("full", 1));
    rt::CreateRoom hidden = roomNamed("hidden");
    hidden.isVisible = false;
    host("c", hidden);
    struct Case {
        std::string room;
        int32_t code;  // 0: joined
    };
    // Hidden rooms stay out of lists and random matches, but whoever knows the name may join.
    // Names are compared by case, so Hidden does not find hidden.
    const Case cases[] = {{"absent", rt::kRoomNotFound}, {"closed", rt::kRoomClosed}, {"full", rt::kRoomFull},
                          {"hidden", 0}, {"Hidden", rt::kRoomNotFound}};
    for (const auto& c : cases) {
        // Each row joins from a fresh client, since one that got in would be refused the next join
        // for being in a room already.
        ClientId id = login("joiner-" + c.room);
        send(id, rt::JoinRoom{c.room});
        auto got = take(id);
        if (c.code == 0) {
            EXPECT_EQ(only<rt::JoinedRoom>(got).size(), 1u) << c.room;
        } else {
            auto f = only<rt::OperationFailed>(got);
            ASSERT_EQ(f.size(), 1u) << c.room;
            EXPECT_EQ(f[0].operation, rt::Operation::kJoin) << c.room;
            EXPECT_EQ(f[0].code, c.code) << c.room;
        }
    }
}

// ---- members and the master client ----

TEST_F(RealtimeCoreTest, NumbersFollowJoinOrderAndAreNeverReused) {
    ClientId a = host("a", roomNamed("R"));
    ClientId b = login("b"), c = login("c"), d = login("d");
    // The order of this loop decides the numbers: a has 1 as creator, b gets 2 and c gets 3.
    for (ClientId id : {b, c}) send(id, rt::JoinRoom{"R"});
    EXPECT_EQ(joinedRoom(b).localNumber, 2);
    EXPECT_EQ(joinedRoom(c).localNumber, 3);
    send(b, rt::LeaveRoom{});
    send(d, rt::JoinRoom{"R"});
    auto j = joinedRoom(d);
    // Number 2 is free again after b left, but d gets 4. A number in an old event or notice
    // therefore cannot come to mean another member.
    EXPECT_EQ(j.localNumber, 4);
    std::vector<int32_t> numbers;
    for (const auto& m : j.members) numbers.push_back(m.number);
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(j.masterNumber, 1);
    (void)a;
}

TEST_F(RealtimeCoreTest, MasterPassesToTheLowestNumberWhenItLeaves) {
    struct Case {
        const char* what;
        // Indexes start at 0 and member numbers at 1, so index 2 is member number 3.
        int leaver;  // index into the members, 0 being the creator
        int32_t newMaster;  // 0: no change
        bool byDisconnect;
    };
    const Case cases[] = {
        {"creator leaves", 0, 2, false},
        {"creator drops out", 0, 2, true},
        {"another member leaves", 2, 0, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string room = "R" + std::to_string(n++);
        std::vector<ClientId> ids{host("h" + room, roomNamed(room))};
        for (int i = 1; i < 4; ++i) {
            ids.push_back(login("m" + std::to_string(i) + room));
            send(ids.back(), rt::JoinRoom{room});
        }
        // Clears the messages from the joins, so that what is read below comes from the departure
        // alone.
        for (ClientId id : ids) take(id);
        // Leaving by request and losing the connection must look the same to those who stay, so
        // both go through the same checks.
        if (c.byDisconnect)
            core->disconnected(ids[c.leaver]);
        else
            send(ids[c.leaver], rt::LeaveRoom{});
        for (int i = 0; i < 4; ++i) {
            if (i == c.leaver) continue;
            auto got = take(ids[i]);
            auto left = only<rt::MemberLeft>(got);
            ASSERT_EQ(left.size(), 1u) << c.what;
            EXPECT_EQ(left[0].member.number, c.leaver + 1) << c.what;
            auto switched = only<rt::MasterChanged>(got);
            if (c.newMaster) {
                ASSERT_EQ(switched.size(), 1u) << c.what;
                EXPECT_EQ(switched[0].number, c.newMaster) << c.what;
            } else {
                // When a member other than the master goes, no MasterChanged may be sent, not even
                // one repeating the current master.
                EXPECT_TRUE(switched.empty()) << c.what;
            }
        }
    }
}

TEST_F(RealtimeCoreTest, EmptyRoomsVanishAndFreeTheirName) {
    ClientId a = host("a", roomNamed("R"));
    send(a, rt::LeaveRoom{});
    // No tick is needed in between: the room is gone as soon as its last member leaves.
    EXPECT_EQ(core->roomCount(), 0u);
    ClientId b = login("b");
    send(b, rt::JoinRoom{"R"});
    EXPECT_EQ(failure(b)->code, rt::kRoomNotFound);
    send(b, roomNamed("R"));
    // The created flag shows that b got a new room and did not enter a leftover one.
    EXPECT_TRUE(joinedRoom(b).created);
}

TEST_F(RealtimeCoreTest, FlagsChangeForEveryMember) {
    ClientId a = host("a", roomNamed("R"));
    ClientId b = login("b");
    send(b, rt::JoinRoom{"R"});
    take(a);
    take(b);
    // Sent by b, who is not the master: any member may change the flags.
    send(b, rt::SetVisible{false});
    send(b, rt::SetOpen{false});
    for (ClientId id : {a, b}) {
        auto flags = only<rt::RoomFlags>(take(id));
        // Each change sends one notice to every member, the sender included. A notice carries both
        // flags, so the second one shows the room closed and still hidden.
        ASSERT_EQ(flags.size(), 2u);
        EXPECT_FALSE(flags[1].isOpen);
        EXPECT_FALSE(flags[1].isVisible);
    }
    ClientId c = login("c");
    send(c, rt::SetOpen{true});
    EXPECT_EQ(failure(c)->code, rt::kNotInRoom);
}

// ---- events ----

TEST_F(RealtimeCoreTest, EventsReachTheOthersInOrderStampedWithTheSender) {
    ClientId a = host("a", roomNamed("R"));
    ClientId b = login("b"), c = login("c");
    for (ClientId id : {b, c}) send(id, rt::JoinRoom{"R"});
    for (ClientId id : {a, b, c}) take(id);
    // Covers no content at all, a negative number, text, text of no length and the largest 32-bit
    // integer. Each must arrive with its type and value unchanged.
    const std::vector<rt::EventContent> contents = {std::monostate{}, int32_t{-7}, std::string("4;1"),
                                                    std::string(""), int32_t{2147483647}};
    // The codes run from 50 to 54, so a lost or reordered event shows up as a wrong code at its
    // position.
    for (size_t i = 0; i < contents.size(); ++i) send(b, rt::RaiseEvent{static_cast<uint8_t>(50 + i), contents[i], true});
    send(c, rt::RaiseEvent{172, int32_t{1}, true});
    auto atB = only<rt::Event>(take(b));
    ASSERT_EQ(atB.size(), 1u) << "no echo to the sender";
    EXPECT_EQ(atB[0].sender, 3);
    auto atA = only<rt::Event>(take(a));
    // Member a hears both senders: five events from b, then the one from c, six in all.
    ASSERT_EQ(atA.size(), contents.size() + 1);
    for (size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(atA[i].code, 50 + i);
        EXPECT_EQ(atA[i].content, contents[i]);
        EXPECT_EQ(atA[i].sender, 2);
    }
    EXPECT_EQ(atA.back().sender, 3);
    auto atC = only<rt::Event>(take(c));
    EXPECT_EQ(atC.size(), contents.size());
}

TEST_F(RealtimeCoreTest, EventsOutsideARoomAreRefused) {
    ClientId a = login("a");
    send(a, rt::RaiseEvent{50, int32_t{1}, true});
    EXPECT_EQ(failure(a)->code, rt::kNotInRoom);
}

// ---- departures and timeouts ----

TEST_F(RealtimeCoreTest, SilentAndUnauthenticatedClientsAreDropped) {
    ClientId a = host("a", roomNamed("R"));
    ClientId b = login("b");
    send(b, rt::JoinRoom{"R"});
    ClientId lurker = open();
    take(a);
    now += 8;
    // Any message counts as a sign of life; a has nothing else to say, so it pings.
    send(a, rt::Ping{});
    core->tick(now);
    // Eight seconds of silence are still tolerated, for members and for connections that have not
    // authenticated.
    EXPECT_FALSE(sink.dropped.count(b));
    EXPECT_FALSE(sink.dropped.count(lurker));
    now += 8;  // b has now been silent for 16 s, a for 8 s
    core->tick(now);
    EXPECT_TRUE(sink.dropped.count(b));
    EXPECT_TRUE(sink.dropped.count(lurker));
    EXPECT_FALSE(sink.dropped.count(a));
    auto left = only<rt::MemberLeft>(take(a));
    // Those who stay see a timeout as an ordinary departure.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].member.name, "b");
}

// A tick comes for every moment the transport services its clients, and most find no one late;
// whatever it skips, each client still goes at the first tick past its own time-out, the
// stillborn ones after 10 s unsigned and the silent ones after 15 s without a word, including
// clients that come after the ticks have already looked at everyone.
TEST_F(RealtimeCoreTest, EachClientTimesOutAtTheFirstTickPastItsOwnTimeOut) {
    struct Plan {
        const char* what;
        double connectAt;
        double signInAt;             // negative: never
        std::vector<double> speaks;  // pings at these moments
        double droppedAt;            // the first tick (every half second) past its time-out
    };
    const std::vector<Plan> plans = {
        {"never signs in", 0, -1, {}, 10.5},
        {"signs in and says nothing more", 3, 4, {}, 19.5},
        {"keeps talking until 30 s", 0, 1, {5, 10, 15, 20, 25, 30}, 45.5},
        {"comes after the first look at everyone, never signs in", 12, -1, {}, 22.5},
        {"comes late, signs in at once, one word", 20, 20, {21}, 36.5},
        {"comes late and talks the whole time", 11.25, 11.25, {20, 30, 40, 50}, 65.5},
    };
    std::vector<ClientId> ids(plans.size(), 0);
    std::vector<double> dropped(plans.size(), -1);
    for (int k = 0; k <= 280; ++k) {
        const double t = k * 0.25;
        now = t;
        for (size_t i = 0; i < plans.size(); ++i) {
            const Plan& p = plans[i];
            if (t == p.connectAt) ids[i] = open();
            if (ids[i] && t == p.signInAt) {
                const std::string name = "client" + std::to_string(i);
                send(ids[i], rt::Authenticate{kApp, "1.4", "eu", name, token(name)});
            }
            for (double at : p.speaks)
                if (ids[i] && t == at) send(ids[i], rt::Ping{});
        }
        if (k % 2 == 0) core->tick(now);  // the ticks come every half second
        for (size_t i = 0; i < plans.size(); ++i)
            if (ids[i] && dropped[i] < 0 && sink.dropped.count(ids[i])) dropped[i] = t;
    }
    for (size_t i = 0; i < plans.size(); ++i) EXPECT_EQ(dropped[i], plans[i].droppedAt) << plans[i].what;
}

// ---- bounds ----

class RealtimeBoundsTest : public RealtimeCoreTest {
protected:
    // Static because its result is passed to the base constructor, before this object's own part
    // exists.
    static realtime::Limits small() {
        realtime::Limits l;
        l.maxEventsPerSecond = 5;
        l.maxRequestsPerSecond = 5;
        l.dropAfterExcess = 2;
        l.maxRooms = 2;
        l.maxPropsPerRoom = 3;
        l.maxMembersPerRoom = 3;
        return l;
    }
    RealtimeBoundsTest() : RealtimeCoreTest(small()) {}
};

TEST_F(RealtimeBoundsTest, ExcessEventsAreRefusedThenTheFlooderIsDropped) {
    ClientId a = host("a", roomNamed("R", 3));
    ClientId b = login("b");
    send(b, rt::JoinRoom{"R"});
    take(a);
    take(b);
    for (int i = 0; i < 5; ++i) send(a, rt::RaiseEvent{1, int32_t{i}, true});
    // Events 0 to 4 use up the budget of five per second. This sixth one is refused and not passed
    // on, so b still counts five.
    send(a, rt::RaiseEvent{1, int32_t{99}, true});
    EXPECT_EQ(only<rt::Event>(take(b)).size(), 5u);
    EXPECT_EQ(failure(a)->code, rt::kRateLimited);
    // A second later the budget is back.
    now += 1;
    send(a, rt::RaiseEvent{1, int32_t{5}, true});
    EXPECT_EQ(only<rt::Event>(take(b)).size(), 1u);
    // Keeps flooding inside one second until the drop comes. The cap of 30 ends the loop if it
    // never does, and the check after it then fails.
    for (int i = 0; i < 30 && !sink.dropped.count(a); ++i) send(a, rt::RaiseEvent{1, int32_t{i}, true});
    EXPECT_TRUE(sink.dropped.count(a));
    EXPECT_EQ(only<rt::MemberLeft>(take(b)).size(), 1u);
}

TEST_F(RealtimeBoundsTest, RoomAndMessageBoundsHold) {
    // Too many properties do not even decode: the client is dropped.
    ClientId a = login("a");
    // Four properties against a bound of three.
    send(a, roomNamed("P", 2, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}));
    EXPECT_TRUE(sink.dropped.count(a));
    // An oversized message likewise.
    ClientId big = login("big");
    send(big, rt::JoinRoom{std::string(9000, 'x')});
    EXPECT_TRUE(sink.dropped.count(big));
    // Members per room and rooms per process.
    host("h1", roomNamed("one", 0));
    host("h2", roomNamed("two", 0));
    ClientId third = login("third");
    // The rooms one and two already fill the limit of two rooms. Unlike the two cases above, this
    // is a refused operation and not grounds for a drop.
    send(third, roomNamed("three", 0));
    EXPECT_EQ(failure(third)->code, rt::kLimitReached);
    int joined = 0;
    for (int i = 0; i < 4; ++i) {
        ClientId id = login("j" + std::to_string(i));
        send(id, rt::JoinRoom{"one"});
        // Adds 1 for a client that got in and 0 for one that was refused.
        joined += static_cast<int>(only<rt::JoinedRoom>(take(id)).size());
    }
    EXPECT_EQ(joined, 2);  // with the host, three members
}

TEST_F(RealtimeCoreTest, MalformedBytesDropOnlyTheirSender) {
    ClientId a = host("a", roomNamed("R"));
    ClientId b = login("b");
    // Strings holding a zero byte need the explicit length, because the constructor taking a plain
    // literal stops at the first zero.
    const std::string bad[] = {std::string(), std::string("\x00", 1), std::string("\x0a\x32", 2),
                               std::string("\x06\xff\xff\xff\xff\x0f", 6), std::string("\x63")};
    for (const auto& bytes : bad) {
        // The client is authenticated first, so that the bytes themselves are what gets it
        // dropped.
        ClientId id = login("x");
        // Goes around send, which takes a typed message and could not produce input like this.
        core->receivedBytes(id, bytes.data(), bytes.size(), now);
        EXPECT_TRUE(sink.dropped.count(id));
    }
    // The room and the other clients must have come through all of it: b can still join and finds
    // a there.
    send(b, rt::JoinRoom{"R"});
    EXPECT_EQ(joinedRoom(b).members.size(), 2u);
    (void)a;
}


// The bound of a message holds to the byte: the largest one the service takes
// is taken whole, one byte more drops its sender with the reason.
TEST_F(RealtimeCoreTest, AMessageOfTheMostBytesIsTakenAndOneByteMoreDropsItsSender) {
    const size_t most = core->limits().maxMessageBytes;
    ClientId fits = login("fits");
    send(fits, createOfSize("fits", most));
    EXPECT_EQ(joinedRoom(fits).properties.size(), 2u);
    EXPECT_FALSE(sink.dropped.count(fits));

    ClientId over = login("over");
    send(over, createOfSize("over", most + 1));
    auto got = take(over);
    EXPECT_TRUE(only<rt::JoinedRoom>(got).empty());
    auto bye = only<rt::Disconnect>(got);
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(bye[0].code, rt::kInvalidRequest);
    EXPECT_NE(bye[0].message.find("too large"), std::string::npos) << bye[0].message;
    EXPECT_TRUE(sink.dropped.count(over));
    // Only the first room exists; the oversized request left nothing behind.
    EXPECT_EQ(core->roomCount(), 1u);
}

class RealtimeRoomsPerUserTest : public RealtimeCoreTest {
protected:
    // The limit applies to rooms held at once by one account, summed over its connections.
    static realtime::Limits twoRooms() {
        realtime::Limits l;
        l.maxRoomsPerUser = 2;
        return l;
    }
    RealtimeRoomsPerUserTest() : RealtimeCoreTest(twoRooms()) {}
};

TEST_F(RealtimeRoomsPerUserTest, AnAccountOnManyConnectionsIsHeldToItsRooms) {
    host("alice", roomNamed("one"));
    host("alice", roomNamed("two", 4, {{"mode", int32_t{1}}}, {"mode"}));
    ClientId third = login("alice");
    // All three ways into a room are tried. Each would work for another account: three is a free
    // name, one has a seat left, and mode matches the room two.
    const std::pair<rt::ClientMessage, rt::Operation> tries[] = {
        {roomNamed("three"), rt::Operation::kCreate},
        {rt::JoinRoom{"one"}, rt::Operation::kJoin},
        {rt::JoinRandom{{{"mode", int32_t{1}}}, 0}, rt::Operation::kJoinRandom},
    };
    for (const auto& [message, operation] : tries) {
        send(third, message);
        auto got = take(third);
        EXPECT_TRUE(only<rt::JoinedRoom>(got).empty());
        auto f = only<rt::OperationFailed>(got);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].code, rt::kLimitReached);
        EXPECT_EQ(f[0].operation, operation);
    }
    // Reaching the limit refuses the operation but keeps the connection, which is used again
    // below.
    EXPECT_FALSE(sink.dropped.count(third));
    EXPECT_EQ(core->roomCount(), 2u);

    // Others are not held to alice's count; and once one of her connections
    // leaves its room, another may take its place.
    ClientId bob = login("bob");
    send(bob, rt::JoinRoom{"one"});
    EXPECT_EQ(joinedRoom(bob).members.size(), 2u);
    // The id returned by the first host call was not kept, so this counts on the fixture numbering
    // connections from 1. Opening another client before that call would break it.
    ClientId first = 1;
    send(first, rt::LeaveRoom{});
    send(third, rt::JoinRoom{"one"});
    // Bob and this connection: the first one has left, so alice went from two rooms to one and is
    // now back at two.
    EXPECT_EQ(joinedRoom(third).members.size(), 2u);
    // A connection that goes frees its room for the account likewise.
    core->disconnected(third);
    ClientId fourth = login("alice");
    send(fourth, roomNamed("four"));
    EXPECT_EQ(joinedRoom(fourth).name, "four");
}

}  // namespace
}  // namespace ludo::testing

namespace ludo::testing {
namespace {

TEST_F(RealtimeCoreTest, TheLobbyHearsCountsAndDeparturesOfListedRooms) {
    ClientId watcher = login("watcher");
    send(watcher, rt::JoinLobby{});
    take(watcher);
    // The creation and b's join both happen before the next lobby tick, so the first step finds
    // them merged into one update with a count of 2.
    ClientId a = host("a", roomNamed("R", 4, {{"pc", int32_t{500}}}, {"pc"}));
    ClientId b = login("b");
    send(b, rt::JoinRoom{"R"});
    struct Step {
        const char* what;
        std::function<void()> act;
        int32_t count;  // -1: removed from the list
    };
    // The steps build on each other and must run in this order: two members, then one, then none.
    const Step steps[] = {
        {"created, then joined", [] {}, 2},
        {"a member drops out", [&] { core->disconnected(b); }, 1},
        {"the last member leaves", [&] { send(a, rt::LeaveRoom{}); }, -1},
    };
    bool first = true;
    for (const auto& s : steps) {
        s.act();
        auto lists = only<rt::RoomList>(takeAfterLobbyTick(watcher));
        ASSERT_FALSE(lists.empty()) << s.what;
        // Takes the newest list, since only the latest state of the room matters here.
        const auto& last = lists.back().rooms.at(0);
        EXPECT_FALSE(lists.back().full) << s.what;
        EXPECT_EQ(last.name, "R") << s.what;
        if (s.count < 0) {
            EXPECT_TRUE(last.removed) << s.what;
        } else {
            EXPECT_FALSE(last.removed) << s.what;
            EXPECT_EQ(last.memberCount, s.count) << s.what;
            EXPECT_EQ(last.lobbyProperties, (rt::Props{{"pc", int32_t{500}}})) << s.what;
        }
        if (first) {
            EXPECT_EQ(lists.size(), 1u) << "the changes of one lobby tick come as one update";
        }
        first = false;
    }
    EXPECT_EQ(core->roomCount(), 0u);
}

TEST_F(RealtimeCoreTest, TheFirstRoomListIsBoundedInBytes) {
    // Forty rooms with 4000 bytes of lobby properties each come to 160000 bytes, more than one
    // list may hold.
    const std::string big(4000, 'p');
    for (int i = 0; i < 40; ++i)
        host("h" + std::to_string(i), roomNamed("R" + std::to_string(i), 4, {{"m", big}}, {"m"}));
    ClientId w = login("watcher");
    send(w, rt::JoinLobby{});
    auto list = only<rt::RoomList>(take(w)).at(0);
    EXPECT_GT(list.rooms.size(), 0u);
    EXPECT_LT(list.rooms.size(), 40u);
    // Counts the property text alone, leaving out names and other fields, so the real list is
    // somewhat larger than the figure compared here.
    EXPECT_LE(list.rooms.size() * big.size(), core->limits().maxRoomListBytes);
}

TEST_F(RealtimeCoreTest, MasterGoesToTheLowestRemainingNumberNotTheNextJoiner) {
    ClientId a = host("a", roomNamed("R"));
    ClientId b = login("b"), c = login("c"), d = login("d");
    for (ClientId id : {b, c, d}) send(id, rt::JoinRoom{"R"});
    send(b, rt::LeaveRoom{});   // number 2 goes first
    send(c, rt::LeaveRoom{});   // and 3
    ClientId e = login("e");
    send(e, rt::JoinRoom{"R"});  // number 5, seated after 4
    // Clears the earlier joins and departures, so that the one MasterChanged below can only come
    // from a leaving.
    for (ClientId id : {a, d, e}) take(id);
    send(a, rt::LeaveRoom{});
    for (ClientId id : {d, e}) {
        auto switched = only<rt::MasterChanged>(take(id));
        ASSERT_EQ(switched.size(), 1u);
        // With 1, 2 and 3 gone the members are 4 and 5, and the lower one takes over.
        EXPECT_EQ(switched[0].number, 4);
    }
    // A newcomer reads the new master from the room itself.
    ClientId f = login("f");
    send(f, rt::JoinRoom{"R"});
    EXPECT_EQ(joinedRoom(f).masterNumber, 4);
}

TEST_F(RealtimeCoreTest, AnAuthenticatedClientCannotBecomeSomeoneElse) {
    ClientId a = login("alice");
    // The token for bob is valid, so the refusal is about changing identity on a live connection
    // and not about proof.
    send(a, rt::Authenticate{kApp, "1.4", "eu", "bob", token("bob")});
    auto f = failure(a);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->code, rt::kInvalidRequest);
    // Creating a room shows that the connection survived the refusal and that the name shown to
    // others is still the first one.
    send(a, roomNamed("R"));
    auto j = joinedRoom(a);
    ASSERT_EQ(j.members.size(), 1u);
    EXPECT_EQ(j.members[0].name, "alice");
}


}  // namespace
}  // namespace ludo::testing
