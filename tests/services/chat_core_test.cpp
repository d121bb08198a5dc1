/*
 * Drives the chat server's core with no network between: send() hands it a client's message, and
 * the sink keeps what each client was sent and who was dropped. take() empties a client's inbox,
 * and statuses() and onlyChat() pick one kind of message out of it, so a test often takes once
 * just to clear away what earlier steps left. Time is the fixture's `now`, which moves when a test
 * moves it; rate and timeout checks rest on that.
 */
#include <gtest/gtest.h>

#include "tests/services/chat_fixture.hpp"

namespace ludo::testing {
namespace {

using Statuses = std::vector<std::pair<std::string, int32_t>>;

// ---- connecting ----

TEST_F(ChatCoreTest, ConnectAcceptsOnlyTokensProvingTheUser) {
    // messageApp and userId are what the client claims; tokenUser, tokenApp, ttl and secret make
    // the token that has to prove it. The refused rows each spoil one thing, so a failure points
    // at one check.
    struct Case {
        const char* what;
        std::string messageApp, userId, tokenUser, tokenApp;
        int64_t ttl;
        std::string secret;
        bool accepted;
    };
    const std::string chatApp = kChatApp, realtimeApp = kRealtimeApp;
    const Case cases[] = {
        {"the realtime token, as the game reuses it", chatApp, "alice", "alice", realtimeApp, 60, kChatSecret, true},
        {"a token for the chat application", chatApp, "alice", "alice", chatApp, 60, kChatSecret, true},
        {"a token naming someone else", chatApp, "alice", "mallory", realtimeApp, 60, kChatSecret, false},
        {"a token of an unknown application", chatApp, "alice", "alice", "other", 60, kChatSecret, false},
        {"the client names another application", "other", "alice", "alice", realtimeApp, 60, kChatSecret, false},
        {"an expired token", chatApp, "alice", "alice", realtimeApp, -1, kChatSecret, false},
        {"signed with another secret", chatApp, "alice", "alice", realtimeApp, 60, std::string(32, 'x'), false},
        {"no user id", chatApp, "", "", realtimeApp, 60, kChatSecret, false},
    };
    for (const auto& c : cases) {
        // A signer for each row, since the secret is one of the things varied. A ttl of -1 gives a
        // token that has already run out at kChatUnixNow.
        protocol::TokenSigner issuer(c.secret);
        chat::ClientId id = open();
        send(id, cw::Connect{c.messageApp, "1.4", "eu", c.userId, issuer.issue(c.tokenUser, c.tokenApp, c.ttl, kChatUnixNow)});
        auto got = take(id);
        // One answer either way: Connected, or a Disconnect that gives the reason before the
        // client is dropped.
        ASSERT_EQ(got.size(), 1u) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(std::holds_alternative<cw::Connected>(got[0])) << c.what;
            EXPECT_FALSE(sink.dropped.count(id)) << c.what;
        } else {
            const auto* d = std::get_if<cw::Disconnect>(&got[0]);
            ASSERT_NE(d, nullptr) << c.what;
            EXPECT_EQ(d->code, cw::kInvalidAuthentication) << c.what;
            EXPECT_TRUE(sink.dropped.count(id)) << c.what;
        }
    }
}

TEST_F(ChatCoreTest, NothingButConnectBeforeConnecting) {
    // One message of each kind a client may send besides Connect. Each needs a fresh client,
    // because the refusal also drops the one that sent it.
    const cw::ClientMessage early[] = {cw::Subscribe{{"invitationsChannel"}}, cw::SetStatus{2, ""},
                                       cw::SendPrivate{"bob", "hi"}, cw::AddFriends{{"bob"}}, cw::Ping{}};
    for (const auto& m : early) {
        chat::ClientId id = open();
        send(id, m);
        auto d = onlyChat<cw::Disconnect>(take(id));
        ASSERT_EQ(d.size(), 1u) << m.index();
        EXPECT_EQ(d[0].code, cw::kNotAuthenticated);
        EXPECT_TRUE(sink.dropped.count(id));
    }
    // A second Connect on a session that is already in is a mistake, not a break-in: it gets an
    // error and the session lives on.
    chat::ClientId twice = online("alice");
    send(twice, cw::Connect{kChatApp, "1.4", "eu", "alice", token("alice")});
    EXPECT_EQ(onlyChat<cw::Error>(take(twice)).size(), 1u);
    EXPECT_FALSE(sink.dropped.count(twice));
}

TEST_F(ChatCoreTest, SubscribeConfirmsWhatItTookUpToTheBound) {
    chat::ClientId a = online("alice");
    send(a, cw::Subscribe{{"invitationsChannel"}});
    auto subscribed = onlyChat<cw::Subscribed>(take(a));
    ASSERT_EQ(subscribed.size(), 1u);
    EXPECT_EQ(subscribed[0].channels, std::vector<std::string>{"invitationsChannel"});

    // An empty name is skipped and a repeat costs nothing.
    const size_t bound = core->limits().maxChannelsPerClient;
    std::vector<std::string> more{"", "invitationsChannel"};
    for (size_t i = 0; i + 2 < bound; ++i) more.push_back("c" + std::to_string(i));
    send(a, cw::Subscribe{more});
    EXPECT_EQ(onlyChat<cw::Subscribed>(take(a)).at(0).channels.size(), bound - 1);
    // One place is left, so the list is taken in part: "last" fills it and is confirmed, while the
    // next name brings the error.
    send(a, cw::Subscribe{{"last", "one-too-many"}});
    auto got = take(a);
    EXPECT_EQ(onlyChat<cw::Error>(got).at(0).code, cw::kLimitReached);
    EXPECT_EQ(onlyChat<cw::Subscribed>(got).at(0).channels, std::vector<std::string>{"last"});
}

// ---- presence ----

TEST_F(ChatCoreTest, RegisteringUsersReportsTheirCurrentStatusAtOnce) {
    online("on");
    online("busy", chat::kPlaying);
    online("ghost", chat::kInvisible);
    online("silent", chat::kOffline);  // connected, never set a status
    chat::ClientId w = online("watcher");
    take(w);
    // "on" is named twice but reported once, and the answers keep the order of the list. Someone
    // invisible must read the same as someone absent, or the watcher could tell them apart.
    send(w, cw::AddFriends{{"on", "busy", "ghost", "silent", "absent", "on"}});
    EXPECT_EQ(statuses(w), (Statuses{{"on", 2}, {"busy", 6}, {"ghost", 0}, {"silent", 0}, {"absent", 0}}));
}

TEST_F(ChatCoreTest, WatchersHearChangesAndDeparturesOnly) {
    chat::ClientId w = online("watcher");
    chat::ClientId bob = online("bob");
    send(w, cw::AddFriends{{"bob"}});
    take(w);
    struct Step {
        const char* what;
        int32_t status;
        Statuses heard;
    };
    // The steps build on each other: each starts from the status the one before left. News is
    // judged by what a watcher sees, not by what was set, so going from invisible to offline is 0
    // after 0 and goes unreported.
    const Step steps[] = {
        {"the same status again", chat::kOnline, {}},
        {"away", chat::kAway, {{"bob", 3}}},
        {"invisible looks offline", chat::kInvisible, {{"bob", 0}}},
        {"offline while invisible is no news", chat::kOffline, {}},
        {"online again", chat::kOnline, {{"bob", 2}}},
    };
    for (const auto& s : steps) {
        send(bob, cw::SetStatus{s.status, ""});
        EXPECT_EQ(statuses(w), s.heard) << s.what;
    }
    send(bob, cw::SetStatus{99, ""});
    EXPECT_EQ(onlyChat<cw::Error>(take(bob)).size(), 1u) << "an unknown status is refused";
    EXPECT_TRUE(statuses(w).empty());

    // The refused status changed nothing, so bob still shows as online and his going is a change
    // from 2 to 0.
    core->disconnected(bob);
    EXPECT_EQ(statuses(w), (Statuses{{"bob", 0}}));

    // An invisible user who goes was never seen, so nobody is told.
    chat::ClientId ghost = online("ghost", chat::kInvisible);
    send(w, cw::AddFriends{{"ghost"}});
    take(w);
    core->disconnected(ghost);
    EXPECT_TRUE(statuses(w).empty());

    // Unregistered users are no longer reported.
    chat::ClientId carol = online("carol");
    send(w, cw::AddFriends{{"carol"}});
    take(w);
    // Both a change and a departure follow, as either could still reach a watcher whose
    // registration was not fully removed.
    send(w, cw::RemoveFriends{{"carol"}});
    send(carol, cw::SetStatus{chat::kAway, ""});
    core->disconnected(carol);
    EXPECT_TRUE(statuses(w).empty());
}

TEST_F(ChatCoreTest, AWatcherThatLeavesIsToldNothingMore) {
    chat::ClientId w = online("watcher");
    chat::ClientId bob = online("bob");
    send(w, cw::AddFriends{{"bob"}});
    core->disconnected(w);
    // Empties everything delivered so far, so whatever turns up for the watcher afterwards could
    // come only from bob's change.
    sink.inbox.clear();
    send(bob, cw::SetStatus{chat::kAway, ""});
    EXPECT_TRUE(sink.inbox[w].empty());
}

// ---- private messages ----

TEST_F(ChatCoreTest, PrivateMessagesReachTheTargetWithACopyForTheSender) {
    chat::ClientId alice = online("alice");
    chat::ClientId bob = online("bob");
    chat::ClientId carol = online("carol");
    struct Case {
        const char* what;
        std::string target;
        int toBob, toAlice;  // copies received
    };
    // The copy for the sender does not depend on delivery, so it comes even when the target is
    // offline. Writing to oneself must not give two, one as target and one as sender.
    const Case cases[] = {
        {"to a connected user", "bob", 1, 1},
        {"to someone offline, the copy only", "nobody", 0, 1},
        {"to oneself, one copy", "alice", 0, 1},
    };
    for (const auto& c : cases) {
        send(alice, cw::SendPrivate{c.target, "INVITE_TO_PLAY_PRIVATE;Alice;500;00123456"});
        auto atBob = onlyChat<cw::PrivateMessage>(take(bob));
        auto atAlice = onlyChat<cw::PrivateMessage>(take(alice));
        EXPECT_EQ(static_cast<int>(atBob.size()), c.toBob) << c.what;
        // ASSERT, because the first element is read right below.
        ASSERT_EQ(static_cast<int>(atAlice.size()), c.toAlice) << c.what;
        // The sender is the connection's proven user, whatever the text says.
        EXPECT_EQ(atAlice[0].sender, "alice") << c.what;
        EXPECT_EQ(atAlice[0].text, "INVITE_TO_PLAY_PRIVATE;Alice;500;00123456") << c.what;
        if (!atBob.empty()) {
            EXPECT_EQ(atBob[0].sender, "alice") << c.what;
        }
        EXPECT_TRUE(take(carol).empty()) << c.what;
    }
    send(alice, cw::SendPrivate{"", "to nobody"});
    EXPECT_EQ(onlyChat<cw::Error>(take(alice)).at(0).code, cw::kInvalidRequest);
}

// ---- one user on several devices ----

TEST_F(ChatCoreTest, AUserOnTwoDevicesIsOneUserToOthers) {
    chat::ClientId w = online("watcher");
    chat::ClientId phone = online("bob");
    send(w, cw::AddFriends{{"bob"}});
    take(w);
    // Same user, second connection: the tablet's 3 replaces the phone's 2 for watchers, though the
    // phone stays connected with its own status.
    chat::ClientId tablet = online("bob", chat::kAway);
    EXPECT_FALSE(sink.dropped.count(phone)) << "a second device must not throw the first out";
    EXPECT_EQ(statuses(w), (Statuses{{"bob", 3}})) << "the latest status speaks for him";

    send(w, cw::SendPrivate{"bob", "hello"});
    EXPECT_EQ(onlyChat<cw::PrivateMessage>(take(phone)).size(), 1u);
    EXPECT_EQ(onlyChat<cw::PrivateMessage>(take(tablet)).size(), 1u);

    // Losing one device is not going offline. The user falls back to the status of the one left,
    // and 0 is reported only when the last has gone.
    core->disconnected(tablet);
    EXPECT_EQ(statuses(w), (Statuses{{"bob", 2}})) << "the phone's status shows again";
    core->disconnected(phone);
    EXPECT_EQ(statuses(w), (Statuses{{"bob", 0}}));

    // Past the bound the newcomer is refused and the others stay.
    std::vector<chat::ClientId> devices;
    // Fills the user's sessions exactly to the bound, so the next valid login is the first one
    // over it.
    for (size_t i = 0; i < core->limits().maxSessionsPerUser; ++i) devices.push_back(online("carol"));
    chat::ClientId extra = open();
    send(extra, cw::Connect{kChatApp, "1.4", "eu", "carol", token("carol")});
    EXPECT_TRUE(sink.dropped.count(extra));
    for (chat::ClientId d : devices) EXPECT_FALSE(sink.dropped.count(d));
}

// ---- bounds ----

class ChatBoundsTest : public ChatCoreTest {
protected:
    // Static because it is called to build the base class's argument, before this object's own
    // part exists. The limits are small so that a few messages reach them.
    static chat::Limits small() {
        chat::Limits l;
        l.maxMessagesPerSecond = 5;
        l.dropAfterExcess = 2;
        l.maxFriendsPerClient = 3;
        return l;
    }
    ChatBoundsTest() : ChatCoreTest(small()) {}
};

TEST_F(ChatBoundsTest, ExcessMessagesAreRefusedThenTheFlooderIsDropped) {
    chat::ClientId a = online("alice", chat::kOffline);
    chat::ClientId b = online("bob", chat::kOffline);
    now += 1;  // a full budget again
    // Six messages at one instant against a budget of five: 0 to 4 reach bob, and the sixth is
    // answered with an error instead.
    for (int i = 0; i < 6; ++i) send(a, cw::SendPrivate{"bob", std::to_string(i)});
    EXPECT_EQ(onlyChat<cw::PrivateMessage>(take(b)).size(), 5u);
    EXPECT_EQ(onlyChat<cw::Error>(take(a)).at(0).code, cw::kRateLimited);
    // The clock stands still, so no budget comes back and pings count as excess too. The 30 only
    // ends the loop should the drop never come; how soon it comes is not pinned down here.
    for (int i = 0; i < 30 && !sink.dropped.count(a); ++i) send(a, cw::Ping{});
    EXPECT_TRUE(sink.dropped.count(a));
    EXPECT_FALSE(sink.dropped.count(b));
}

TEST_F(ChatBoundsTest, SizesAndCountsHold) {
    chat::ClientId a = online("alice");
    // Two and then one make three, the bound, so the count runs over the client's whole
    // registration and not over one message.
    send(a, cw::AddFriends{{"u1", "u2"}});
    send(a, cw::AddFriends{{"u3"}});
    take(a);
    send(a, cw::AddFriends{{"u4"}});
    auto got = take(a);
    EXPECT_EQ(onlyChat<cw::Error>(got).at(0).code, cw::kLimitReached);
    // No status for u4 means the refused name was not registered.
    EXPECT_TRUE(onlyChat<cw::StatusUpdate>(got).empty());

    struct Case {
        const char* what;
        cw::ClientMessage message;
    };
    // Unlike a total that grows past its bound, which gets an error, one message that is too big
    // by itself drops its sender. Four names against a bound of three is the smallest such list.
    const Case tooBig[] = {
        {"a registration list past the bound", cw::AddFriends{{"a", "b", "c", "d"}}},
        {"a text past the bound", cw::SendPrivate{"bob", std::string(2000, 'x')}},
        {"a user id past the bound", cw::SendPrivate{std::string(100, 'b'), "hi"}},
    };
    for (const auto& c : tooBig) {
        chat::ClientId id = online("big");
        send(id, c.message);
        EXPECT_TRUE(sink.dropped.count(id)) << c.what;
    }
}

TEST_F(ChatCoreTest, MalformedBytesDropOnlyTheirSender) {
    chat::ClientId bob = online("bob");
    // The lengths are given because a string built from a bare literal would end at its first zero
    // byte. The literal before "ab" is closed first, or the hex escape would swallow those letters
    // as digits.
    const std::string bad[] = {std::string(), std::string("\x00", 1), std::string("\x63"),
                               std::string("\x04\x05" "ab", 4), std::string("\x07\x00", 2),
                               std::string("\x05\xff\xff\xff\xff\x0f", 6), std::string(5000, '\x04')};
    for (const auto& bytes : bad) {
        chat::ClientId id = online("x");
        // Goes in as raw bytes, since send() takes a typed message and could not express these.
        core->receivedBytes(id, bytes.data(), bytes.size(), now);
        EXPECT_TRUE(sink.dropped.count(id)) << bytes.size();
    }
    EXPECT_FALSE(sink.dropped.count(bob));
    chat::ClientId alice = online("alice");
    send(alice, cw::SendPrivate{"bob", "still here"});
    EXPECT_EQ(onlyChat<cw::PrivateMessage>(take(bob)).size(), 1u);
}

TEST_F(ChatCoreTest, LurkersAreDroppedAndTheStopTellsEveryone) {
    // Opened but never sends a Connect, so the time it has to log in runs from here.
    chat::ClientId lurker = open();
    chat::ClientId a = online("alice");
    now += core->limits().authTimeoutSeconds - 1;
    send(a, cw::Ping{});
    core->tick(now);
    EXPECT_FALSE(sink.dropped.count(lurker));
    // With a timeout of 10 seconds the two ticks fall 9 and 11 seconds after the lurker opened,
    // one on each side of the limit.
    now += 2;
    send(a, cw::Ping{});
    core->tick(now);
    EXPECT_TRUE(sink.dropped.count(lurker));
    EXPECT_FALSE(sink.dropped.count(a));
    // Clients still connected are told why before they are let go, and none is counted afterwards.
    core->shutdown();
    EXPECT_EQ(onlyChat<cw::Disconnect>(take(a)).at(0).code, cw::kServerStopping);
    EXPECT_EQ(core->clientCount(), 0u);
}

}  // namespace
}  // namespace ludo::testing
