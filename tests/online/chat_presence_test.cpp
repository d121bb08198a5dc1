// The chat connection and presence: what connecting sets up, the friends' status table, and
// what a lost connection does on the virtual clock.
#include <gtest/gtest.h>

#include "online/chat_world.hpp"

namespace ludo::test {
namespace {

using Pairs = std::vector<std::vector<std::string>>;

class ChatPresence : public ChatWorld {};

TEST_F(ChatPresence, ConnectingSubscribesAndGoesOnlineWithOneClientInBothPlaces) {
    Player& ann = addPlayer("ann");
    connectChat(ann);
    EXPECT_EQ(ann.chatAttempts.size(), 1u);
    EXPECT_NE(ann.manager->chatClient, nullptr);
    EXPECT_EQ(gc(ann).chatClient, ann.manager->chatClient);
    EXPECT_TRUE(ann.manager->chatClient->isConnected());
    // A friend who watches her sees her online.
    Player& bob = addPlayer("bob");
    connectChat(bob);
    {
        Device::Scope s(*bob.device);
        bob.manager->chatClient->addFriends({"ann"});
    }
    ASSERT_TRUE(world.runUntil([&] { return !gc(bob).friendsStatuses.empty(); }, 5));
    EXPECT_EQ(gc(bob).friendsStatuses, (Pairs{{"ann", "2"}}));
    // The token is never written to the log.
    for (Player* p : {&ann, &bob})
        for (const auto& line : engine(*p).logLines()) EXPECT_EQ(line.find(p->manager->authToken), std::string::npos);
}

TEST_F(ChatPresence, EachWatchedUserKeepsOnePairInTheOrderFirstReported) {
    Player& me = addPlayer("me");
    Player& bob = addPlayer("bob");
    Player& cid = addPlayer("cid");
    connectChat(me);
    connectChat(bob);
    std::vector<std::pair<int, std::string>> shownOnPanel;
    me.manager->friendStatusDisplay = [&](int status, const std::string& user) {
        shownOnPanel.emplace_back(status, user);
    };
    {
        Device::Scope s(*me.device);
        gc(me).friendsIDForStatus = {"bob", "cid"};
        me.manager->chatClient->addFriends(gc(me).friendsIDForStatus);
    }
    ASSERT_TRUE(world.runUntil([&] { return gc(me).friendsStatuses.size() == 2; }, 5));
    EXPECT_EQ(gc(me).friendsStatuses, (Pairs{{"bob", "2"}, {"cid", "0"}}));

    connectChat(cid);
    ASSERT_TRUE(world.runUntil([&] { return gc(me).friendsStatuses[1][1] == "2"; }, 5));
    {
        Device::Scope s(*bob.device);
        bob.manager->chatClient->setOnlineStatus(platform::ChatStatus::Offline, "");
    }
    ASSERT_TRUE(world.runUntil([&] { return gc(me).friendsStatuses[0][1] == "0"; }, 5));
    EXPECT_EQ(gc(me).friendsStatuses, (Pairs{{"bob", "0"}, {"cid", "2"}}));
    EXPECT_TRUE(engine(me).logged("STATUS UPDATE CHAT!"));
    EXPECT_TRUE(engine(me).logged("Status change for: bob to: 0"));
    ASSERT_FALSE(shownOnPanel.empty());
    EXPECT_EQ(shownOnPanel.back(), (std::pair<int, std::string>{0, "bob"}));
}

// The service drops the connection and stays out of reach: the tries are spaced 1, 2, 4, 8,
// 16 and then 30 s apart, eight of them; then the player is told, and nothing more is tried
// until he asks. A success clears the notice, and presence comes back with it.
TEST_F(ChatPresence, ALostConnectionIsTriedAgainSpacedAndBoundedThenThePlayerIsTold) {
    Player& me = addPlayer("me");
    Player& bob = addPlayer("bob");
    connectChat(me);
    connectChat(bob);
    {
        Device::Scope s(*me.device);
        gc(me).friendsIDForStatus = {"bob"};
        me.manager->chatClient->addFriends({"bob"});
    }
    ASSERT_TRUE(world.runUntil([&] { return gc(me).friendsStatuses.size() == 1; }, 5));

    me.chatReachable = false;
    const double lostAt = world.time();
    me.lastChat->cut();
    ASSERT_TRUE(world.runUntil([&] { return engine(me).logged("Chat disconnected - Reconnect"); }, 5));
    ASSERT_TRUE(world.runUntil([&] { return me.manager->chatGaveUp; }, 400));
    const std::vector<double> gaps{1, 2, 4, 8, 16, 30, 30, 30};
    ASSERT_EQ(me.chatAttempts.size(), 1 + gaps.size());
    double previous = lostAt;
    for (size_t i = 0; i < gaps.size(); ++i) {
        EXPECT_NEAR(me.chatAttempts[i + 1] - previous, gaps[i], 0.3) << "try " << i + 1;
        previous = me.chatAttempts[i + 1];
    }
    EXPECT_TRUE(shown(me, "ChatOfflineNotice"));
    EXPECT_NE(node(me, "ChatOfflineNotice")->text.find("Tap here to try again"), std::string::npos);
    // The presence table keeps what it knew.
    EXPECT_EQ(gc(me).friendsStatuses, (Pairs{{"bob", "2"}}));
    world.advance(600);
    EXPECT_EQ(me.chatAttempts.size(), 1 + gaps.size());
    {
        Device::Scope s(*me.device);
        me.manager->challengeFriend("bob", "500;12345678");
    }
    EXPECT_TRUE(engine(me).logged("Invitation not sent to: bob (the chat is offline)"));
    EXPECT_FALSE(engine(me).logged("Send invitation to: bob"));

    // The notice stays over a scene loaded after it.
    engine(me).LoadScene(scenes::Menu);
    world.frame(0);
    world.frame(0.01);
    EXPECT_EQ(engine(me).root().children().back()->name(), "BackendGameManager");

    me.chatReachable = true;
    ASSERT_TRUE(tap(me, "ChatOfflineNotice"));
    ASSERT_TRUE(world.runUntil([&] { return me.manager->chatClient && me.manager->chatClient->isConnected(); }, 5));
    EXPECT_FALSE(shown(me, "ChatOfflineNotice"));
    EXPECT_FALSE(me.manager->chatGaveUp);
    EXPECT_EQ(me.manager->chatRetries, 0);
    // The new connection watches the same friends: bob's going offline reaches the table.
    {
        Device::Scope s(*bob.device);
        bob.manager->chatClient->setOnlineStatus(platform::ChatStatus::Offline, "");
    }
    ASSERT_TRUE(world.runUntil([&] { return gc(me).friendsStatuses[0][1] == "0"; }, 5));
    EXPECT_EQ(gc(me).friendsStatuses.size(), 1u);
}

// A connection that comes back within the bound clears the count, so the next loss has the
// whole allowance again; the player is never told of a loss that mended itself.
TEST_F(ChatPresence, AConnectionThatComesBackStartsTheCountAfresh) {
    Player& me = addPlayer("me");
    connectChat(me);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        me.chatReachable = false;
        me.lastChat->cut();
        ASSERT_TRUE(world.runUntil([&] { return me.manager->chatRetries == 3; }, 60));
        me.chatReachable = true;
        ASSERT_TRUE(world.runUntil([&] { return me.manager->chatClient->isConnected(); }, 60));
        EXPECT_EQ(me.manager->chatRetries, 0);
        EXPECT_FALSE(shown(me, "ChatOfflineNotice"));
        EXPECT_TRUE(gc(me).chatClient == me.manager->chatClient);
    }
    // Each round: two unreachable tries, then one that connected.
    EXPECT_EQ(me.chatAttempts.size(), 1u + 3 * 3);
}

// A device that brings its one chat client and no way to make another: that client is
// connected, and connected again after a loss.
TEST_F(ChatPresence, TheDevicesOwnClientIsReusedWhenNoneCanBeMade) {
    Player& me = addPlayer("me", 100000, false);
    platform::ChatClient* own = me.device->chat;
    connectChat(me);
    EXPECT_EQ(me.manager->chatClient, own);
    EXPECT_EQ(gc(me).chatClient, own);
    engine(me).clearLog();
    me.lastChat->cut();
    ASSERT_TRUE(world.runUntil([&] { return engine(me).logged("Chat disconnected - Reconnect"); }, 5));
    ASSERT_TRUE(world.runUntil([&] { return engine(me).logged("Subscribed to CHAT - set online status!"); }, 5));
    EXPECT_EQ(me.manager->chatClient, own);
    EXPECT_TRUE(own->isConnected());
    EXPECT_EQ(engine(me).countLogged("Chat disconnected - Reconnect"), 1u);
}

}  // namespace
}  // namespace ludo::test
