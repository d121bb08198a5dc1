// Random matchmaking through the real realtime service in one process: the room, the bots'
// timings, arrivals restarting the wait, the start, and a match played to its end.
#include <gtest/gtest.h>

#include "match/game_ui_controller_script.hpp"
#include "online/bot_moves.hpp"
#include "online/control_avatars_pics.hpp"
#include "online/online_fixture.hpp"

namespace ludo::test {

using online::OnlineWorld;
constexpr double kFrame = 1.0 / 30 + 1e-3;

TEST(RandomMatchmaking, AloneInATwoPlayerSearchTheBotComesAfterTheWaitsAndTheMatchStarts) {
    OnlineWorld w(Opts(3));
    auto& a = w.addDevice("alice");
    ASSERT_TRUE(w.login(a));
    w.searchRandom(a, MyGameType::TwoPlayer, MyGameMode::Classic, 500);
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    const double created = w.time();

    // A random room: no code box, no invitations, and leaving the app ends the connection fast.
    EXPECT_FALSE(Shown(a, "RoomIDObject"));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Shown(a, "InviteToJoinButton" + std::to_string(i)));
    EXPECT_FLOAT_EQ(a.device->realtime->backgroundKeepAlive(), 0.2f);
    const platform::RoomState& room = Room(a);
    EXPECT_EQ(room.maxMembers, 2);
    EXPECT_EQ(std::get<std::string>(room.properties.at("m")), "ClassicTwoPlayer500");
    BotMoves moves;
    EXPECT_TRUE(parseBotMoves(std::get<std::string>(room.properties.at("bt")), moves, nullptr));
    EXPECT_EQ(moves.diceValues.size(), 100u);
    const int32_t fp = std::get<int32_t>(room.properties.at("fp"));
    EXPECT_TRUE(fp == 0 || fp == 1);
    EXPECT_EQ(GC(a).firstPlayerInGame, fp);
    EXPECT_TRUE(GC(a).roomOwner);

    ASSERT_TRUE(w.runUntil([&] { return Logged(a, "Close room - add bots"); }, 10));
    const double closed = w.time();
    // The room is seen from outside once the frame that entered it is over.
    EXPECT_NEAR(closed - created, 5.0, kFrame);
    w.advance(0.1);
    EXPECT_FALSE(Room(a).isOpen);
    EXPECT_FALSE(Room(a).isVisible);

    ASSERT_TRUE(w.runUntil([&] { return GC(a).opponentsIDs[0] == "_BOT0"; }, 10));
    const double seated = w.time();
    EXPECT_GE(seated - closed, 3.0 - 1e-3);
    EXPECT_LE(seated - closed, 3.9 + 1e-3);
    EXPECT_TRUE(Shown(a, "OppoAvatar0"));
    EXPECT_EQ(GC(a).opponentsNames[0].rfind("Guest", 0), 0u);

    ASSERT_TRUE(w.runUntil([&] { return a.device->engine().sceneName() == "GameScene"; }, 10));
    EXPECT_NEAR(w.time() - seated, 3.0, 1e-3);

    ASSERT_TRUE(w.playToEnd({&a}));
    auto r = w.result(a);
    EXPECT_TRUE(r.ended);
    ASSERT_EQ(r.seatIds.size(), 2u);
    EXPECT_EQ(r.ranking.size(), 2u);
    EXPECT_FALSE(r.desync);
}

}  // namespace ludo::test
