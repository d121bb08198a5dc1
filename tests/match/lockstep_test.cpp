// Devices of one room hold the same match whatever their messages' delays: every turn
// ends on the same state everywhere, and the ranking and payouts agree.
#include "match/lockstep_harness.hpp"

#include <cstdio>
#include <cstdlib>

#include "match/rules/random.hpp"

namespace ludo::test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kMatches = 60;
#else
constexpr uint64_t kMatches = 1000;
#endif

// A pawn's walk of six squares, at 0.13 s a square.
constexpr double kWalk = 6 * 0.13;

struct StressCase {
    const char* name;
    MyGameType type;
    MyGameMode mode;
    std::vector<std::string> humans, bots;
};

class LockstepUnderDelays : public ::testing::TestWithParam<StressCase> {};

TEST_P(LockstepUnderDelays, EveryDeviceEndsEachTurnOnTheSameStateAndAgreesOnThePayouts) {
    const StressCase& c = GetParam();
    const char* only = std::getenv("LOCKSTEP_SEED");  // to look at one match of a failing run
    for (uint64_t seed = only ? std::strtoull(only, nullptr, 10) : 1; seed <= (only ? std::strtoull(only, nullptr, 10) : kMatches); ++seed) {
        LinkedRooms link;  // outlives the world, whose scripts unsubscribe from its rooms
        headless::World world;
        Random delays(seed * 7 + 3);
        link.delay = [&](int, int) { return double(delays.rangef(0, float(2 * kWalk))); };
        LockstepOptions o;
        o.type = c.type;
        o.mode = c.mode;
        o.humans = c.humans;
        o.bots = c.bots;
        o.seed = seed;
        o.firstSeat = int(seed % (c.humans.size() + c.bots.size()));
        StartLockstep(world, link, o);
        if (HasFatalFailure()) return;
        const bool ended = world.runUntil([&] { return AllOver(link); }, 6 * 3600);
        if (!ended)
            for (auto& p : link.peers) {
                std::string tail;
                auto& lines = p->transcript.lines;
                for (size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
                ADD_FAILURE() << "device " << p->ui->myIndex << " at t=" << world.time() << " waiting "
                              << p->ui->waitingRemote() << "\n" << tail;
            }
        if (const char* dump = std::getenv("LOCKSTEP_DUMP")) {
            for (auto& p : link.peers) {
                std::FILE* f = std::fopen((std::string(dump) + std::to_string(p->ui->myIndex)).c_str(), "w");
                for (auto& l : p->transcript.lines) std::fprintf(f, "%s\n", l.c_str());
                for (auto& l : p->device->engine().logLines()) std::fprintf(f, "LOG %s\n", l.c_str());
                std::fclose(f);
            }
        }
        ASSERT_TRUE(ended) << "seed " << seed << ": no end";
        const DeviceOutcome first = OutcomeOf(*link.peers[0]);
        const int seats = int(c.humans.size() + c.bots.size());
        ASSERT_EQ(int(first.ranking.size()), seats) << "seed " << seed;
        const rules::Prizes prizes = rules::PrizesFor(seats, o.bet);
        for (size_t k = 0; k < link.peers.size(); ++k) {
            const DeviceOutcome mine = OutcomeOf(*link.peers[k]);
            ASSERT_EQ(mine.ranking, first.ranking) << "seed " << seed << ", device " << k;
            ASSERT_EQ(mine.turnDigests, first.turnDigests) << "seed " << seed << ", device " << k;
            const int me = link.peers[k]->ui->myIndex;
            const int place = link.peers[k]->ctl->match.place[size_t(me)];
            const int32_t prize = place == 1 ? prizes.first : place == 2 ? prizes.second : 0;
            ASSERT_EQ(mine.coins, 5000 - o.bet + prize) << "seed " << seed << ", device " << k;
        }
    }
}

// Seats sort by identifier: in the first team table the two humans are partners (seats 0 and 2).
INSTANTIATE_TEST_SUITE_P(
    HumansAndBots, LockstepUnderDelays,
    ::testing::Values(StressCase{"Teams", MyGameType::teamplay, MyGameMode::Classic, {"P0", "R2"}, {"Q_BOT1", "S_BOT3"}},
                      StressCase{"FourSeats", MyGameType::FourPlayer, MyGameMode::Classic, {"P0", "Q1"},
                                 {"R_BOT2", "S_BOT3"}},
                      StressCase{"ThreeSeats", MyGameType::FourPlayer, MyGameMode::Master, {"P0", "Q1"}, {"R_BOT2"}},
                      StressCase{"QuickTeams", MyGameType::teamplay, MyGameMode::Quick, {"P0", "R2"}, {"Q_BOT1", "S_BOT3"}},
                      StressCase{"QuickFourSeats", MyGameType::FourPlayer, MyGameMode::Quick, {"P0", "Q1"}, {"R_BOT2", "S_BOT3"}},
                      StressCase{"TwoSeats", MyGameType::TwoPlayer, MyGameMode::Master, {"P0", "Q1"}, {}},
                      StressCase{"ThreeHumans", MyGameType::FourPlayer, MyGameMode::Classic, {"P0", "Q1", "R2"}, {"S_BOT3"}},
                      StressCase{"MasterTeams", MyGameType::teamplay, MyGameMode::Master, {"P0", "Q1"},
                                 {"R_BOT2", "S_BOT3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With three seats one corner stays empty; each device turns the board so that its own player
// sits bottom left, but every seat keeps its place round the board relative to the others, so
// pawns meet on the same squares everywhere.
TEST(LockstepSeats, ThreeSeatsSitInTheSameCornersOnEveryDevice) {
    for (auto humans : {std::vector<std::string>{"P0", "Q1"}, std::vector<std::string>{"Q1", "P0"}}) {
        LinkedRooms link;
        headless::World world;
        LockstepOptions o;
        o.humans = humans;
        o.bots = {"R_BOT2"};
        o.autoplay = false;
        StartLockstep(world, link, o);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::vector<int>> relative;
        for (auto& p : link.peers) {
            const auto& corner = p->ctl->board.corner;
            std::vector<int> r;
            for (int s = 0; s < 3; ++s) r.push_back((corner[size_t(s)] - corner[0] + 4) % 4);
            EXPECT_EQ(corner[size_t(p->ui->myIndex)], 0) << "the local player sits bottom left";
            relative.push_back(r);
        }
        EXPECT_EQ(relative[0], relative[1]);
        EXPECT_EQ(relative[0], (std::vector<int>{0, 1, 2}));
    }
}

}  // namespace
}  // namespace ludo::test
