// Devices in one online world play the same match: after every turn each holds the same
// state, and at the end the same ranking and payouts, whoever leaves on the way; a device
// that drifts is caught by the digests the devices exchange.
#include <gtest/gtest.h>

#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/pown_controller.hpp"
#include "online/online_fixture.hpp"

namespace ludo::test {

using online::OnlineDevice;
using online::OnlineWorld;

struct LockstepCase {
    const char* name;
    MyGameType type;
    MyGameMode mode;
    std::array<int32_t, 3> rules;
    int humans;
    int leaver = -1;  // the device that leaves its match, if any
    int leaveAtTurn = 5;
};

const LockstepCase kCases[] = {
    {"Classic2", MyGameType::TwoPlayer, MyGameMode::Classic, {0, 0, 0}, 2},
    {"Master4", MyGameType::FourPlayer, MyGameMode::Master, {0, 0, 0}, 3},
    {"Quick4", MyGameType::FourPlayer, MyGameMode::Quick, {0, 0, 0}, 4},
    {"Custom101", MyGameType::FourPlayer, MyGameMode::custom, {1, 0, 1}, 2},
    {"TeamPlay", MyGameType::teamplay, MyGameMode::Classic, {0, 0, 0}, 2},
    {"HumanLeavesAtTurn5", MyGameType::FourPlayer, MyGameMode::Classic, {0, 0, 0}, 3, 2},
    {"MasterLeavesAtTurn5", MyGameType::FourPlayer, MyGameMode::Classic, {0, 0, 0}, 3, 0},
};

class OnlineLockstep : public ::testing::TestWithParam<std::tuple<LockstepCase, int>> {};

TEST_P(OnlineLockstep, EveryDeviceHoldsTheSameStateAfterEachTurnAndAgreesOnTheOutcome) {
    const auto& [c, seed] = GetParam();
    OnlineWorld w(Opts(uint64_t(seed) * 31 + 7, false));
    std::vector<OnlineDevice*> devices;
    for (int h = 0; h < c.humans; ++h) {
        devices.push_back(&w.addDevice("player" + std::to_string(h)));
        ASSERT_TRUE(w.login(*devices.back()));
    }
    // The first creates the room; the others find it within the wait for players.
    for (OnlineDevice* d : devices) {
        w.searchRandom(*d, c.type, c.mode, 500, c.rules);
        ASSERT_TRUE(w.runUntil([&] { return w.inRoom(*d); }, 5));
        w.advance(0.5);
    }
    ASSERT_TRUE(w.runUntil(
        [&] {
            for (OnlineDevice* d : devices)
                if (d->matchesSeen != 1) return false;
            return true;
        },
        30));
    std::vector<OnlineDevice*> stayers;
    for (int h = 0; h < c.humans; ++h)
        if (h != c.leaver) stayers.push_back(devices[size_t(h)]);
    if (c.leaver >= 0) {
        OnlineDevice& l = *devices[size_t(c.leaver)];
        ASSERT_TRUE(w.runUntil([&] { return int(w.result(l).turnDigests.size()) >= c.leaveAtTurn; }, 3600));
        Device::Scope scope(*l.device);
        l.device->realtime->leaveRoom();
    }
    ASSERT_TRUE(w.playToEnd(stayers));

    const auto first = w.result(*stayers[0]);
    ASSERT_TRUE(first.ended);
    EXPECT_GT(first.turnDigests.size(), 10u);
    const size_t seats = c.type == MyGameType::TwoPlayer ? 2 : 4;
    EXPECT_EQ(first.seatIds.size(), seats);
    for (OnlineDevice* d : stayers) {
        auto r = w.result(*d);
        EXPECT_TRUE(r.ended) << d->name;
        EXPECT_FALSE(r.desync) << d->name;
        EXPECT_EQ(r.seatIds, first.seatIds) << d->name;
        EXPECT_EQ(r.turnDigests, first.turnDigests) << d->name;
        EXPECT_EQ(r.ranking, first.ranking) << d->name;
        EXPECT_EQ(r.prizes, first.prizes) << d->name;
        EXPECT_EQ(r.digest, first.digest) << d->name;
    }
    if (c.leaver >= 0) {
        // The leaver held the same match as long as he played, and is no longer in it anywhere.
        auto l = w.result(*devices[size_t(c.leaver)]);
        ASSERT_LE(size_t(c.leaveAtTurn), l.turnDigests.size());
        for (int t = 0; t < c.leaveAtTurn; ++t) EXPECT_EQ(l.turnDigests[size_t(t)], first.turnDigests[size_t(t)]);
        const std::string leaverId = w.manager(*devices[size_t(c.leaver)])->BackendId;
        for (OnlineDevice* d : stayers) {
            Device::Scope scope(*d->device);
            auto* ui = GameUIControllerScript::instanceCAllBAck();
            const int seat = ui->GetPlayerPosition(leaverId);
            ASSERT_GE(seat, 0);
            EXPECT_EQ(ui->rules()->match.status[size_t(seat)], rules::SeatStatus::Departed) << d->name;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(ui->rules()->match.board.pos[size_t(seat)][size_t(k)], -1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OnlineLockstep, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Range(1, 21)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_seed" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A device whose board has drifted from the others' is found at the next turn, on both sides,
// once, with the turn, the seat and both digests in the log and the transcript.
TEST(OnlineDesync, ADeviceWithACorruptedBoardIsCaughtAtTheNextTurn) {
    OnlineWorld w(Opts(21));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    ASSERT_TRUE(w.login(a));
    ASSERT_TRUE(w.login(b));
    w.searchRandom(a, MyGameType::TwoPlayer, MyGameMode::Classic, 500);
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    w.searchRandom(b, MyGameType::TwoPlayer, MyGameMode::Classic, 500);
    ASSERT_TRUE(w.runUntil([&] { return a.matchesSeen == 1 && b.matchesSeen == 1; }, 20));
    ASSERT_TRUE(w.runUntil([&] { return w.result(b).turnDigests.size() >= 3; }, 600));
    EXPECT_FALSE(w.result(a).desync || w.result(b).desync);
    {
        // A pawn of b's that only b's device sees on the track.
        Device::Scope scope(*b.device);
        auto* ui = GameUIControllerScript::instanceCAllBAck();
        auto& board = ui->rules()->board;
        const int seat = ui->myIndex;
        for (int k = 0; k < 4; ++k)
            if (board.pos[size_t(seat)][size_t(k)] < 0) {
                board.pos[size_t(seat)][size_t(k)] = 30;
                break;
            }
    }
    ASSERT_TRUE(w.runUntil([&] { return w.result(a).desync && w.result(b).desync; }, 600));
    for (auto* d : {&a, &b}) {
        size_t lines = 0;
        for (auto& l : d->device->engine().logLines()) lines += l.rfind("Desync after turn ", 0) == 0;
        EXPECT_EQ(lines, 1u) << d->name;
        EXPECT_EQ(d->transcript->desyncs, 1) << d->name;
        bool recorded = false;
        for (auto& l : d->transcript->lines) recorded = recorded || l.find("\"event\":\"desync\"") != std::string::npos;
        EXPECT_TRUE(recorded) << d->name;
    }
}

}  // namespace ludo::test

namespace ludo::test {

// How many turns a device had ended when it took the leaver out of play.
int TurnsBeforeDeparture(online::OnlineDevice& d) {
    int turns = 0;
    for (const auto& l : d.transcript->lines) {
        if (l.find("\"event\":\"turnEnd\"") == std::string::npos) continue;
        if (l.find("\"reason\":\"departure\"") != std::string::npos) return turns;
        ++turns;
    }
    return -1;
}

// A player leaving while a bot holds the turn: the devices that stay hear of it at their own
// moments, and take him out of play at his own turn, the same point of the match on each.
TEST(OnlineDeparture, APlayerLeavingDuringABotsTurnDepartsAtHisTurnOnEveryDevice) {
    for (int seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        OnlineWorld w(Opts(uint64_t(seed) + 40, false));
        std::vector<OnlineDevice*> d;
        for (int h = 0; h < 3; ++h) {
            d.push_back(&w.addDevice("p" + std::to_string(h)));
            ASSERT_TRUE(w.login(*d.back()));
        }
        for (OnlineDevice* x : d) {
            w.searchRandom(*x, MyGameType::FourPlayer, MyGameMode::Classic, 500);
            ASSERT_TRUE(w.runUntil([&] { return w.inRoom(*x); }, 5));
        }
        ASSERT_TRUE(w.runUntil([&] { return d[0]->matchesSeen && d[1]->matchesSeen && d[2]->matchesSeen; }, 30));
        // Wait for a bot's turn on the device that stays first.
        auto botHolds = [&] {
            auto* ui = d[0]->ui;
            return ui && ui->seat(ui->currentPlayerIndex) && ui->seat(ui->currentPlayerIndex)->isBot &&
                   ui->turnDigests.size() > 3;
        };
        ASSERT_TRUE(w.runUntil(botHolds, 3600));
        const std::string leaver = w.manager(*d[2])->BackendId;
        const int seat = d[0]->ui->GetPlayerPosition(leaver);
        {
            Device::Scope scope(*d[2]->device);
            d[2]->device->realtime->leaveRoom();
        }
        w.advance(0.2);
        // Still in play while the bot's turn goes on.
        EXPECT_TRUE(d[0]->ctl->match.isPlaying(seat));
        ASSERT_TRUE(w.runUntil([&] { return !d[0]->ctl->match.isPlaying(seat) && !d[1]->ctl->match.isPlaying(seat); },
                               600));
        EXPECT_EQ(d[0]->ctl->match.status[size_t(seat)], rules::SeatStatus::Departed);
        EXPECT_EQ(TurnsBeforeDeparture(*d[0]), TurnsBeforeDeparture(*d[1]));
        ASSERT_TRUE(w.playToEnd({d[0], d[1]}));
        EXPECT_EQ(w.result(*d[0]).turnDigests, w.result(*d[1]).turnDigests);
        EXPECT_FALSE(w.result(*d[0]).desync || w.result(*d[1]).desync);
    }
}

}  // namespace ludo::test
