// Dice, turn resolution, bots, clocks: a match against bots played on the virtual clock.
#include "match/match_fixture.hpp"
#include "scenes/headless_match.hpp"

namespace ludo::test {
namespace {

BotMatchOptions TwoSeats(MyGameMode mode = MyGameMode::Classic, std::string script = {}) {
    BotMatchOptions o;
    o.seats = 2;
    o.type = MyGameType::TwoPlayer;
    o.mode = mode;
    o.botScript = std::move(script);
    return o;
}

class MatchTurns : public MatchFixture {};

TEST_F(MatchTurns, ThirdExtraRollValueEndsTheTurnWithoutAMove) {
    start(TwoSeats(MyGameMode::Classic, BotScript({6})), /*firstSeat=*/1);
    // The checks below are about the turn's end: it must come, however long the bot thinks.
    ASSERT_TRUE(world.runUntil([&] { return !events("turnEnd").empty(); }, 60)) << "the bot's turn never ended";
    auto ev = events();
    // The bot's turn: 6 (out), 6 (a move), 6 (nothing), then the turn passes.
    std::vector<std::string> kinds;
    for (auto& e : ev) {
        if (e["event"] == "turnEnd") {
            EXPECT_EQ(e["seat"], 1);
            EXPECT_EQ(e["reason"], "third extra-roll value");
            EXPECT_EQ(e["next"], 0);
            break;
        }
        kinds.push_back(e["event"]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"roll", "move", "extraRoll", "roll", "move", "extraRoll", "roll"}));
}

TEST_F(MatchTurns, APawnReachingHomeGivesAnotherRoll) {
    start(TwoSeats(), 0);
    place(0, 0, rules::kFinalIndex - 1);  // the others stay in base: a 1 moves this pawn alone
    advance(0.2);
    forceNextLocalRoll(1);
    ASSERT_TRUE(tap("Dice0"));
    ASSERT_TRUE(world.runUntil([&] { return !events("extraRoll").empty() || !events("turnEnd").empty(); }, 10))
        << "the move never settled";
    auto extra = events("extraRoll");
    ASSERT_EQ(extra.size(), 1u) << "the turn ended instead";
    EXPECT_EQ(extra[0]["why"], "home");
    EXPECT_TRUE(events("turnEnd").empty());
    EXPECT_TRUE(node("Dice0")->interactable) << "the dice opens for the extra roll";
    Device::Scope s(*device);
    EXPECT_EQ(ctl->board.finishedPawns[0], 1);
}

TEST_F(MatchTurns, CustomOpeningValueOneGivesTheExtraRollAndSixIsOrdinary) {
    // The first bot roll reads entry 2 of the script, its extra roll entry 4.
    BotMatchOptions o = TwoSeats(MyGameMode::custom, BotScript({3, 3, 1, 3, 6}));
    o.rules = {1, 1, 0};  // open with 1, home not locked, no blockades
    start(o, 1);
    advance(11);
    auto ev = events();
    ASSERT_GE(ev.size(), 6u) << [&] { std::string s; for (auto& e : ev) s += e.dump() + "\n"; return s; }();
    EXPECT_EQ(ev[0]["event"], "roll");
    EXPECT_EQ(ev[0]["value"], 1);
    EXPECT_EQ(ev[1]["event"], "move");
    EXPECT_EQ(ev[1]["from"], -1);
    EXPECT_EQ(ev[2]["event"], "extraRoll");
    EXPECT_EQ(ev[2]["why"], "extra-roll value");
    EXPECT_EQ(ev[3]["value"], 6);
    EXPECT_EQ(ev[4]["event"], "move");
    EXPECT_EQ(ev[4]["to"], 6);
    EXPECT_EQ(ev[5]["event"], "turnEnd");
    EXPECT_EQ(ev[5]["reason"], "moved");
}

TEST_F(MatchTurns, ALoneMovablePawnMovesWithoutATap) {
    start(TwoSeats(), 0);
    place(0, 2, 5);
    advance(0.2);
    forceNextLocalRoll(3);
    ASSERT_TRUE(tap("Dice0"));
    advance(2.5);
    Device::Scope s(*device);
    EXPECT_EQ(ctl->board.at({0, 2}), 8);
    EXPECT_EQ(events("move").size(), 1u);
}

TEST_F(MatchTurns, SeveralChoicesWaitForATapOnAHighlightedPawn) {
    start(TwoSeats(), 0);
    advance(0.2);
    forceNextLocalRoll(6);
    ASSERT_TRUE(tap("Dice0"));
    advance(1);
    EXPECT_TRUE(events("move").empty());
    EXPECT_TRUE(node("Highlight0_3")->activeSelf());
    EXPECT_FALSE(tap("Dice0")) << "the dice stays shut while a pawn is to be chosen";
    ASSERT_TRUE(tap("Pawn0_3"));
    advance(0.5);
    Device::Scope s(*device);
    EXPECT_EQ(ctl->board.at({0, 3}), 0);
    EXPECT_FALSE(node("Highlight0_2")->activeSelf());
    EXPECT_TRUE(node("Dice0")->interactable) << "a six rolls again";
}

TEST_F(MatchTurns, ABlockadeThatIsTheOnlyChoiceMovesByHalf) {
    start(TwoSeats(MyGameMode::Master), 0);
    place(0, 0, 10);
    place(0, 1, 10);
    {
        Device::Scope s(*device);
        ASSERT_TRUE(ctl->board.inJoint({0, 0}));
    }
    advance(0.2);
    forceNextLocalRoll(4);
    ASSERT_TRUE(tap("Dice0"));
    advance(2);
    Device::Scope s(*device);
    EXPECT_EQ(ctl->board.at({0, 0}), 12);
    EXPECT_EQ(ctl->board.at({0, 1}), 12);
    EXPECT_TRUE(ctl->board.inJoint({0, 0}));
    ASSERT_EQ(events("move").size(), 1u);
    EXPECT_EQ(events("move")[0]["blockade"], true);
    EXPECT_EQ(events("move")[0]["steps"], 2);
}

TEST_F(MatchTurns, BotsPreferACaptureToBringingOutAndTiesGoToTheLowerPawn) {
    // Seat 1 (the bot) plays from board corner 2, so its index i is square (26 + i) % 52.
    // Entry 2 is the first roll; a choice among several takes entry 3's delay; the extra roll reads entry 4.
    start(TwoSeats(MyGameMode::Classic, BotScript({3, 3, 6, 3, 2})), 1);
    place(1, 3, 21);  // a 6 takes it to square 1, where the local pawn stands
    place(1, 1, 30);
    place(1, 2, 35);
    place(0, 0, 1);
    advance(12);
    auto moves = events("move");
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0]["pawn"], 3) << "a capture (500) beats bringing a pawn out (300) and plain moves";
    ASSERT_EQ(events("capture").size(), 1u);
    EXPECT_EQ(events("capture")[0]["seat"], 0);
    // The capture's extra roll, 2: three plain moves score alike, and the lowest pawn goes.
    EXPECT_EQ(moves[1]["seat"], 1);
    EXPECT_EQ(moves[1]["pawn"], 1);
}

TEST_F(MatchTurns, ScriptPositionAdvancesOncePerTurnStartAndChoiceAndWraps) {
    // Entry 1's delay differs, so the time of the first bot roll shows which entry was read.
    std::string script;
    for (int i = 0; i < 100; ++i) script += (i ? "," : "") + std::string("2");
    script += ";";
    for (int i = 0; i < 100; ++i) script += (i ? "," : "") + std::string(i == 1 ? "2.5" : "2");
    start(TwoSeats(MyGameMode::Classic, script), 1);
    advance(0.1 + 2.49);
    EXPECT_TRUE(events("roll").empty());
    advance(0.02);
    ASSERT_EQ(events("roll").size(), 1u);
    Device::Scope s(*device);
    EXPECT_EQ(ctl->botCounter, 1);
    ctl->botCounter = 98;
    EXPECT_EQ(ctl->scriptIndex(), 99);
    ctl->botCounter = 99;
    EXPECT_EQ(ctl->scriptIndex(), 0) << "the script wraps after its hundredth entry";
}

TEST_F(MatchTurns, ATimeOutPassesTheTurnAndTheWarningSoundsOnce) {
    start(TwoSeats(MyGameMode::Classic, BotScript({3})), 0);
    advance(0.1 + 20.2);
    auto ends = events("turnEnd");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["reason"], "time-out");
    EXPECT_EQ(ends[0]["next"], 1);
    EXPECT_TRUE(logged("Timer call finish turn"));
    EXPECT_EQ(engine().soundCount("time_warning"), 1);
    // The next own turn times out too, without a second warning.
    advance(30);
    EXPECT_GE(events("turnEnd").size(), 3u);
    EXPECT_EQ(engine().soundCount("time_warning"), 1);
}

TEST_F(MatchTurns, ARolledValueLeftUntappedTimesOutAndClearsTheHighlights) {
    start(TwoSeats(), 0);
    advance(0.2);
    forceNextLocalRoll(6);
    ASSERT_TRUE(tap("Dice0"));
    advance(21);
    auto ends = events("turnEnd");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["reason"], "time-out");
    EXPECT_TRUE(events("move").empty());
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(node("Highlight0_" + std::to_string(k))->activeSelf());
}

TEST_F(MatchTurns, TheSameSeedReplaysTheSameMatch) {
    auto run = [](uint64_t seed) {
        HeadlessMatchOptions o;
        o.seed = seed;
        o.keepTranscript = true;
        o.match.seats = 4;
        o.match.mode = MyGameMode::Master;
        return RunHeadlessMatch(o);
    };
    auto a = run(42), b = run(42), c = run(43);
    ASSERT_TRUE(a.ended) << a.error;
    EXPECT_EQ(a.transcript, b.transcript);
    EXPECT_EQ(a.turnDigests, b.turnDigests);
    EXPECT_FALSE(a.turnDigests.empty());
    EXPECT_NE(a.transcript, c.transcript);
}

}  // namespace
}  // namespace ludo::test
