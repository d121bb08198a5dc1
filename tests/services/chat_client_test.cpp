/*
 * Plays chat clients from connecting to leaving, over each of the two transports named at the end.
 * What comes of a call is heard through the listener, so a step is followed by until(), which is
 * given the clients taking part and waits for a condition on what a ChatRecorder heard. The order
 * in online() matters to the tests: connected first, then subscribed, then shown as online.
 */
#include <gtest/gtest.h>

#include "tests/services/realtime_transports.hpp"

namespace ludo::testing {
namespace {

class ChatClientTest : public ClientTest {
protected:
    struct Player {
        std::unique_ptr<platform::ChatClient> client;
        ChatRecorder heard;
    };
    // Connected, subscribed and online, as the game's manager does it.
    std::unique_ptr<Player> online(const std::string& user) {
        // The listener is a pointer into this object, so the Player lives on the heap, where its
        // address stays the same after online() returns it.
        auto p = std::make_unique<Player>();
        p->client = transport->chat();
        p->client->setListener(&p->heard);
        // EXPECT, not ASSERT: a failed ASSERT returns without a value, which a function that
        // returns a pointer cannot do.
        EXPECT_TRUE(p->client->connect(transport->chatSettings(user)));
        EXPECT_TRUE(until([&] { return p->heard.heard("connected"); }, *p->client)) << user;
        EXPECT_TRUE(p->client->subscribe({"invitationsChannel"}));
        EXPECT_TRUE(until([&] { return p->heard.heard("subscribed invitationsChannel"); }, *p->client)) << user;
        EXPECT_TRUE(p->client->setOnlineStatus(platform::Online, ""));
        return p;
    }
};

TEST_P(ChatClientTest, FriendsSeeEachOtherAndInvitationsArrive) {
    auto alice = online("alice");
    auto bob = online("bob");
    auto has = [&](const std::string& user, int status) {
        auto& s = bob->heard.statuses;
        return std::find(s.begin(), s.end(), std::pair<std::string, int>{user, status}) != s.end();
    };
    // The current status comes at registration, then every change.
    ASSERT_TRUE(bob->client->addFriends({"alice", "carol"}));
    // Alice went online above, so 2 comes for her; carol never connects and is reported as 0.
    ASSERT_TRUE(until([&] { return has("alice", 2) && has("carol", 0); }, *bob->client, *alice->client));

    const std::string invite = "INVITE_TO_PLAY_PRIVATE;Alice;500;00123456";
    ASSERT_TRUE(alice->client->sendPrivateMessage("bob", invite));
    ASSERT_TRUE(until([&] { return !bob->heard.messages.empty() && !alice->heard.messages.empty(); },
                      *alice->client, *bob->client));
    EXPECT_EQ(bob->heard.messages[0], (std::pair<std::string, std::string>{"alice", invite}));
    EXPECT_EQ(alice->heard.messages[0], (std::pair<std::string, std::string>{"alice", invite})) << "the sender's copy";

    // Alice goes: bob hears she is offline.
    alice->client->disconnect();
    // The list already holds entries from the registration, so the wait is for it to grow, not for
    // it to be non-empty.
    const size_t before = bob->heard.statuses.size();
    ASSERT_TRUE(until([&] { return bob->heard.statuses.size() > before; }, *bob->client, *alice->client));
    EXPECT_EQ(bob->heard.statuses.back(), (std::pair<std::string, int>{"alice", 0}));
    EXPECT_TRUE(alice->heard.heard("disconnected")) << "reported from the next service()";
    EXPECT_FALSE(alice->client->isConnected());
}

TEST_P(ChatClientTest, ARefusedTokenEndsInDisconnected) {
    auto client = transport->chat();
    ChatRecorder heard;
    client->setListener(&heard);
    auto settings = transport->chatSettings("alice");
    // The token stays the one made for alice, so the claimed user no longer fits it. connect()
    // still answers true: the refusal comes later, through the listener.
    settings.userId = "mallory";
    ASSERT_TRUE(client->connect(settings));
    ASSERT_TRUE(until([&] { return heard.heard("disconnected"); }, *client));
    EXPECT_FALSE(heard.heard("connected"));
    EXPECT_FALSE(client->subscribe({"invitationsChannel"})) << "nothing is queued on a dead client";
    // The game reconnects at once with a new client; the right identity gets in.
    auto again = transport->chat();
    ChatRecorder heardAgain;
    again->setListener(&heardAgain);
    ASSERT_TRUE(again->connect(transport->chatSettings("alice")));
    ASSERT_TRUE(until([&] { return heardAgain.heard("connected"); }, *again));
}

INSTANTIATE_TEST_SUITE_P(BothTransports, ChatClientTest, ::testing::Values("local", "udp"));

}  // namespace
}  // namespace ludo::testing
