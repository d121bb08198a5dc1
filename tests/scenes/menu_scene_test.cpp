// The menu starts matches against bots with the mode, bet and custom rules chosen, and its
// configuration screen says what each choice means.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "online/control_avatars_pics.hpp"
#include "platform/display_settings.hpp"
#include "platform/headless/world.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::test {
namespace {

// Drives the real menu scene on a virtual device: taps and key presses go in, and node texts,
// positions, pictures and visibility are read back. Each test registers the scenes, creates the
// persistent objects and loads the menu in that order, then advances the world so the menu is up
// before the first tap. The first test follows the choices into the match scene, and the others
// stay in the menu. Nodes are looked up by name, so renaming one in the scene breaks the tests
// that use it.
TEST(MenuScene, StartsAMatchWithTheChosenModeBetAndRules) {
    headless::World world;
    Device& d = world.addDevice({}, "menu");
    {
        Device::Scope s(d);
        scenes::RegisterAll(d.engine());
        scenes::CreatePersistentObjects(d.engine());
        d.engine().LoadScene(scenes::Menu);
    }
    world.advance(0.5);
    auto tap = [&](const std::string& n) { return headless::World::tap(d, n); };
    ASSERT_TRUE(tap("PlayOfflineButton"));
    Node* rules = d.engine().find("TablesRulesPanel");
    EXPECT_FALSE(rules->activeSelf());
    // Three taps take a fresh menu's mode button to Custom, the mode that shows the rules panel.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tap("TablesModeButton"));
    EXPECT_EQ(d.engine().find("TablesModeButton")->text, "Mode: Custom");
    EXPECT_TRUE(rules->activeSelf());
    // Switches 0 and 2 are turned on and 1 is left alone, which the match must later report as {1,
    // 0, 1}.
    ASSERT_TRUE(tap("TablesRuleButton0"));
    ASSERT_TRUE(tap("TablesRuleButton2"));
    EXPECT_EQ(d.engine().find("TablesRuleButton0")->text, "Open with 1");
    EXPECT_EQ(d.engine().find("CoinsText")->text, "5 000");
    ASSERT_EQ(d.engine().find("Table2")->text, "2 players, bet 2 000");
    // The 5 000 coins shown above cover this table's bet of 2 000, so 3 000 must be left once the
    // match has started.
    ASSERT_TRUE(tap("Table2"));
    world.advance(0.5);
    // The singletons below are reached by static calls that name no device, so the device's scope
    // is opened first.
    Device::Scope s(d);
    EXPECT_EQ(d.engine().sceneName(), scenes::Match);
    GameController& gc = GameController::Instance();
    EXPECT_EQ(gc.mode, MyGameMode::custom);
    EXPECT_EQ(gc.payoutCoins, 2000);
    EXPECT_EQ(gc.customRuleOptions, (std::array<int32_t, 3>{1, 0, 1}));
    auto* ui = GameUIControllerScript::instanceCAllBAck();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->playerObjects.size(), 2u);
    EXPECT_EQ(gc.myPlayerData.GetCoins(), 3000);
}

// Gives each test its own world with the menu already loaded, so no choice or preference carries
// over from another test.
class Menu : public ::testing::Test {
protected:
    headless::World world;
    Device* d = nullptr;
    void SetUp() override {
        d = &world.addDevice({}, "menu");
        Device::Scope s(*d);
        scenes::RegisterAll(d->engine());
        scenes::CreatePersistentObjects(d->engine());
        d->engine().LoadScene(scenes::Menu);
        world.advance(0.5);
    }
    // Returns false when the button cannot be tapped, for example because a window covers it.
    // Tests use that as a result and not only as a precondition.
    bool tap(const std::string& n) { return headless::World::tap(*d, n); }
    Node* node(const std::string& n) { return d->engine().find(n); }
};

TEST_F(Menu, EachChoiceSaysWhatItIsAndWhatItsValueMeans) {
    ASSERT_TRUE(tap("TwoPlayerButton"));
    EXPECT_EQ(node("ModeCaption")->text, "Rules of the match");
    EXPECT_EQ(node("BetCaption")->text, "Your bet (minus and plus change it)");
    // A set drops repeats, so four entries at the end prove that no two modes share a description.
    std::set<std::string> descriptions;
    for (const char* toggle : {"ToggleMaster", "ToggleQuick", "ToggleCustom", "ToggleClassic"}) {
        ASSERT_TRUE(tap(toggle));
        descriptions.insert(node("ModeDescription")->text);
    }
    EXPECT_EQ(node("ToggleCustom")->text, "Custom");
    EXPECT_EQ(descriptions.size(), 4u) << "every mode is described in its own words";
    EXPECT_EQ(node("BidText")->text, "500");
    // Two steps raise the bet from 500 to 10 000. The button shows it shortened, while the
    // description gives the full number.
    ASSERT_TRUE(tap("PlusButton"));
    ASSERT_TRUE(tap("PlusButton"));
    EXPECT_EQ(node("BidText")->text, "10k");
    // Grouped as everywhere, with separators a wrapped line does not break at.
    EXPECT_NE(node("BetDescription")->text.find("10\xC2\xA0" "000 coins"), std::string::npos)
        << node("BetDescription")->text;
    EXPECT_NE(node("BetDescription")->text.find("30\xC2\xA0" "000"), std::string::npos) << node("BetDescription")->text;
}

TEST_F(Menu, TheCustomSwitchesShowWhichWayTheyAreSetAndLeaveNoGapWhenHidden) {
    ASSERT_TRUE(tap("PlayOfflineButton"));
    // The table's place while the rules panel is hidden. Showing the panel must move the table by
    // more than 100, and hiding it must bring back exactly this value.
    const float tableWithout = node("Table0")->position.y;
    // Nothing is left empty between the mode's description and the first table.
    EXPECT_LT(tableWithout - node("TablesModeDescription")->position.y, 140.0f);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tap("TablesModeButton"));
    ASSERT_TRUE(node("TablesRulesPanel")->activeSelf());
    EXPECT_GT(node("Table0")->position.y, tableWithout + 100);
    // The colour in the off state, kept to show that switching on changes it and switching off
    // restores it.
    const Color before = node("TablesRuleButton2")->color;
    EXPECT_EQ(node("TablesRuleSwitch2")->picture, "switch_0");
    EXPECT_EQ(node("TablesRuleCaption2")->text, "Blockades");
    ASSERT_TRUE(tap("TablesRuleButton2"));
    EXPECT_EQ(node("TablesRuleSwitch2")->picture, "switch_1");
    EXPECT_EQ(node("TablesRuleButton2")->text, "Blockades");
    // A difference in red or in green is enough; blue is not compared.
    EXPECT_FALSE(node("TablesRuleButton2")->color.r == before.r && node("TablesRuleButton2")->color.g == before.g);
    ASSERT_TRUE(tap("TablesRuleButton2"));
    EXPECT_EQ(node("TablesRuleSwitch2")->picture, "switch_0");
    EXPECT_EQ(node("TablesRuleButton2")->color.g, before.g);
    // One more tap leaves Custom, so the panel goes and the table moves back.
    ASSERT_TRUE(tap("TablesModeButton"));
    EXPECT_EQ(node("Table0")->position.y, tableWithout);

    // On the configuration screen the switches take Play's place, and Play comes back in it.
    ASSERT_TRUE(tap("TablesBackButton"));
    ASSERT_TRUE(tap("TwoPlayerButton"));
    const float playAt = node("PlayButton")->position.y;
    EXPECT_LT(playAt - node("BetDescription")->position.y, 140.0f);
    EXPECT_EQ(node("RulesPanel")->position.y, playAt);
}

TEST_F(Menu, HowToPlayShowsTheChosenModeAndEscapeClosesItBeforeQuitting) {
    ASSERT_TRUE(tap("FourPlayerMenuButton"));
    ASSERT_TRUE(tap("ToggleMaster"));
    ASSERT_TRUE(tap("HowToConfigButton"));
    ASSERT_TRUE(node("HowToWindow")->activeSelf());
    EXPECT_EQ(node("HowToTitle")->text, "How to play: Master");
    EXPECT_NE(node("HowToText")->text.find("blockade"), std::string::npos);
    EXPECT_FALSE(tap("PlayButton")) << "the page covers the screen";
    // Each press of back takes away one layer: first the help page, then the configuration screen,
    // and only then does the game ask to quit. A frame runs after each press so that it is handled
    // before the checks.
    d->engine().pressBack();
    world.frame(0.01);
    EXPECT_FALSE(node("HowToWindow")->activeSelf());
    EXPECT_TRUE(node("GameConfigurationScreen")->activeSelf());
    d->engine().pressBack();
    world.frame(0.01);
    EXPECT_FALSE(node("GameConfigurationScreen")->activeSelf());
    EXPECT_FALSE(d->engine().quitRequested());
    d->engine().pressBack();
    world.frame(0.01);
    EXPECT_TRUE(d->engine().quitRequested());
}

TEST_F(Menu, TabAndEnterReachTheButtons) {
    d->engine().pressKey(Key::Tab);
    world.frame(0.01);
    Node* focused = nullptr;
    // Which button comes first depends on what the menu offers, so any of the three may hold the
    // focus. All three nodes must exist, since each is looked up and read.
    for (const char* n : {"ChangeNameButton", "FacebookLinkButton", "TwoPlayerButton"})
        if (node(n)->tags.count("focus")) focused = node(n);
    ASSERT_NE(focused, nullptr) << "the first button of the menu has the focus";
    // Tab on to the first kind of match and open it with Enter.
    for (int i = 0; i < 3 && !node("TwoPlayerButton")->tags.count("focus"); ++i) {
        d->engine().pressKey(Key::Tab);
        world.frame(0.01);
    }
    // Checked before Enter is pressed, so that Enter cannot open the screen through another
    // button.
    ASSERT_EQ(node("TwoPlayerButton")->tags.count("focus"), 1u);
    d->engine().pressKey(Key::Enter);
    world.frame(0.01);
    EXPECT_TRUE(node("GameConfigurationScreen")->activeSelf());
}

}  // namespace
}  // namespace ludo::test

namespace ludo::test {
namespace {

// The larger-text switch keeps its choice in the preferences (which the window reads) and
// says what it is set to, also in a menu built afresh.
TEST(MenuScene, TheLargerTextSwitchIsKeptAndShown) {
    headless::World world;
    Device& d = world.addDevice({}, "menu");
    {
        Device::Scope s(d);
        scenes::RegisterAll(d.engine());
        scenes::CreatePersistentObjects(d.engine());
        d.engine().LoadScene(scenes::Menu);
    }
    world.advance(0.5);
    // The engine outlives its scenes, so this reference stays good when the menu is loaded again.
    // Nodes are looked up afresh each time.
    Engine& e = d.engine();
    EXPECT_EQ(e.find("TextSizeButton")->text, "Text: normal");
    EXPECT_FALSE(LargerText(e.prefs()));
    ASSERT_TRUE(headless::World::tap(d, "TextSizeButton"));
    EXPECT_TRUE(LargerText(e.prefs()));
    EXPECT_FLOAT_EQ(TextScale(e.prefs()), kLargerTextScale);
    EXPECT_EQ(e.find("TextSizeButton")->text, "Text: larger");
    {
        Device::Scope s(d);
        // The second load builds new nodes, so the text found afterwards has to come from the
        // preferences and not from the old button.
        e.LoadScene(scenes::Menu);
    }
    world.advance(0.5);
    EXPECT_EQ(e.find("TextSizeButton")->text, "Text: larger");
    ASSERT_TRUE(headless::World::tap(d, "TextSizeButton"));
    EXPECT_FALSE(LargerText(e.prefs()));
    EXPECT_FLOAT_EQ(TextScale(e.prefs()), 1.0f);
}

}  // namespace
}  // namespace ludo::test

namespace ludo::test {
namespace {

// The opponent slots a match uses sit centred under the local player, apart from each other:
// the one of a two-seat match in the middle, the three of a four-seat match around it. The
// waiting indicator, the avatar frame and the invite button of a slot stay in one column.
TEST_F(Menu, TheMatchmakingScreenCentresTheSlotsOfTheMatchUnderThePlayer) {
    struct Case {
        const char* what;
        MyGameType type;
        size_t slots;
    };
    const Case cases[] = {
        {"two players", MyGameType::TwoPlayer, 1}, {"four players", MyGameType::FourPlayer, 3},
        {"private room", MyGameType::Private, 3},  {"team play", MyGameType::teamplay, 3},
        {"two players after four", MyGameType::TwoPlayer, 1},
    };
    auto* screen = node("MatchmakingWindow")->getScript<ControlAvatarsPics>();
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            Device::Scope s(*d);
            GameController::Instance().type = c.type;
            GameController::Instance().JoinedByID = false;
            screen->reset();
        }
        world.advance(0.1);
        const float middle = node("MatchPlayerObject")->worldPosition().x;
        std::vector<float> xs;
        for (size_t i = 0; i < c.slots; ++i) {
            const std::string n = std::to_string(i);
            const float x = node("OppoAvatar" + n)->worldPosition().x;
            EXPECT_FLOAT_EQ(node("OppoProgressBar" + n)->worldPosition().x, x) << n;
            EXPECT_FLOAT_EQ(node("InviteToJoinButton" + n)->worldPosition().x, x) << n;
            xs.push_back(x);
        }
        float sum = 0;
        for (float x : xs) sum += x;
        EXPECT_NEAR(sum / float(xs.size()), middle, 0.5f);
        for (size_t i = 1; i < xs.size(); ++i)
            EXPECT_GE(xs[i] - xs[i - 1], node("OppoAvatar0")->size.x) << "slots " << i - 1 << " and " << i << " overlap";
        EXPECT_TRUE(node("OppoProgressBar0")->activeInHierarchy());
        if (c.slots == 1) {
            for (const char* unused : {"OppoProgressBar1", "OppoProgressBar2", "InviteToJoinButton1", "InviteToJoinButton2"})
                EXPECT_FALSE(node(unused)->activeInHierarchy()) << unused;
        }
    }
}

}  // namespace
}  // namespace ludo::test

namespace ludo::test {
namespace {

// Room for the larger text on the configuration screen: a description's box holds three lines
// of it at the larger size (the longest the screen's texts wrap to), any other text's box one
// line, and no two boxes shown overlap, so no caption runs into the control beside it. A line
// of the shipped font is 1.15 times its size high.
TEST_F(Menu, TheConfigurationScreenHasRoomForTheLargerText) {
    struct Case {
        const char* entry;
        const char* toggle;
        int raises;  // presses of plus: the larger the bet, the longer its description
    };
    const Case cases[] = {
        {"TwoPlayerButton", "ToggleClassic", 0},  {"TwoPlayerButton", "ToggleMaster", 8},
        {"PrivateRoomButton", "ToggleQuick", 8}, {"PrivateRoomButton", "ToggleCustom", 8},
    };
    const float grow = kLargerTextScale;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + c.toggle);
        ASSERT_TRUE(tap(c.entry));
        ASSERT_TRUE(tap(c.toggle));
        for (int i = 0; i < c.raises; ++i) tap("PlusButton");  // up to the largest the coins allow
        Node* panel = node("ConfigPanel");
        ASSERT_NE(panel, nullptr);
        std::vector<Node*> shownNodes;
        std::function<void(Node&)> walk = [&](Node& n) {
            for (auto& ch : n.children()) {
                if (!ch->activeInHierarchy()) continue;
                shownNodes.push_back(ch.get());
                walk(*ch);
            }
        };
        walk(*panel);
        struct Box {
            float x0, y0, x1, y1;
        };
        auto box = [](Node& n) {
            const Vec2 p = n.worldPosition(), sc = n.worldScale();
            const float hw = n.size.x * sc.x / 2, hh = n.size.y * sc.y / 2;
            return Box{p.x - hw, p.y - hh, p.x + hw, p.y + hh};
        };
        for (Node* n : shownNodes) {
            if (n->text.empty() || n->size.x <= 0) continue;
            const float lines = n->tags.count("wrap") ? 3 : 1;
            EXPECT_LE(lines * float(n->fontSize) * grow * 1.15f, n->size.y + 1)
                << n->name() << " \"" << n->text << "\" has no room for " << lines << " lines";
        }
        auto ancestorOf = [](Node* a, Node* b) {
            for (Node* p = b->parent(); p; p = p->parent())
                if (p == a) return true;
            return false;
        };
        for (size_t i = 0; i < shownNodes.size(); ++i)
            for (size_t j = i + 1; j < shownNodes.size(); ++j) {
                Node *a = shownNodes[i], *b = shownNodes[j];
                if (ancestorOf(a, b) || ancestorOf(b, a)) continue;
                if (a->size.x <= 0 || b->size.x <= 0) continue;
                // Boxes without a look of their own that only group others (the switches' panel).
                if ((a->text.empty() && a->picture.empty() && a->color.a == 0) ||
                    (b->text.empty() && b->picture.empty() && b->color.a == 0))
                    continue;
                const Box p = box(*a), q = box(*b);
                const bool overlap = p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1;
                EXPECT_FALSE(overlap) << a->name() << " and " << b->name() << " overlap";
            }
        ASSERT_TRUE(tap("CloseConfigButton"));
    }
}

}  // namespace
}  // namespace ludo::test
