// What the match shows a player beside the turns themselves: empty base places, unused
// corners, the pawns home, and the windows over the board.
#include <cmath>
#include <map>
#include <set>

#include "match/match_fixture.hpp"

namespace ludo::test {
namespace {

class MatchShowing : public MatchFixture {};

// With two seats the players take board corners 0 and 2, and node names carry the corner rather
// than the seat: seat 1 of such a match owns "Pawn2_0", not "Pawn1_0". That is why corners 1 and 3
// are the ones expected to be covered here.
TEST_F(MatchShowing, EmptyBasePlacesAreSocketsAndUnusedCornersAreCovered) {
    BotMatchOptions o;
    o.seats = 2;
    o.type = MyGameType::TwoPlayer;
    start(o);
    for (int p : {1, 3}) {
        // The cover has to exist before the next line follows the pointer; an ASSERT stops the
        // test here instead of crashing it.
        ASSERT_NE(node("BaseUnused" + std::to_string(p)), nullptr);
        EXPECT_TRUE(node("BaseUnused" + std::to_string(p))->activeInHierarchy()) << p;
        // Under a cover neither the sockets nor the pawns may stay active, or an unused corner
        // would still look like a seat waiting to play.
        for (int k = 0; k < 4; ++k) {
            EXPECT_FALSE(node("BaseSlot" + std::to_string(p) + "_" + std::to_string(k))->activeInHierarchy());
            EXPECT_FALSE(node("Pawn" + std::to_string(p) + "_" + std::to_string(k))->activeInHierarchy());
        }
    }
    for (int p : {0, 2}) {
        EXPECT_FALSE(node("BaseUnused" + std::to_string(p))->activeInHierarchy());
        for (int k = 0; k < 4; ++k) {
            Node* slot = node("BaseSlot" + std::to_string(p) + "_" + std::to_string(k));
            Node* pawn = node("Pawn" + std::to_string(p) + "_" + std::to_string(k));
            // Both nodes are dereferenced below, so a missing one must end the test at this point.
            ASSERT_TRUE(slot && pawn);
            EXPECT_TRUE(slot->activeInHierarchy());
            // The place looks like no pawn of any seat, and the pawn waiting there is drawn over it.
            EXPECT_EQ(slot->picture, "slot");
            // Searching backwards from position 0 can match nowhere but at the start, so a result
            // of 0 means the picture name begins with "pawn_".
            EXPECT_EQ(pawn->picture.rfind("pawn_", 0), 0u) << pawn->picture;
            // Compared exactly and not within a tolerance: a pawn waiting in base takes the very
            // coordinates of its socket.
            EXPECT_EQ(slot->position.x, pawn->position.x);
            EXPECT_EQ(slot->position.y, pawn->position.y);
            // Siblings with a higher index are drawn later, so this order keeps the socket from
            // hiding its pawn.
            EXPECT_GT(pawn->siblingIndex(), slot->siblingIndex());
            // The socket is fully opaque and shares the red channel of its corner's dice
            // background, which ties it to the seat's colour even though its picture is not a
            // pawn.
            EXPECT_EQ(slot->color.a, 255);
            EXPECT_EQ(slot->color.r, node("DiceBackground" + std::to_string(p))->color.r);
        }
    }
}

// Takes the symbol of pawn 0 as the reference for a seat, holds the seat's other pawns and sockets
// to it, and collects the references in a set. Two seats with the same symbol would leave fewer
// than four entries, so the size check at the end proves that they differ.
TEST_F(MatchShowing, EachSeatsPawnsCarryASymbolOfTheirOwnBesideTheColour) {
    BotMatchOptions o;
    o.seats = 4;
    o.type = MyGameType::FourPlayer;
    start(o);
    std::set<std::string> symbols;
    for (int p = 0; p < 4; ++p) {
        const std::string mark = node("Pawn" + std::to_string(p) + "_0")->tags["symbol"];
        EXPECT_FALSE(mark.empty());
        symbols.insert(mark);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(node("Pawn" + std::to_string(p) + "_" + std::to_string(k))->tags["symbol"], mark);
            EXPECT_EQ(node("BaseSlot" + std::to_string(p) + "_" + std::to_string(k))->tags["symbol"], mark);
        }
    }
    EXPECT_EQ(symbols.size(), 4u);
}

// Does not fix which corner stays empty: it counts the covers, and demands that a corner shows its
// pawn and its player panel exactly when it has no cover. Moving the third player to another
// corner would still pass, while a cover over an occupied corner would not.
TEST_F(MatchShowing, ThreeSeatsLeaveTheFourthCornerVisiblyEmpty) {
    BotMatchOptions o;
    o.seats = 3;
    o.type = MyGameType::FourPlayer;
    start(o);
    int covered = 0;
    for (int p = 0; p < 4; ++p) {
        const bool empty = node("BaseUnused" + std::to_string(p))->activeInHierarchy();
        covered += empty;
        EXPECT_EQ(node("Pawn" + std::to_string(p) + "_0")->activeInHierarchy(), !empty) << p;
        EXPECT_EQ(node("Player" + std::to_string(p))->activeInHierarchy(), !empty) << p;
    }
    EXPECT_EQ(covered, 1);
}

TEST_F(MatchShowing, PawnsHomeEachKeepAPlaceOfTheirOwn) {
    BotMatchOptions o;
    o.seats = 2;
    o.type = MyGameType::TwoPlayer;
    start(o);
    // Placing the pawns sets their board index; the explicit layoutSquare below is what the drawn
    // positions are checked after.
    for (int k = 0; k < 3; ++k) place(0, k, rules::kFinalIndex);
    Device::Scope s(*device);
    const int final0 = ctl->board.squareIdAt(0, rules::kFinalIndex);
    ctl->layoutSquare(final0);
    std::set<std::pair<int, int>> spots;
    const Vec2 square = ctl->squares[size_t(final0)]->node().position;
    for (int k = 0; k < 3; ++k) {
        Node* pawn = node("Pawn0_" + std::to_string(k));
        // Positions are rounded to whole units before they enter the set, so pawns that differ by
        // a mere fraction can fall on one entry and fail the count of three.
        spots.insert({int(std::lround(pawn->position.x)), int(std::lround(pawn->position.y))});
        // Inside the seat's triangle of the centre, below the middle of the board.
        EXPECT_GT(pawn->position.y, 0.0f);
        // Together with y > 0 this bounds the triangle between the two diagonals that opens
        // downwards from the centre. A pawn at (10, 30) lies inside it, one at (30, 10) would lie
        // in the triangle of a neighbouring side.
        EXPECT_LT(std::fabs(pawn->position.x), pawn->position.y);
        // Smaller than on an ordinary square, where three pawns get 1.05 - 0.05 * 3 = 0.9.
        EXPECT_LT(pawn->scale.x, 0.7f);
    }
    EXPECT_EQ(spots.size(), 3u);
    EXPECT_GT(square.y, 0.0f);
}

// The scripted bot value of 1 is exactly what a seat needs after nearlyHome, so the bot finishes
// on its first roll if it gets the turn. The default bet of 500 is part of the texts expected
// below.
BotMatchOptions TwoSeats(int32_t bet = 500) {
    BotMatchOptions o;
    o.seats = 2;
    o.type = MyGameType::TwoPlayer;
    o.bet = bet;
    o.botScript = BotScript({1});
    return o;
}

// Bet, mode and bot script stay at their defaults.
BotMatchOptions FourSeatsOf(MyGameType type) {
    BotMatchOptions o;
    o.seats = 4;
    o.type = type;
    return o;
}

class ResultWindow : public MatchFixture {
protected:
    // Leaves the seat one step from finishing: three pawns are home and the fourth stands one
    // index before it, so a roll of 1 ends the seat's game. It takes the seat number, as place()
    // does, not the board corner used in node names.
    void nearlyHome(int seat) {
        for (int k = 0; k < 3; ++k) place(seat, k, rules::kFinalIndex);
        place(seat, 3, rules::kFinalIndex - 1);
    }
    // A node that does not exist counts as not shown, so false covers both a hidden window and one
    // that was not built.
    bool shown(const std::string& name) {
        Node* n = node(name);
        return n && n->activeInHierarchy();
    }
};

TEST_F(ResultWindow, AWinSaysSoWithTheCoinsItBrought) {
    start(TwoSeats(), 0);
    nearlyHome(0);
    // Gives the first turn time to open the dice; the forced value must then be set before the
    // tap, because it applies to the next local roll.
    advance(0.2);
    forceNextLocalRoll(1);
    ASSERT_TRUE(tap("Dice0"));
    advance(2);
    ASSERT_TRUE(shown("ResultWindow"));
    EXPECT_EQ(node("ResultTitle")->text, "You won!");
    // The coins are net of the stake: two bets of 500 make the prize of 1 000, less the player's
    // own 500 leaves 500. Thousands are set apart by a space.
    EXPECT_EQ(node("ResultCoins")->text, "You won 500 coins (prize 1 000, bet 500)");
    // The lone prize sits in the middle of the window.
    EXPECT_EQ(node("ResultPrize0")->position.x, 0.0f);
    EXPECT_FALSE(shown("ResultPrize1"));
}

TEST_F(ResultWindow, ALossSaysSoAndNamesTheBetLost) {
    start(TwoSeats(2000), 1);
    nearlyHome(1);  // the bot rolls 1 first and finishes
    // Waits for the window instead of a fixed time, since the bot takes a delay before it rolls;
    // 30 is the limit on the virtual clock.
    ASSERT_TRUE(world.runUntil([&] { return ui->FinishWindowActive; }, 30));
    EXPECT_EQ(node("ResultTitle")->text, "You lost: 2nd place");
    EXPECT_EQ(node("ResultCoins")->text, "You lost your bet of 2 000 coins");
}

TEST_F(ResultWindow, NothingBehindItCanBePressed) {
    start(TwoSeats(), 0);
    nearlyHome(0);
    advance(0.2);
    forceNextLocalRoll(1);
    ASSERT_TRUE(tap("Dice0"));
    advance(2);
    ASSERT_TRUE(shown("ResultWindow"));
    for (const char* behind : {"LeaveButton", "TIPButton", "Avatar2", "Dice0"}) {
        SCOPED_TRACE(behind);
        // The node must be there, otherwise the refused tap below would prove nothing.
        ASSERT_NE(node(behind), nullptr);
        EXPECT_FALSE(tap(behind));
    }
    // The same query tells the two leave buttons apart: the one on the board lies beneath the
    // window, the one on the window does not.
    EXPECT_TRUE(node("LeaveButton")->underModal());
    EXPECT_FALSE(node("ResultLeaveButton")->underModal());
    // The refused tap on LeaveButton must not have changed the scene either.
    EXPECT_EQ(engine().sceneName(), scenes::Match);
    ASSERT_TRUE(tap("ResultLeaveButton"));
    advance(0.1);
    EXPECT_EQ(engine().sceneName(), scenes::Menu);
}

// The bet is not set here, so the leave text with 500 coins and the first prize of 1 500 in the
// tests below rest on the default bet.
BotMatchOptions FourSeats() {
    BotMatchOptions o;
    o.seats = 4;
    o.type = MyGameType::FourPlayer;
    return o;
}

// Seats 0 and 2 form one team, 1 and 3 the other. Both teams are put one step from the end and
// seat 0 has the first turn, so its forced 1 settles the match before the bot on seat 1 can play
// its scripted 1.
TEST_F(ResultWindow, TeamPlayMarksThePartnerAndEndsAsATeam) {
    BotMatchOptions o;
    o.type = MyGameType::teamplay;
    o.seats = 4;
    o.botScript = BotScript({1});
    start(o, 0);
    EXPECT_EQ(node("TeamTag0")->text, "Your team");
    EXPECT_EQ(node("TeamTag2")->text, "Your partner");
    EXPECT_EQ(node("TeamTag1")->text, "Other team");
    EXPECT_EQ(node("TeamTag3")->text, "Other team");
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(shown("TeamTag" + std::to_string(p)));
    // Partners share a tag colour and opponents differ from it; comparing the green channel is
    // enough to tell the two colours apart.
    EXPECT_EQ(node("TeamTag0")->color.g, node("TeamTag2")->color.g);
    EXPECT_NE(node("TeamTag0")->color.g, node("TeamTag1")->color.g);
    // Both teams a pawn from home: the local player's roll of 1 completes his team, the bot's the other.
    nearlyHome(0);
    // The partner is completely home, which leaves the last pawn of seat 0 as the one thing the
    // team still lacks.
    for (int k = 0; k < 4; ++k) place(2, k, rules::kFinalIndex);
    nearlyHome(1);
    for (int k = 0; k < 4; ++k) place(3, k, rules::kFinalIndex);
    advance(0.2);
    forceNextLocalRoll(1);
    ASSERT_TRUE(tap("Dice0"));
    ASSERT_TRUE(world.runUntil([&] { return ui->FinishWindowActive; }, 30));
    EXPECT_EQ(node("ResultTitle")->text, "Your team won!");
    // Notes are looked up by player name, so the order of the rows does not matter. A name that is
    // absent from the window yields an empty note and fails the comparison.
    std::map<std::string, std::string> notes;
    for (int r = 0; r < 4; ++r) notes[node("ResultName" + std::to_string(r))->text] = node("ResultNote" + std::to_string(r))->text;
    EXPECT_EQ(notes[ui->seat(2)->name], "Your partner");
    EXPECT_EQ(notes[ui->seat(1)->name], "Other team");
    EXPECT_EQ(notes[ui->seat(3)->name], "Other team");
    // A finished seat keeps its name on the board.
    EXPECT_EQ(node("Name2")->text, ui->seat(2)->name);
}

TEST_F(ResultWindow, OutsideTeamPlayNobodyIsTagged) {
    start(FourSeatsOf(MyGameType::FourPlayer));
    for (int p = 0; p < 4; ++p) EXPECT_FALSE(shown("TeamTag" + std::to_string(p)));
}

// Derives from ResultWindow for its shown() helper.
class Leaving : public ResultWindow {};

// Goes through the question twice: the first time Stay must close it and leave the match usable,
// which the second tap on LeaveButton proves, and the second time the confirmation leads to the
// menu.
TEST_F(Leaving, LeaveAsksFirstAndStayKeepsTheMatch) {
    start(FourSeats(), 0);
    advance(0.2);
    ASSERT_TRUE(tap("LeaveButton"));
    advance(0.1);
    EXPECT_EQ(engine().sceneName(), scenes::Match);
    ASSERT_TRUE(shown("LeaveConfirmWindow"));
    EXPECT_EQ(node("LeaveConfirmText")->text, "You give up the match and your bet of 500 coins is not returned.");
    // Nothing of the match answers while it asks.
    EXPECT_FALSE(tap("Dice0"));
    EXPECT_FALSE(tap("LeaveButton"));
    ASSERT_TRUE(tap("LeaveStayButton"));
    EXPECT_FALSE(shown("LeaveConfirmWindow"));
    ASSERT_TRUE(tap("LeaveButton"));
    ASSERT_TRUE(tap("LeaveConfirmButton"));
    advance(0.1);
    EXPECT_EQ(engine().sceneName(), scenes::Menu);
}

TEST_F(Leaving, EscapeAsksBeforeLeavingAndEscapeAgainStays) {
    start(FourSeats(), 0);
    advance(0.2);
    engine().pressBack();
    // A frame runs after the key so that the press is handled before the window is checked.
    world.frame(0.01);
    ASSERT_TRUE(shown("LeaveConfirmWindow"));
    engine().pressBack();
    world.frame(0.01);
    EXPECT_FALSE(shown("LeaveConfirmWindow"));
    EXPECT_EQ(engine().sceneName(), scenes::Match);
    // Escape closes whichever window is on top, and only that one.
    ASSERT_TRUE(tap("Avatar2"));
    ASSERT_TRUE(tap("AddFriendButton"));
    ASSERT_TRUE(shown("AddedFriendWindow"));
    engine().pressBack();
    world.frame(0.01);
    EXPECT_FALSE(shown("AddedFriendWindow"));
    EXPECT_TRUE(shown("PlayerInfoWindow"));
    EXPECT_FALSE(shown("LeaveConfirmWindow"));
}

// Closing the application takes the same window as leaving, but its button then quits instead of
// returning to the menu. While no question is open the engine is told to ask first; once the
// question is up that flag drops, and a quit is requested when the player confirms.
TEST_F(Leaving, ClosingTheWindowMidMatchAsksAndThenQuits) {
    start(FourSeats(), 0);
    advance(0.2);
    EXPECT_TRUE(engine().askBeforeClosing);
    engine().pressClose();
    world.frame(0.01);
    ASSERT_TRUE(shown("LeaveConfirmWindow"));
    EXPECT_EQ(node("LeaveConfirmButton")->text, "Leave and quit");
    EXPECT_FALSE(engine().askBeforeClosing) << "a second close while asked quits at once";
    EXPECT_FALSE(engine().quitRequested());
    ASSERT_TRUE(tap("LeaveConfirmButton"));
    EXPECT_TRUE(engine().quitRequested());
}

TEST_F(Leaving, AWindowOverTheMatchTakesTheTapsAndSaysTheMatchGoesOn) {
    start(FourSeats(), 0);
    // The note expected below is the one for the player's own turn, so the window may not be
    // opened before that turn has begun.
    ASSERT_TRUE(world.runUntil([&] { return gc().isMyTurn; }, 10));
    advance(0.1);
    ASSERT_TRUE(tap("Avatar2"));
    ASSERT_TRUE(shown("PlayerInfoWindow"));
    EXPECT_FALSE(tap("Dice0"));
    EXPECT_FALSE(tap("LeaveButton"));
    EXPECT_EQ(node("PlayerInfoMatchNote")->text, "It is your turn and your clock runs: close this to play.");
    // The friend request's answer covers the information window rather than mixing with it.
    ASSERT_TRUE(tap("AddFriendButton"));
    EXPECT_FALSE(tap("PlayerInfoClose"));
    EXPECT_TRUE(node("PlayerInfoClose")->underModal());
    // Full opacity keeps the information window beneath from showing through the answer.
    EXPECT_EQ(node("AddedFriendPanel")->color.a, 255);
    ASSERT_TRUE(tap("AddedFriendOk"));
    ASSERT_TRUE(tap("PlayerInfoClose"));
    // The dice takes the tap again once both windows are closed, in the reverse order of their
    // opening, and while the turn is still running.
    EXPECT_TRUE(tap("Dice0"));
}

TEST_F(Leaving, TheBannerSaysWhoseTurnItIsAndWhyATurnPassed) {
    start(FourSeats(), 0);
    EXPECT_EQ(node("FirstPrizeLabel")->text, "1st");
    EXPECT_EQ(node("SecondPrizeLabel")->text, "2nd");
    EXPECT_EQ(node("FirstPrizeText")->text, "1 500");
    ASSERT_TRUE(world.runUntil([&] { return gc().isMyTurn; }, 10));
    advance(0.1);
    EXPECT_EQ(node("TurnBanner")->text, "Your turn: click your dice or press Space");
    forceNextLocalRoll(3);  // every pawn is in base: nothing can move
    ASSERT_TRUE(tap("Dice0"));
    // Long enough for the roll to be shown and explained, yet still before the turn is handed on.
    advance(0.7);
    EXPECT_EQ(node("TurnBanner")->text, "No pawn can move with a 3: your turn passes");
    ASSERT_TRUE(world.runUntil([&] { return !gc().isMyTurn; }, 5));
    advance(3);
    // Searches for the ending alone, because the text before it depends on which player has the
    // turn by now.
    EXPECT_NE(node("TurnBanner")->text.find(" is playing"), std::string::npos) << node("TurnBanner")->text;
    // A turn lost to the clock says so.
    ASSERT_TRUE(world.runUntil([&] { return gc().isMyTurn; }, 60));
    // Nothing is pressed during this turn, so it can end by the clock alone; the limit of 30
    // leaves room for the 20 seconds a player has.
    ASSERT_TRUE(world.runUntil([&] { return !gc().isMyTurn; }, 30));
    EXPECT_EQ(events("turnEnd").back()["reason"], "time-out");
    EXPECT_EQ(node("TurnBanner")->text, "Time is up: your turn passed");
}

class Keyboard : public ResultWindow {
protected:
    void press(Key k) {
        engine().pressKey(k);
        world.frame(0.01);
    }
    std::vector<nlohmann::json> localRolls() {
        std::vector<nlohmann::json> out;
        for (auto& e : events("roll"))
            if (e["seat"] == ui->myIndex) out.push_back(e);
        return out;
    }
    // The local seat's turn with its pawns 0 and 1 out (at 5 and 12) and a 3 rolled by the
    // keyboard's `rollKey`: two pawns lit.
    void rollAThreeWithTwoPawnsOut(Key rollKey = Key::Enter) {
        start(FourSeats(), 0);
        place(0, 0, 5);
        place(0, 1, 12);
        ASSERT_TRUE(world.runUntil([&] { return gc().isMyTurn; }, 10));
        advance(0.1);
        forceNextLocalRoll(3);
        press(rollKey);
        advance(1);
    }
};

// The bot on seat 1 starts, so both keys are first pressed while the local dice is closed and must
// leave no roll behind; the same key then rolls exactly once in the player's own turn.
TEST_F(Keyboard, SpaceRollsTheLocalDiceOnlyWhenItIsOpen) {
    start(FourSeats(), 1);
    advance(0.2);
    ASSERT_FALSE(gc().isMyTurn);
    press(Key::Space);
    press(Key::Enter);
    EXPECT_TRUE(localRolls().empty());
    ASSERT_TRUE(world.runUntil([&] { return gc().isMyTurn; }, 30));
    advance(0.1);
    press(Key::Space);
    ASSERT_EQ(localRolls().size(), 1u);
}

TEST_F(Keyboard, NumberKeysPickAmongTheLitPawns) {
    ASSERT_NO_FATAL_FAILURE(rollAThreeWithTwoPawnsOut());
    ASSERT_EQ(localRolls().size(), 1u);
    {
        Device::Scope scope(*device);
        ASSERT_EQ(ui->pickablePawns().size(), 2u);
    }
    const std::string pick = "Pick a lit pawn: click it or press its number";
    EXPECT_EQ(node("TurnBanner")->text, pick);
    EXPECT_TRUE(shown("PawnKey0_0"));
    EXPECT_EQ(node("PawnKey0_0")->text, "1");
    EXPECT_EQ(node("PawnKey0_1")->text, "2");
    EXPECT_FALSE(shown("PawnKey0_2")) << "a pawn in base cannot move with a 3";
    press(Key::Digit2);
    auto moves = events("move");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["pawn"], 1);
    EXPECT_EQ(moves[0]["from"], 12);
    EXPECT_FALSE(shown("PawnKey0_0"));
    advance(0.1);
    EXPECT_NE(node("TurnBanner")->text, pick) << "nothing is lit once the pawn is picked";
}

// The lit pawns are read from the seat's list of pawns as it stands: a list changed after they
// were first read (a lit pawn swapped with one in base) is followed at once.
TEST_F(Keyboard, TheLitPawnsFollowTheSeatsListOfPawns) {
    ASSERT_NO_FATAL_FAILURE(rollAThreeWithTwoPawnsOut());
    Device::Scope scope(*device);
    auto& pawns = ui->PlayersPawns[0];
    PownController* first = pawns[0];
    PownController* second = pawns[1];
    ASSERT_EQ(ui->pickablePawns(), (std::vector<PownController*>{first, second}));
    std::swap(pawns[0], pawns[2]);  // the first lit pawn now sits third, a pawn in base first
    EXPECT_EQ(ui->pickablePawns(), (std::vector<PownController*>{second, first}));
    std::swap(pawns[0], pawns[2]);
    pawns[1] = nullptr;
    EXPECT_EQ(ui->pickablePawns(), (std::vector<PownController*>{first}));
    pawns[1] = second;
    EXPECT_EQ(ui->pickablePawns(), (std::vector<PownController*>{first, second}));
}

TEST_F(Keyboard, ArrowsAndEnterPickAPawnToo) {
    ASSERT_NO_FATAL_FAILURE(rollAThreeWithTwoPawnsOut(Key::Space));
    press(Key::Right);
    EXPECT_EQ(node("Pawn0_0")->tags.count("focus"), 1u);
    press(Key::Right);
    EXPECT_EQ(node("Pawn0_0")->tags.count("focus"), 0u);
    EXPECT_EQ(node("Pawn0_1")->tags.count("focus"), 1u);
    press(Key::Enter);
    auto moves = events("move");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["pawn"], 1);
}

TEST_F(Keyboard, TabMovesBetweenTheButtonsOfTheTopWindow) {
    start(FourSeats(), 1);
    advance(0.2);
    ASSERT_TRUE(tap("Avatar2"));
    press(Key::Tab);
    EXPECT_EQ(node("AddFriendButton")->tags.count("focus"), 1u);
    press(Key::Tab);
    EXPECT_EQ(node("AddFriendButton")->tags.count("focus"), 0u);
    EXPECT_EQ(node("PlayerInfoClose")->tags.count("focus"), 1u);
    press(Key::Tab);
    EXPECT_EQ(node("AddFriendButton")->tags.count("focus"), 1u) << "the focus goes round within the window";
    // From AddFriendButton one step back goes round to PlayerInfoClose, so Enter presses that
    // button and the window closes.
    press(Key::BackTab);
    press(Key::Enter);
    EXPECT_FALSE(shown("PlayerInfoWindow"));
    EXPECT_TRUE(localRolls().empty()) << "Enter in a window never rolls";
}

}  // namespace
}  // namespace ludo::test
