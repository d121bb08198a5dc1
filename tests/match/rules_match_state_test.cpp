// The match record outlives every match of an app run: what the reset leaves behind
// is what the next match starts from, and the custom rules chosen in the menu must
// still be readable when the match scene starts, after their panel is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/enums.hpp"
#include "base/game_controller.hpp"
#include "base/player_object.hpp"
#include "match/pown_controller.hpp"
#include "platform/headless/world.hpp"
#include "platform/node.hpp"

namespace ludo {
namespace {

// The order of the members matters, as they are initialised from top to bottom: the world must
// exist before it can add a device, and the scope must make that device current before
// GameController::Instance() is asked for. Destruction runs the other way, so the scope ends
// before the world goes.
struct StateFixture : ::testing::Test {
    headless::World world;
    Device& dev = world.addDevice(Engine::Options{.seed = 9, .preferencesPath = {}, .logPath = {}}, "phone");
    Device::Scope scope{dev};
    GameController& gc = GameController::Instance();
};

using MatchRecord = StateFixture;

TEST_F(MatchRecord, StartsWithTheGivenValues) {
    EXPECT_EQ(gc.mode, MyGameMode::Classic);
    EXPECT_EQ(gc.type, MyGameType::TwoPlayer);
    EXPECT_EQ(gc.requiredPlayers, 4);
    EXPECT_EQ(gc.payoutCoins, 15000000);
    // The count of ready players starts at 1 while the count of current players starts at 0; the
    // reset has to restore these same two numbers.
    EXPECT_EQ(gc.readyPlayersCount, 1);
    EXPECT_EQ(gc.currentPlayersCount, 0);
    // Partners are two seats apart, so the teams alternate around the board.
    EXPECT_EQ(gc.teamAplayer, (std::array<int32_t, 2>{0, 2}));
    EXPECT_EQ(gc.teamBplayer, (std::array<int32_t, 2>{1, 3}));
    EXPECT_FLOAT_EQ(gc.playerTime, 20);
    EXPECT_FALSE(gc.myPlayerData.loaded());
    EXPECT_FALSE(gc.needToKillOpponentToEnterHome);
}

// Gives the fields values other than those of a fresh record, so that a cleared field can be told
// from a kept one, then resets once and checks the two groups in turn.
TEST_F(MatchRecord, ResetClearsTheMatchAndKeepsTheRest) {
    // A team match that has just ended, with everything the menu and the room had set.
    gc.mode = MyGameMode::Master;
    gc.type = MyGameType::teamplay;
    gc.payoutCoins = 50000;
    gc.tableNumber = 3;
    gc.privateRoomID = "12345678";
    gc.nameMy = "Zoe";
    gc.myPlayerIndex = 2;
    // Even a default UserData makes loaded() true, which is enough to see that the reset does not
    // drop the local player's data.
    gc.myPlayerData.data = platform::UserData{};
    gc.botDiceValues = {6, 1};
    gc.botDelays = {2.0f, 2.5f};
    gc.firstPlayerInGame = 3;
    gc.gameSceneStarted = true;
    gc.readyPlayersCount = 4;
    gc.opponentsIDs = {"A", "_BOT1", "_BOT2"};
    gc.opponentsNames = {"Ann", "Bot 1", "Bot 2"};
    gc.opponentsAvatars = {"avatar_1", "avatar_2", "avatar_3"};
    gc.currentPlayersCount = 4;
    gc.opponentDisconnected = true;
    gc.offlineMode = true;
    // The four marks are set through their own names here and read back through teamMark(seat)
    // after the reset.
    gc.player0 = gc.player1 = gc.player2 = gc.player3 = 4;
    Node& manager = dev.engine().root().addChild("manager");
    gc.dialog = &manager;

    gc.resetAllData();

    EXPECT_FALSE(gc.gameSceneStarted);
    EXPECT_EQ(gc.readyPlayersCount, 1);
    // The entries are emptied but stay in place: indexes 0 to 2 must remain readable after the
    // reset.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gc.opponentsIDs[i], "");
        EXPECT_EQ(gc.opponentsNames[i], "");
        EXPECT_EQ(gc.opponentsAvatars[i], "");
    }
    EXPECT_EQ(gc.currentPlayersCount, 0);
    EXPECT_FALSE(gc.opponentDisconnected);
    EXPECT_FALSE(gc.offlineMode);
    for (int seat = 0; seat < 4; ++seat) EXPECT_EQ(gc.teamMark(seat), 0) << seat;

    // The configuration, the local player, the bot script and the references stay.
    EXPECT_EQ(gc.mode, MyGameMode::Master);
    EXPECT_EQ(gc.type, MyGameType::teamplay);
    EXPECT_EQ(gc.payoutCoins, 50000);
    EXPECT_EQ(gc.tableNumber, 3);
    EXPECT_EQ(gc.privateRoomID, "12345678");
    EXPECT_EQ(gc.nameMy, "Zoe");
    EXPECT_EQ(gc.myPlayerIndex, 2);
    EXPECT_TRUE(gc.myPlayerData.loaded());
    EXPECT_EQ(gc.botDiceValues, (std::vector<int32_t>{6, 1}));
    EXPECT_EQ(gc.firstPlayerInGame, 3);
    // The pointer is kept as it is, so the reset does not detach the record from nodes that are
    // still alive.
    EXPECT_EQ(gc.dialog, &manager);
}

// Compares addresses, not values: teamMark must return a reference to the field itself, so that
// writing through it changes player0 to player3.
TEST_F(MatchRecord, TeamMarksAreNamedBySeat) {
    int32_t* marks[] = {&gc.player0, &gc.player1, &gc.player2, &gc.player3};
    for (int seat = 0; seat < 4; ++seat) EXPECT_EQ(&gc.teamMark(seat), marks[seat]);
}

// Pins the numbers behind the names. A new enumerator put in the middle of a list would shift
// those after it and fail here, instead of changing the meaning of the codes that messages carry.
TEST(MatchCodes, AsTheRoomMessagesCarryThem) {
    EXPECT_EQ(int(MyGameType::TwoPlayer), 0);
    EXPECT_EQ(int(MyGameType::FourPlayer), 1);
    EXPECT_EQ(int(MyGameType::Private), 2);
    EXPECT_EQ(int(MyGameType::teamplay), 3);
    EXPECT_EQ(int(MyGameMode::Classic), 0);
    EXPECT_EQ(int(MyGameMode::Master), 1);
    EXPECT_EQ(int(MyGameMode::Quick), 2);
    EXPECT_EQ(int(MyGameMode::custom), 3);
    const std::vector<std::pair<int, int>> codes = {
        {EnumGame::DiceRoll, 50},          {EnumGame::PawnMove, 51},          {EnumGame::PawnRemove, 52},
        {EnumRoom::BeginPrivateGame, 171}, {EnumRoom::NextPlayerTurn, 172},   {EnumRoom::StartWithBots, 173},
        {EnumRoom::StartGame, 174},        {EnumRoom::SendChatMessage, 175},  {EnumRoom::SendChatEmojiMessage, 176},
        {EnumRoom::AddFriend, 177},        {EnumRoom::FinishedGame, 178},     {EnumRoom::ReadyToPlay, 179}};
    for (auto& [code, expected] : codes) EXPECT_EQ(code, expected);
    // The member names go into the room key.
    for (auto t : {MyGameType::TwoPlayer, MyGameType::FourPlayer, MyGameType::Private, MyGameType::teamplay}) {
        // Starts out as the enumerator with value 0, which is TwoPlayer. For that one the
        // comparison would hold even if nothing had been parsed, so the returned success has to be
        // checked as well.
        MyGameType back{};
        ASSERT_TRUE(ParseGameType(Name(t), back));
        EXPECT_EQ(back, t);
    }
    for (auto m : {MyGameMode::Classic, MyGameMode::Master, MyGameMode::Quick, MyGameMode::custom}) {
        MyGameMode back{};
        ASSERT_TRUE(ParseGameMode(Name(m), back));
        EXPECT_EQ(back, m);
    }
    // These two are spelled in lower case, unlike the other names; a key built from them changes
    // if the spelling does.
    EXPECT_STREQ(Name(MyGameType::teamplay), "teamplay");
    EXPECT_STREQ(Name(MyGameMode::custom), "custom");
}

// ------------------------------------------------------------------ the custom rules panel

using CustomRules = StateFixture;

// The first argument of setChoices is the opening value and the third the blockades; the same
// option goes to both, while the home lock in the middle stays at 0. Option 0 gives an opening
// value of 6 without blockades, option 1 gives 1 with them, and 2 or -1 falls back to 0 and none.
TEST_F(CustomRules, TheThreeChoicesAsTheMatchReadsThem) {
    struct Case {
        int option;
        int openValue;
        bool blockades;
    };
    // Only the first two options of each list mean anything; an opening value of 0 never opens.
    for (const Case c : {Case{0, 6, false}, Case{1, 1, true}, Case{2, 0, false}, Case{-1, 0, false}}) {
        RulesController::setChoices(c.option, 0, c.option);
        EXPECT_EQ(RulesController::Open_LudoPown(), c.openValue) << c.option;
        // In spite of its name the function returns true when blockades are allowed.
        EXPECT_EQ(RulesController::canMakeJointisnull(), c.blockades) << c.option;
    }
}

// Option 0 turns the lock on and option 1 turns it off; option 2 leaves it as it was, which is why
// that one is tried from both starting states. The flag in the record and the lock node of each
// seat must agree afterwards.
TEST_F(CustomRules, TheHomeLockChoiceSetsTheLockAndShowsIt) {
    std::vector<std::shared_ptr<PlayerObject>> seats;
    std::vector<Node*> locks;
    for (int s = 0; s < 2; ++s) {
        seats.push_back(std::make_shared<PlayerObject>("Bot", "_BOT" + std::to_string(s), ""));
        Node& lock = dev.engine().root().addChild("homeLock" + std::to_string(s));
        seats.back()->homeLockObjects = &lock;
        locks.push_back(&lock);
    }
    // The record holds a bare pointer to this local vector. It is set back to null at the end of
    // the test, because the pointer would otherwise outlast the vector.
    gc.playerObjects = &seats;
    struct Case {
        int option;
        bool before, after;
    };
    for (const Case c : {Case{0, false, true}, Case{1, true, false}, Case{2, true, true}, Case{2, false, false}}) {
        gc.needToKillOpponentToEnterHome = c.before;
        // The nodes start in the same state as the flag, so a change seen below comes from
        // needkillenterhome().
        for (Node* l : locks) l->SetActive(c.before);
        // List 1 is the home lock; list 0 holds the opening value and list 2 the blockades.
        RulesController::choose(1, c.option);
        RulesController::needkillenterhome();
        EXPECT_EQ(gc.needToKillOpponentToEnterHome, c.after) << c.option;
        for (Node* l : locks) EXPECT_EQ(l->activeSelf(), c.after) << c.option;
    }
    gc.playerObjects = nullptr;
}

TEST_F(CustomRules, ChoicesOutliveThePanelAndANewPanelStartsAfresh) {
    Node& panel = dev.engine().root().addChild("RulesPanel");
    auto& rules = panel.addScript<RulesController>();
    // Adding the script is enough to register the panel as the current instance.
    EXPECT_EQ(RulesController::instanceCallBack(), &rules);
    Node& play = dev.engine().root().addChild("playbutton");
    play.SetActive(false);
    rules.playbutton = &play;
    RulesController::choose(0, 1);
    RulesController::choose(2, 1);
    RulesController::choose(7, 1);  // no such list: nothing happens
    // Saving brings up the play button and hides the panel, but the panel still exists until it is
    // destroyed below.
    rules.SaveRules();
    EXPECT_TRUE(play.activeSelf());
    EXPECT_FALSE(panel.activeSelf());
    panel.Destroy();
    // Advancing the world lets the destruction take effect before the instance is looked up.
    world.advance(0.01);
    EXPECT_EQ(RulesController::instanceCallBack(), nullptr);
    // The match scene reads them after the menu is gone.
    EXPECT_EQ(RulesController::Open_LudoPown(), 1);
    EXPECT_TRUE(RulesController::canMakeJointisnull());

    // A second panel puts the choices back to option 0, hence an opening value of 6 and no
    // blockades, although 1 and blockades were chosen before.
    dev.engine().root().addChild("RulesPanel2").addScript<RulesController>();
    EXPECT_EQ(RulesController::Open_LudoPown(), 6);
    EXPECT_FALSE(RulesController::canMakeJointisnull());
}

// The static calls of RulesController act on the device whose scope is current. The inner block
// switches to the second device, registers a panel and chooses 1 there; when it ends the first
// device is current again and still reads 6. Destroying the first panel must then leave the second
// one and its choice untouched.
TEST_F(CustomRules, EachDeviceHasItsOwnPanel) {
    auto& mine = dev.engine().root().addChild("RulesPanel").addScript<RulesController>();
    Device& other = world.addDevice(Engine::Options{.seed = 10, .preferencesPath = {}, .logPath = {}}, "tablet");
    RulesController* theirs = nullptr;
    {
        Device::Scope s(other);
        EXPECT_EQ(RulesController::instanceCallBack(), nullptr);
        theirs = &other.engine().root().addChild("RulesPanel").addScript<RulesController>();
        EXPECT_EQ(RulesController::instanceCallBack(), theirs);
        RulesController::choose(0, 1);
    }
    EXPECT_EQ(RulesController::instanceCallBack(), &mine);
    EXPECT_EQ(RulesController::Open_LudoPown(), 6);  // the other device's choice is its own
    mine.node().Destroy();
    world.advance(0.01);
    EXPECT_EQ(RulesController::instanceCallBack(), nullptr);
    Device::Scope s(other);
    EXPECT_EQ(RulesController::instanceCallBack(), theirs);
    EXPECT_EQ(RulesController::Open_LudoPown(), 1);
}

// ------------------------------------------------------------------ a seat's avatar panel

using AvatarPanel = StateFixture;

TEST_F(AvatarPanel, ASeatThatLeavesIsGreyedOutUnlessItHasFinished) {
    for (bool finished : {false, true}) {
        SCOPED_TRACE(finished);
        Node& panelNode = dev.engine().root().addChild("Avatar");
        auto& panel = panelNode.addScript<PlayerAvatarController>();
        Node& name = panelNode.addChild("Name");
        name.text = "Ann";
        Node& body = panelNode.addChild("Main");
        Node& left = panelNode.addChild("Left");
        left.SetActive(false);
        panel.Name = &name;
        panel.MainObject = &body;
        panel.leftRoomObject = &left;
        panel.finished = finished;
        // Both rounds run on one device whose sound count carries on, so the difference is taken
        // rather than the total.
        const int sounds = dev.engine().soundCount(panel.PlayerLeftRoomAudio);
        panel.PlayerLeftRoom();
        // A finished seat keeps its name, full size and active state and makes no sound; an
        // unfinished one loses its name, shrinks to 0.8 and shows the node for a player who left.
        EXPECT_EQ(panel.Active, finished);
        EXPECT_EQ(name.text, finished ? "Ann" : "");
        EXPECT_EQ(body.scale, finished ? (Vec2{1, 1}) : (Vec2{0.8f, 0.8f}));
        EXPECT_EQ(left.activeSelf(), !finished);
        EXPECT_EQ(dev.engine().soundCount(panel.PlayerLeftRoomAudio) - sounds, finished ? 0 : 1);
        // Removes this round's panel, so that the second round works on nodes of its own.
        panelNode.Destroy();
        world.advance(0.01);
    }
}

TEST_F(AvatarPanel, ThePlaceBadgeShowsThePicturesInPlaceOrder) {
    Node& panelNode = dev.engine().root().addChild("Avatar");
    auto& panel = panelNode.addScript<PlayerAvatarController>();
    Node& badge = panelNode.addChild("Position");
    badge.SetActive(false);
    panel.Position = &badge;
    panel.PositionSprites = {"first", "second", "third", "fourth"};
    for (int place = 1; place <= 4; ++place) {
        // Places count from 1 and the pictures from 0: place 3 shows entry 2, "third". The badge
        // starts hidden, so the first call also has to switch it on.
        panel.setPositionSprite(place);
        EXPECT_TRUE(badge.activeSelf());
        EXPECT_EQ(badge.picture, panel.PositionSprites[size_t(place - 1)]);
    }
    panel.setPositionSprite(5);  // no picture for it: the badge keeps the last one
    EXPECT_EQ(badge.picture, "fourth");
}

}  // namespace
}  // namespace ludo
