// Finishes that used to put the devices of a room out of step: a team completed by a bot
// partner, a remote partner's finish, a partner who leaves, and a remote finish with a bot
// next, each with its messages arriving before, during and after the walk they follow.
#include "match/lockstep_harness.hpp"

#include <nlohmann/json.hpp>

namespace ludo::test {
namespace {

std::vector<nlohmann::json> Events(LinkedRooms::Peer& p, const std::string& kind = {}) {
    std::vector<nlohmann::json> out;
    for (auto& l : p.transcript.lines) {
        auto j = nlohmann::json::parse(l);
        if (j.contains("event") && (kind.empty() || j["event"] == kind)) out.push_back(j);
    }
    return out;
}

// "v,v,...;d,d,...": every bot roll `value`, every delay `delay`.
std::string Script(int value, float delay = 2.0f) {
    std::string s;
    for (int i = 0; i < 100; ++i) s += (i ? "," : "") + std::to_string(value);
    s += ";";
    for (int i = 0; i < 100; ++i) s += (i ? "," : "") + std::to_string(delay);
    return s;
}

// The delay of the k-th message of member `from` (1-based members), the rest arriving at once.
struct Timing {
    const char* name;
    std::vector<double> delays;  // by message, in the order the sender raised them
};
// A one-square walk takes 0.13 s: the move message held back makes the messages after it arrive
// with it, before the walk here has ended; a short hold lands them during it; none, after it.
const Timing kTimings[] = {{"before", {0, 1.0, 0, 0, 0}}, {"during", {0, 0.05, 0, 0, 0}}, {"after", {0, 0, 0.5, 0.5, 0.5}}};

void UseTiming(LinkedRooms& link, int sender, const Timing& t) {
    auto counts = std::make_shared<std::map<std::pair<int, int>, size_t>>();
    link.delay = [counts, sender, t](int from, int to) {
        if (from != sender) return 0.0;
        size_t k = (*counts)[{from, to}]++;
        return k < t.delays.size() ? t.delays[k] : 0.0;
    };
}

class Finishes : public ::testing::TestWithParam<Timing> {};

// The devices' turn digests agree as far as both have played (one may be a turn ahead).
void ExpectSameTurns(LinkedRooms::Peer& a, LinkedRooms::Peer& b) {
    auto x = OutcomeOf(a).turnDigests, y = OutcomeOf(b).turnDigests;
    const size_t n = std::min(x.size(), y.size());
    ASSERT_GT(n, 0u);
    x.resize(n), y.resize(n);
    EXPECT_EQ(x, y);
}

// A bot partner makes the team's last move: both partners are ranked, the turn passes once, and
// the next seat's roll is its own and is resolved.
TEST(TeamFinish, ABotPartnerCompletingTheTeamPassesTheTurnOnceAndPaysTheLocalPartnerSecond) {
    LinkedRooms link;
    headless::World world;
    LockstepOptions o;
    o.type = MyGameType::teamplay;
    o.humans = {"P0"};
    o.bots = {"Q_BOT1", "R_BOT2", "S_BOT3"};
    o.botScript = Script(1);
    o.firstSeat = 2;
    o.autoplay = false;
    StartLockstep(world, link, o);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (int k = 0; k < 4; ++k) PlaceEverywhere(link, 0, k, rules::kFinalIndex);
    for (int k = 0; k < 3; ++k) PlaceEverywhere(link, 2, k, rules::kFinalIndex);
    PlaceEverywhere(link, 2, 3, rules::kFinalIndex - 1);
    LinkedRooms::Peer& p = *link.peers[0];
    ASSERT_TRUE(world.runUntil([&] { return Events(p, "finish").size() == 2; }, 30)) << "the team never finished";
    world.advance(20);
    auto finish = Events(p, "finish");
    EXPECT_EQ(finish[0]["seat"], 2);
    EXPECT_EQ(finish[1]["seat"], 0);
    EXPECT_EQ(finish[1]["prize"], 500) << "the local partner is second: one bet";
    // After the finish, each turn is one roll of the seat holding it, ended before the next seat rolls.
    auto ev = Events(p);
    size_t at = 0;
    while (ev[at]["event"] != "finish") ++at;
    int expected = 3;
    int rollsThisTurn = 0;
    for (size_t i = at; i < ev.size(); ++i) {
        if (ev[i]["event"] == "roll") {
            EXPECT_EQ(ev[i]["seat"], expected) << "a roll on the wrong seat's dice";
            ++rollsThisTurn;
        }
        if (ev[i]["event"] == "turnEnd") {
            EXPECT_EQ(ev[i]["seat"], expected);
            EXPECT_EQ(rollsThisTurn, 1) << "seat " << expected << " rolled " << rollsThisTurn << " times";
            expected = ev[i]["next"];
            rollsThisTurn = 0;
        }
    }
    Device::Scope scope(*p.device);
    EXPECT_EQ(GameController::Instance().myPlayerData.GetCoins(), 5000 - 500 + 500);
    EXPECT_EQ(p.ctl->match.status[0], rules::SeatStatus::Ranked);
}

// A remote partner's last move: his finish may arrive before his walk has ended here; the local
// player is ranked second and leaves the turn order on both devices.
TEST_P(Finishes, ARemotePartnersFinishRanksTheLocalPartnerOnEveryDevice) {
    LinkedRooms link;
    headless::World world;
    LockstepOptions o;
    o.type = MyGameType::teamplay;
    o.humans = {"P0", "R2"};  // seats 0 and 2: partners
    o.bots = {"Q_BOT1", "S_BOT3"};
    o.botScript = Script(3);
    o.firstSeat = 2;
    o.autoplay = false;
    StartLockstep(world, link, o);
    ASSERT_FALSE(HasFatalFailure());
    UseTiming(link, 2, GetParam());
    for (int k = 0; k < 4; ++k) PlaceEverywhere(link, 0, k, rules::kFinalIndex);
    for (int k = 0; k < 3; ++k) PlaceEverywhere(link, 2, k, rules::kFinalIndex);
    PlaceEverywhere(link, 2, 3, rules::kFinalIndex - 1);
    LinkedRooms::Peer& local = *link.peers[0];
    LinkedRooms::Peer& partner = *link.peers[1];
    world.advance(0.3);
    ForceNextRoll(*partner.device, 1);
    ASSERT_TRUE(headless::World::tap(*partner.device, "Dice0"));
    world.advance(10);
    for (LinkedRooms::Peer* p : {&local, &partner}) {
        Device::Scope scope(*p->device);
        const rules::Match& m = p->ctl->match;
        EXPECT_EQ(m.place[2], 1) << p->ui->myIndex;
        EXPECT_EQ(m.place[0], 2) << p->ui->myIndex;
        EXPECT_NE(m.current, 0) << p->ui->myIndex;
        EXPECT_NE(m.current, 2) << p->ui->myIndex;
    }
    Device::Scope scope(*local.device);
    EXPECT_EQ(GameController::Instance().myPlayerData.GetCoins(), 5000 - 500 + 500);
    EXPECT_TRUE(local.ui->iFinished);
    ExpectSameTurns(local, partner);
}

// A remote human's last move with a bot next: the arrival counts for him, and the bot gets no
// roll of its own from it, here as on his device.
TEST_P(Finishes, ARemoteFinishWithABotNextCountsForTheHumanOnly) {
    LinkedRooms link;
    headless::World world;
    LockstepOptions o;
    o.type = MyGameType::FourPlayer;
    o.humans = {"P0", "Q1"};
    o.bots = {"R_BOT2", "S_BOT3"};
    o.botScript = Script(3);
    o.firstSeat = 1;
    o.autoplay = false;
    StartLockstep(world, link, o);
    ASSERT_FALSE(HasFatalFailure());
    UseTiming(link, 2, GetParam());
    for (int k = 0; k < 3; ++k) PlaceEverywhere(link, 1, k, rules::kFinalIndex);
    PlaceEverywhere(link, 1, 3, rules::kFinalIndex - 1);
    LinkedRooms::Peer& local = *link.peers[0];
    LinkedRooms::Peer& remote = *link.peers[1];
    world.advance(0.3);
    ForceNextRoll(*remote.device, 1);
    ASSERT_TRUE(headless::World::tap(*remote.device, "Dice0"));
    world.advance(8);
    for (LinkedRooms::Peer* p : {&local, &remote}) {
        Device::Scope scope(*p->device);
        const rules::Match& m = p->ctl->match;
        EXPECT_EQ(m.board.finishedPawns[1], 4) << p->ui->myIndex;
        EXPECT_EQ(m.board.finishedPawns[2], 0) << p->ui->myIndex;
        EXPECT_EQ(m.place[1], 1) << p->ui->myIndex;
        for (auto& e : Events(*p, "extraRoll")) EXPECT_NE(e["seat"], 2) << "the bot rolled again for the human's arrival";
    }
    ExpectSameTurns(local, remote);
}

INSTANTIATE_TEST_SUITE_P(MessagesArriving, Finishes, ::testing::ValuesIn(kTimings),
                         [](const auto& info) { return std::string(info.param.name); });

// A partner who leaves takes his pawns off the board, and with them his pawns home: two more
// arrivals of his pawns cannot complete the team while two of them stand in base.
TEST(TeamFinish, APartnerWhoLeavesCountsNoPawnHomeAnyMore) {
    for (double leaveDelay : {0.0, 0.1, 1.5}) {
        LinkedRooms link;
        headless::World world;
        LockstepOptions o;
        o.type = MyGameType::teamplay;
        o.humans = {"P0", "R2"};
        o.bots = {"Q_BOT1", "S_BOT3"};
        o.botScript = Script(3);
        o.firstSeat = 0;
        o.autoplay = false;
        StartLockstep(world, link, o);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        link.delay = [leaveDelay](int, int) { return leaveDelay; };
        for (int k = 0; k < 4; ++k) PlaceEverywhere(link, 0, k, rules::kFinalIndex);
        PlaceEverywhere(link, 2, 0, rules::kFinalIndex);
        PlaceEverywhere(link, 2, 1, rules::kFinalIndex);
        PlaceEverywhere(link, 2, 2, 20);
        LinkedRooms::Peer& local = *link.peers[0];
        LinkedRooms::Peer& partner = *link.peers[1];
        {
            Device::Scope scope(*partner.device);
            partner.room->leaveRoom();
        }
        world.advance(leaveDelay + 0.5);
        Device::Scope scope(*local.device);
        const rules::Match& m = local.ctl->match;
        EXPECT_EQ(m.status[2], rules::SeatStatus::Departed) << leaveDelay;
        EXPECT_EQ(m.board.finishedPawns[2], 0) << leaveDelay;
        EXPECT_EQ(m.teamMark[2], 0) << leaveDelay;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(m.board.pos[2][size_t(k)], -1) << leaveDelay;
        EXPECT_EQ(m.place[0], 0) << "the local player is not ranked for pawns in base";
        // The local player plays on with his partner's pawns, from base.
        EXPECT_EQ(m.moverOf(0), 2);
    }
}

}  // namespace
}  // namespace ludo::test
