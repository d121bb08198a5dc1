// Ranking, payout, departures and the result window of a match against bots.
#include "match/match_fixture.hpp"
#include "menu/game_complete_controller.hpp"
#include "menu/small_scripts.hpp"

namespace ludo::test {
namespace {

BotMatchOptions Seats(int n, int32_t bet = 500, std::string script = BotScript({1})) {
    BotMatchOptions o;
    o.seats = n;
    o.type = n == 2 ? MyGameType::TwoPlayer : MyGameType::FourPlayer;
    o.bet = bet;
    o.botScript = std::move(script);
    return o;
}

class MatchFinish : public MatchFixture {
protected:
    // Three pawns home and the last one a single step from it.
    void nearlyHome(int seat) {
        for (int k = 0; k < 3; ++k) place(seat, k, rules::kFinalIndex);
        place(seat, 3, rules::kFinalIndex - 1);
    }
    int32_t coins() { return gc().myPlayerData.GetCoins(); }
    std::vector<int> places() {
        std::vector<int> out;
        for (auto& e : events("finish")) out.push_back(e["seat"].get<int>() * 10 + e["place"].get<int>());
        return out;
    }
    bool shown(const std::string& name) {
        Node* n = node(name);
        return n && n->activeInHierarchy();
    }
    // A two-seat match against the human HUMAN1 (seat 0 here), both ready, `firstSeat` to move.
    void startAgainstHuman1(int firstSeat) {
        start(Seats(2), firstSeat, [](GameController& g) {
            g.opponentsIDs[0] = "HUMAN1";
            g.readyPlayersCount = 2;
        });
    }
};

struct PrizeCase {
    int seats;
    int32_t first, second;
};
class MatchPrizes : public MatchFinish, public ::testing::WithParamInterface<PrizeCase> {};

TEST_P(MatchPrizes, FollowTheSeatCountAndTheBetIsChargedAtTheStart) {
    const PrizeCase c = GetParam();
    start(Seats(c.seats, 2000));
    EXPECT_EQ(ui->firstPlacePrize, c.first);
    EXPECT_EQ(ui->secondPlacePrize, c.second);
    EXPECT_EQ(node("FirstPrizeText")->text, GroupedCoins(c.first));
    EXPECT_EQ(shown("SecondPrize"), c.second != 0);
    EXPECT_EQ(coins(), 5000 - 2000);
    EXPECT_EQ(gc().myPlayerData.GetPlayedGamesCount(), 1);
}
INSTANTIATE_TEST_SUITE_P(Seats, MatchPrizes,
                         ::testing::Values(PrizeCase{2, 4000, 0}, PrizeCase{3, 4000, 2000}, PrizeCase{4, 6000, 2000}));

TEST_F(MatchFinish, WinningATwoSeatMatchPaysTwiceTheBetAndRanksTheBotSecond) {
    start(Seats(2), 0);
    nearlyHome(0);
    advance(0.2);
    forceNextLocalRoll(1);
    ASSERT_TRUE(tap("Dice0"));
    advance(2);
    EXPECT_EQ(places(), (std::vector<int>{1, 12}));
    EXPECT_EQ(coins(), 5000 - 500 + 1000);
    EXPECT_EQ(gc().myPlayerData.GetTotalEarnings(), 1000);
    EXPECT_EQ(gc().myPlayerData.GetTwoPlayerWins(), 1);
    EXPECT_TRUE(ui->FinishWindowActive);
    EXPECT_TRUE(shown("ResultWindow"));
    EXPECT_FALSE(shown("ResultPrize1")) << "two seats have no second prize";
    EXPECT_EQ(engine().soundCount("win"), 1);
}

TEST_F(MatchFinish, SecondPlaceOfFourPaysTheBetAndCountsNoWin) {
    start(Seats(4), 1);
    nearlyHome(1);  // the bot rolls 1 first and finishes
    nearlyHome(0);
    advance(0.1 + 2 + 0.6 + 0.2 + 1.5);
    ASSERT_EQ(places(), (std::vector<int>{11}));
    ASSERT_TRUE(gc().isMyTurn == false);
    // The two other bots roll 1 with every pawn in base; then it is the local player's turn.
    ASSERT_TRUE(world.runUntil([&] { return gc().isMyTurn; }, 30));
    forceNextLocalRoll(1);
    advance(0.5);
    ASSERT_TRUE(tap("Dice0"));
    advance(2);
    EXPECT_EQ(places(), (std::vector<int>{11, 2}));
    EXPECT_EQ(coins(), 5000 - 500 + 500);
    EXPECT_EQ(gc().myPlayerData.GetTotalEarnings(), 500);
    EXPECT_EQ(gc().myPlayerData.GetFourPlayerWins(), 0);
    EXPECT_FALSE(ui->FinishWindowActive) << "two bots still play";
    EXPECT_TRUE(shown("TIPButton"));
}

TEST_F(MatchFinish, FirstOfFourWatchesUntilOneBotIsLeftWhichIsRankedLast) {
    start(Seats(4), 0);
    nearlyHome(0);
    nearlyHome(1);
    nearlyHome(2);
    advance(0.2);
    forceNextLocalRoll(1);
    ASSERT_TRUE(tap("Dice0"));
    advance(1.5);
    EXPECT_EQ(places(), (std::vector<int>{1}));
    EXPECT_TRUE(shown("TIPButton"));
    EXPECT_EQ(gc().myPlayerData.GetFourPlayerWins(), 1);
    // While the others play on, the tip says what a finished player may do.
    EXPECT_FALSE(shown("TIPPanel"));
    ASSERT_TRUE(tap("TIPButton"));
    EXPECT_TRUE(shown("TIPPanel"));
    ASSERT_TRUE(world.runUntil([&] { return ui->FinishWindowActive; }, 30));
    EXPECT_EQ(places(), (std::vector<int>{1, 12, 23, 34}));
    EXPECT_EQ(coins(), 5000 - 500 + 1500);
    // Once the result window shows, the tip and its stale line are gone and nothing behind it answers.
    EXPECT_FALSE(shown("TIPPanel"));
    EXPECT_FALSE(tap("TIPButton"));
    EXPECT_FALSE(tap("LeaveButton"));
    EXPECT_EQ(node("ResultTitle")->text, "You won!");
}

TEST_F(MatchFinish, LeavingAfterFinishingShowsTheResultWindowFirst) {
    start(Seats(4), 0);
    nearlyHome(0);
    advance(0.2);
    forceNextLocalRoll(1);
    ASSERT_TRUE(tap("Dice0"));
    advance(1.5);
    ASSERT_TRUE(ui->iFinished);
    ASSERT_TRUE(tap("LeaveButton"));
    advance(0.1);
    EXPECT_EQ(engine().sceneName(), scenes::Match);
    EXPECT_TRUE(shown("ResultWindow"));
    ASSERT_TRUE(tap("ResultLeaveButton"));
    advance(0.1);
    EXPECT_EQ(engine().sceneName(), scenes::Menu);
    EXPECT_EQ(engine().prefs().GetInt("GamesPlayed", 0), 2);
    EXPECT_FALSE(gc().gameSceneStarted);
}

TEST_F(MatchFinish, TheOpponentLeavingATwoSeatMatchMakesTheLocalPlayerFirst) {
    joinRoom({"HUMAN1"});
    start(Seats(2), 0, [](GameController& g) {
        g.opponentsIDs[0] = "HUMAN1";
        g.opponentsNames[0] = "Ann";
        g.readyPlayersCount = 2;
    });
    ASSERT_EQ(ui->seat(0)->id, "HUMAN1");
    advance(1);
    room->memberLeaves(2);
    advance(0.1);
    EXPECT_TRUE(logged("Player disconnected: HUMAN1"));
    EXPECT_EQ(places(), (std::vector<int>{11}));
    EXPECT_EQ(coins(), 5000 - 500 + 1000);
    EXPECT_TRUE(ui->FinishWindowActive);
    ASSERT_FALSE(room->raised.empty());
    EXPECT_EQ(room->raised.back().code, EnumRoom::FinishedGame);
    EXPECT_EQ(std::get<std::string>(room->raised.back().content), "LOCAL");
}

TEST_F(MatchFinish, ADepartureDuringABotsTurnLeavesTheBotPlayingAndSkipsTheSeat) {
    joinRoom({"HUMAN1"});
    start(Seats(3, 500, BotScript({3})), 2, [](GameController& g) {
        g.opponentsIDs[0] = "HUMAN1";
        g.readyPlayersCount = 3;
    });
    place(0, 0, 10);  // the human's pawn on the board goes home when he leaves
    advance(1);       // the bot (seat 2) is thinking
    room->memberLeaves(2);
    Device::Scope s(*device);
    EXPECT_EQ(ctl->board.at({0, 0}), -1);
    EXPECT_EQ(ctl->board.square(ctl->board.squareIdAt(0, 10)).count, 0);
    EXPECT_EQ(ui->currentPlayerIndex, 2) << "the bot keeps its turn";
    world.advance(5);
    auto ends = events("turnEnd");
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends[0]["seat"], 2);
    EXPECT_EQ(ends[0]["next"], 1) << "the departed seat 0 is skipped";
}

TEST_F(MatchFinish, ADepartureBeforeTheFirstTurnNoLongerHoldsTheStart) {
    joinRoom({"HUMAN1"});
    start(Seats(3), 1, [](GameController& g) { g.opponentsIDs[0] = "HUMAN1"; });
    advance(2);
    EXPECT_FALSE(ui->AllPlayersReady) << "waiting for the human to be ready";
    room->memberLeaves(2);
    advance(0.2);
    EXPECT_TRUE(ui->AllPlayersReady);
    EXPECT_TRUE(gc().isMyTurn);
}

TEST_F(MatchFinish, TheSeatDrawnToMoveFirstLeavingPassesTheFirstTurnOn) {
    joinRoom({"HUMAN1"});
    start(Seats(3), 0, [](GameController& g) { g.opponentsIDs[0] = "HUMAN1"; });
    advance(1);
    room->memberLeaves(2);
    advance(0.2);
    EXPECT_EQ(ui->currentPlayerIndex, 1);
    EXPECT_TRUE(gc().isMyTurn);
    EXPECT_TRUE(node("Dice0")->interactable);
}

// A member's messages apply in the order he sent them: one that could apply at once still
// waits behind an earlier one of his that waits.
TEST_F(MatchFinish, AMessageWaitsBehindAnEarlierOneOfItsSenderThatWaits) {
    joinRoom({"HUMAN1"});
    startAgainstHuman1(0);
    advance(1);
    ASSERT_EQ(ui->currentPlayerIndex, 0) << "the human holds the turn";
    // His finish, before any move that ranks him here: it waits for the match to rank him.
    room->deliver(EnumRoom::FinishedGame, std::string("HUMAN1"), 2);
    EXPECT_TRUE(places().empty());
    // The end of his turn, sent after it, is his to send, yet waits behind it.
    room->deliver(EnumRoom::NextPlayerTurn, int32_t(0), 2);
    EXPECT_EQ(ui->currentPlayerIndex, 0);
    EXPECT_TRUE(events("turnEnd").empty());
    // Alone, the same message passes the turn at once.
    startAgainstHuman1(0);
    advance(1);
    ASSERT_EQ(ui->currentPlayerIndex, 0);
    room->deliver(EnumRoom::NextPlayerTurn, int32_t(0), 2);
    EXPECT_EQ(ui->currentPlayerIndex, 1);
}

TEST_F(MatchFinish, RemoteMessagesCountOnlyFromTheirSender) {
    joinRoom({"HUMAN1"});
    startAgainstHuman1(0);
    advance(1);
    ASSERT_EQ(ui->currentPlayerIndex, 0);
    // The local player (member 1) cannot pass the human's turn, and a wrong seat is ignored.
    room->deliver(EnumRoom::NextPlayerTurn, int32_t(0), 1);
    room->deliver(EnumRoom::NextPlayerTurn, int32_t(1), 2);
    EXPECT_EQ(ui->currentPlayerIndex, 0);
    // Nor can anyone finish another player.
    room->deliver(EnumRoom::FinishedGame, std::string("LOCAL"), 2);
    EXPECT_TRUE(places().empty());
    room->deliver(EnumRoom::NextPlayerTurn, int32_t(0), 2);
    EXPECT_EQ(ui->currentPlayerIndex, 1);
    EXPECT_TRUE(gc().isMyTurn);
}

struct OutOfTurnCase {
    const char* name;
    uint8_t code;
    std::string content;
};
class OutOfTurn : public MatchFinish, public ::testing::WithParamInterface<OutOfTurnCase> {};

// A member whose seat does not hold the turn here moves nothing here: his message waits for
// his turn (this device may be behind his), and until then the match is as it was.
TEST_P(OutOfTurn, ARollMoveOrRemovalFromAMemberWithoutTheTurnChangesNothing) {
    joinRoom({"HUMAN1"});  // seat 0; the local player is seat 1
    startAgainstHuman1(1);
    place(0, 0, 10);
    place(1, 0, 20);
    advance(0.5);
    ASSERT_EQ(ui->currentPlayerIndex, 1);
    ASSERT_TRUE(gc().isMyTurn);
    Device::Scope s(*device);
    const uint64_t before = rules::MatchDigest(ctl->match);
    room->deliver(GetParam().code, GetParam().content, 2);
    advance(2);
    EXPECT_EQ(rules::MatchDigest(ctl->match), before);
    EXPECT_TRUE(events("roll").empty());
    EXPECT_TRUE(events("move").empty());
    EXPECT_EQ(ctl->board.at({1, 0}), 20);
    EXPECT_EQ(ctl->board.at({0, 0}), 10);
    EXPECT_TRUE(node("Dice0")->interactable) << "the local player's turn goes on";
    EXPECT_EQ(ui->waitingRemote(), 1u);
}
INSTANTIATE_TEST_SUITE_P(Messages, OutOfTurn,
                         ::testing::Values(OutOfTurnCase{"Roll", EnumGame::DiceRoll, "6;0"},
                                           OutOfTurnCase{"Move", EnumGame::PawnMove, "0;0;3"},
                                           OutOfTurnCase{"RemoveTheLocalPawn", EnumGame::PawnRemove, "1;0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The turn holder's device is the authority for his moves, but a move the board here cannot
// make (a pawn in base without the opening value, a walk past the final square) would take a
// pawn off its path: it is dropped and said in the log, and the match stays as it was.
TEST_F(MatchFinish, AMoveTheBoardCannotMakeIsDroppedEvenFromTheTurnHolder) {
    joinRoom({"HUMAN1"});  // seat 0, holding the first turn
    startAgainstHuman1(0);
    place(0, 1, 54);  // pawn 1 three squares before its final square; pawn 0 is in base
    advance(0.5);
    ASSERT_EQ(ui->currentPlayerIndex, 0);
    Device::Scope s(*device);
    const uint64_t before = rules::MatchDigest(ctl->match);
    for (const char* move : {"0;0;3", "1;0;6"}) {
        room->deliver(EnumGame::PawnMove, std::string(move), 2);
        advance(2);
        EXPECT_EQ(rules::MatchDigest(ctl->match), before) << move;
    }
    EXPECT_EQ(ctl->board.at({0, 0}), -1);
    EXPECT_EQ(ctl->board.at({0, 1}), 54);
    EXPECT_TRUE(events("move").empty());
    EXPECT_TRUE(logged("Dropped a move that cannot be made here: pawn 0 of seat 0 by 3 from member 2"));
    EXPECT_TRUE(logged("Dropped a move that cannot be made here: pawn 1 of seat 0 by 6 from member 2"));
}

TEST_F(MatchFinish, AMalformedMessageFromTheTurnHolderIsLoggedOnceAndDropped) {
    joinRoom({"HUMAN1"});  // seat 0, holding the first turn
    startAgainstHuman1(0);
    advance(0.5);
    Device::Scope s(*device);
    const uint64_t before = rules::MatchDigest(ctl->match);
    room->deliver(EnumGame::DiceRoll, std::string("9;0"), 2);
    room->deliver(EnumGame::PawnMove, std::string("0;0"), 2);
    room->deliver(EnumRoom::NextPlayerTurn, std::string("0"), 2);
    advance(1);
    EXPECT_EQ(rules::MatchDigest(ctl->match), before);
    EXPECT_TRUE(events("roll").empty());
    int lines = 0;
    for (auto& l : engine().logLines()) lines += l.rfind("Dropped a malformed message", 0) == 0;
    EXPECT_EQ(lines, 3) << "one line for each message, whichever scripts listen";
    EXPECT_TRUE(logged("Dropped a malformed message 50 from member 2"));
    EXPECT_EQ(ui->currentPlayerIndex, 0);
    EXPECT_EQ(ui->waitingRemote(), 0u);
}

// The turn holder speaks for his own seat only: a roll or move he raises for a seat he does
// not hold (outside team play) moves nothing, and his own turn goes on.
class ForAnotherSeat : public MatchFinish, public ::testing::WithParamInterface<OutOfTurnCase> {};
TEST_P(ForAnotherSeat, TheTurnHolderCannotRollOrMoveForAnotherSeat) {
    joinRoom({"HUMAN1"});  // seat 0, holding the first turn; the local player is seat 1
    startAgainstHuman1(0);
    place(1, 0, 20);
    advance(0.5);
    Device::Scope s(*device);
    ASSERT_EQ(ui->currentPlayerIndex, 0);
    const uint64_t before = rules::MatchDigest(ctl->match);
    room->deliver(GetParam().code, GetParam().content, 2);
    advance(2);
    EXPECT_EQ(rules::MatchDigest(ctl->match), before);
    EXPECT_TRUE(events("roll").empty());
    EXPECT_TRUE(events("move").empty());
    EXPECT_EQ(ctl->board.at({1, 0}), 20);
    EXPECT_EQ(ui->currentPlayerIndex, 0);
}
INSTANTIATE_TEST_SUITE_P(Messages, ForAnotherSeat,
                         ::testing::Values(OutOfTurnCase{"RollForTheLocalSeat", EnumGame::DiceRoll, "6;1"},
                                           OutOfTurnCase{"MoveOfTheLocalPawn", EnumGame::PawnMove, "0;1;3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MatchFinish, AddingABotAsAFriendPretendsToSucceed) {
    start(Seats(2));
    advance(0.2);
    ASSERT_TRUE(tap("Avatar2"));
    EXPECT_TRUE(shown("PlayerInfoWindow"));
    EXPECT_EQ(node("PlayerInfoName")->text, ui->seat(1)->name);
    ASSERT_TRUE(tap("AddFriendButton"));
    EXPECT_TRUE(shown("AddedFriendWindow"));
    EXPECT_TRUE(logged("Add Friend - It's bot!"));
}

TEST_F(MatchFinish, TheResultWindowListsFinishedThenPlayingSeats) {
    start(Seats(4));
    Device::Scope s(*device);
    GameCompleteController* result = nullptr;
    struct Case {
        std::vector<int> finished, playing;
        bool secondPrizeShown;
        std::vector<bool> rows, badges, highlight;
    };
    const Case cases[] = {
        // One finished, two playing: no second prize and no badges for the unplaced.
        {{0}, {1, 2}, false, {true, true, true, false}, {true, false, false, true}, {true, false, false, false}},
        // One finished, one playing: the second prize goes, the badge stays.
        {{1}, {0}, false, {true, true, false, false}, {true, true, true, true}, {false, true, false, false}},
        // Everyone ranked: both prizes, every badge, the local player's row alone highlighted.
        {{2, 0, 1, 3}, {}, true, {true, true, true, true}, {true, true, true, true}, {false, true, false, false}},
    };
    for (const Case& c : cases) {
        // A fresh window each time, as every match builds its own.
        engine().LoadScene(scenes::Match);
        world.frame(0);
        ui = GameUIControllerScript::instanceCAllBAck();
        result = node("GameFinishWindow")->getScript<GameCompleteController>();
        std::vector<std::shared_ptr<PlayerObject>> f, p;
        for (int i : c.finished) f.push_back(ui->playerObjects[size_t(i)]);
        for (int i : c.playing) p.push_back(ui->playerObjects[size_t(i)]);
        result->showWindow(f, p, 1500, 500);
        EXPECT_TRUE(shown("ResultWindow"));
        EXPECT_EQ(shown("ResultPrize1"), c.secondPrizeShown);
        EXPECT_EQ(node("ResultPrizeText0")->text, "1 500");
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(shown("ResultRow" + std::to_string(r)), c.rows[size_t(r)]);
            if (!c.rows[size_t(r)]) continue;
            EXPECT_EQ(node("ResultPlace" + std::to_string(r))->activeSelf(), c.badges[size_t(r)]);
            EXPECT_EQ(node("ResultHighlight" + std::to_string(r))->activeSelf(), c.highlight[size_t(r)]);
        }
    }
}

}  // namespace
}  // namespace ludo::test
