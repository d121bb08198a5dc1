// Random matchmaking through the real realtime service in one process: the room, the bots'
// timings, arrivals restarting the wait, the start, and a match played to its end.
#include <gtest/gtest.h>

#include "match/game_ui_controller_script.hpp"
#include "match/room_messages.hpp"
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

namespace ludo::test {

// Everything a device holds of the match it has played, for comparing devices.
struct Played {
    std::vector<std::string> seatIds;
    std::vector<int> ranking, prizes;
    std::vector<uint64_t> turnDigests;
    friend bool operator==(const Played&, const Played&) = default;
};
inline Played PlayedOn(OnlineWorld& w, online::OnlineDevice& d) {
    auto r = w.result(d);
    return {r.seatIds, r.ranking, r.prizes, r.turnDigests};
}

TEST(RandomMatchmaking, AHumanJoiningAFourPlayerRoomRestartsTheWaitAndTheBotsTakeTheOtherSlots) {
    OnlineWorld w(Opts(5));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    ASSERT_TRUE(w.login(a));
    ASSERT_TRUE(w.login(b));
    w.searchRandom(a, MyGameType::FourPlayer, MyGameMode::Master, 2000);
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    w.advance(2.0);
    w.searchRandom(b, MyGameType::FourPlayer, MyGameMode::Master, 2000);
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(b); }, 5));
    EXPECT_EQ(Room(a).name, Room(b).name);
    EXPECT_FALSE(Shown(b, "CancelGameButton"));  // entering a room with members hides the way back
    ASSERT_TRUE(w.runUntil([&] { return Shown(a, "OppoAvatar0"); }, 5));
    const double joined = w.time();
    EXPECT_EQ(GC(a).opponentsIDs[0], GC(b).backendManager->BackendId);

    ASSERT_TRUE(w.runUntil([&] { return Logged(a, "Close room - add bots"); }, 10));
    const double closed = w.time();
    EXPECT_NEAR(closed - joined, 5.0, kFrame);
    ASSERT_TRUE(w.runUntil([&] { return GC(a).opponentsIDs[1] == "_BOT1"; }, 10));
    EXPECT_GE(w.time() - closed, 4.0 - 1e-3);
    EXPECT_LE(w.time() - closed, 4.9 + 1e-3);
    ASSERT_TRUE(w.runUntil([&] { return GC(a).opponentsIDs[2] == "_BOT2"; }, 10));
    EXPECT_GE(w.time() - closed, 5.0 - 1e-3);
    EXPECT_LE(w.time() - closed, 5.9 + 1e-3);
    // The other device placed the same bots in the same slots, each under a name of its own drawing.
    ASSERT_TRUE(w.runUntil([&] { return GC(b).opponentsIDs[2] == "_BOT2"; }, 5));
    EXPECT_EQ(GC(b).opponentsIDs[0], GC(a).backendManager->BackendId);
    EXPECT_EQ(GC(b).opponentsIDs[1], "_BOT1");
    EXPECT_EQ(GC(a).botDiceValues, GC(b).botDiceValues);
    EXPECT_EQ(GC(a).botDelays, GC(b).botDelays);

    ASSERT_TRUE(w.runUntil([&] { return b.matchesSeen == 1 && a.matchesSeen == 1; }, 10));
    ASSERT_TRUE(w.playToEnd({&a, &b}));
    Played pa = PlayedOn(w, a), pb = PlayedOn(w, b);
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(pa.seatIds.size(), 4u);
    EXPECT_EQ(pa.ranking.size(), 4u);
    EXPECT_GT(pa.turnDigests.size(), 20u);
    EXPECT_FALSE(w.result(a).desync);
    EXPECT_FALSE(w.result(b).desync);
}

}  // namespace ludo::test

namespace ludo::test {

// Only the master client decides that bots come: the same message from another member is
// dropped by everyone, and the master's own fill-in still comes when its wait runs out.
TEST(RandomMatchmaking, StartWithBotsFromAMemberWhoIsNotTheMasterIsIgnored) {
    OnlineWorld w(Opts(17));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    auto& c = w.addDevice("carol");
    for (auto* d : {&a, &b, &c}) ASSERT_TRUE(w.login(*d));
    for (auto* d : {&a, &b, &c}) {
        w.searchRandom(*d, MyGameType::FourPlayer, MyGameMode::Classic, 500);
        ASSERT_TRUE(w.runUntil([&] { return w.inRoom(*d); }, 5));
    }
    w.advance(0.5);
    ASSERT_TRUE(a.device->realtime->isMasterClient());
    {
        Device::Scope scope(*b.device);
        b.device->realtime->raiseEvent(EnumRoom::StartWithBots, {}, true);
    }
    w.advance(2);
    for (auto* d : {&a, &c}) {
        EXPECT_TRUE(Logged(*d, "Received event: 173 Sender ID: " + std::to_string(b.device->realtime->localNumber())))
            << d->name;
        EXPECT_FALSE(Logged(*d, "Close room - add bots")) << d->name;
        EXPECT_EQ(GC(*d).opponentsIDs[2], "") << d->name;
    }
    EXPECT_TRUE(Room(a).isOpen);
    ASSERT_TRUE(w.runUntil([&] { return Logged(a, "Close room - add bots"); }, 10));
    ASSERT_TRUE(w.runUntil([&] { return a.matchesSeen && b.matchesSeen && c.matchesSeen; }, 20));
    EXPECT_EQ(GC(c).opponentsIDs[2], "_BOT2");
}

}  // namespace ludo::test

namespace ludo::test {

// An in-match chat phrase holding the separator reaches the other device whole; one that
// names another member than its sender shows nowhere.
TEST(InMatchChat, APhraseHoldingTheSeparatorArrivesWholeAndOnlyFromItsOwnMember) {
    OnlineWorld w(Opts(23));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    ASSERT_TRUE(w.login(a));
    ASSERT_TRUE(w.login(b));
    w.searchRandom(a, MyGameType::TwoPlayer, MyGameMode::Classic, 500);
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    w.searchRandom(b, MyGameType::TwoPlayer, MyGameMode::Classic, 500);
    ASSERT_TRUE(w.runUntil([&] { return a.matchesSeen == 1 && b.matchesSeen == 1 && a.ui->AllPlayersReady; }, 20));
    const std::string bob = w.manager(b)->BackendId, alice = w.manager(a)->BackendId;
    PlayerObject* bobsSeat = a.ui->seat(a.ui->GetPlayerPosition(bob));
    ASSERT_TRUE(bobsSeat && bobsSeat->ChatBubbleText);
    struct Case {
        std::string phrase, member;
        bool shown;
    };
    for (const Case& c : {Case{"Hi", alice, false}, Case{";D", bob, true}, Case{"a;b;c", bob, true}}) {
        bobsSeat->ChatBubbleText->text = "-";
        {
            Device::Scope scope(*b.device);
            b.device->realtime->raiseEvent(EnumRoom::SendChatMessage, msg::Encode(msg::ChatMessage{c.phrase, c.member}),
                                           true);
        }
        w.advance(0.2);
        EXPECT_EQ(bobsSeat->ChatBubbleText->text, c.shown ? c.phrase : "-") << c.phrase;
    }
}

}  // namespace ludo::test
