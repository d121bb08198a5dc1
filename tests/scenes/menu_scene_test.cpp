// The menu starts matches against bots with the mode, bet and custom rules chosen.
#include <gtest/gtest.h>

#include <set>

#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "platform/display_settings.hpp"
#include "platform/headless/world.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::test {
namespace {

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
    Node* rules = d.engine().find("RulesPanel");
    EXPECT_FALSE(rules->activeSelf());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tap("ModeButton"));
    EXPECT_EQ(d.engine().find("ModeButton")->text, "Mode: Custom");
    EXPECT_TRUE(rules->activeSelf());
    ASSERT_TRUE(tap("RuleButton0"));
    ASSERT_TRUE(tap("RuleButton2"));
    EXPECT_EQ(d.engine().find("RuleButton0")->text, "Open with 1");
    ASSERT_TRUE(tap("BetButton"));
    EXPECT_EQ(d.engine().find("CoinsText")->text, "5 000");
    ASSERT_TRUE(tap("PlayTwoButton"));
    world.advance(0.5);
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
    bool tap(const std::string& n) { return headless::World::tap(*d, n); }
    Node* node(const std::string& n) { return d->engine().find(n); }
};

TEST_F(Menu, EachChoiceSaysWhatItIsAndWhatItsValueMeans) {
    EXPECT_EQ(node("ModeCaption")->text, "Rules of the match (click to change)");
    EXPECT_EQ(node("BetCaption")->text, "Your bet (click to change)");
    std::set<std::string> descriptions;
    for (const char* label : {"Master", "Quick", "Custom", "Classic"}) {
        ASSERT_TRUE(tap("ModeButton"));
        EXPECT_EQ(node("ModeButton")->text, std::string("Mode: ") + label);
        descriptions.insert(node("ModeDescription")->text);
    }
    EXPECT_EQ(descriptions.size(), 4u) << "every mode is described in its own words";
    EXPECT_EQ(node("BetButton")->text, "Bet: 500 coins");
    ASSERT_TRUE(tap("BetButton"));
    ASSERT_TRUE(tap("BetButton"));
    EXPECT_EQ(node("BetButton")->text, "Bet: 10 000 coins");
    EXPECT_NE(node("BetDescription")->text.find("30 000"), std::string::npos) << node("BetDescription")->text;
}

TEST_F(Menu, TheCustomSwitchesShowWhichWayTheyAreSetAndLeaveNoGapWhenHidden) {
    const float betWithout = node("BetButton")->position.y;
    // Nothing is left empty between the mode's description and the bet.
    EXPECT_LT(betWithout - node("ModeDescription")->position.y, 140.0f);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tap("ModeButton"));
    ASSERT_TRUE(node("RulesPanel")->activeSelf());
    EXPECT_GT(node("BetButton")->position.y, betWithout + 100);
    const Color before = node("RuleButton2")->color;
    EXPECT_EQ(node("RuleSwitch2")->picture, "switch_0");
    EXPECT_EQ(node("RuleCaption2")->text, "Blockades");
    ASSERT_TRUE(tap("RuleButton2"));
    EXPECT_EQ(node("RuleSwitch2")->picture, "switch_1");
    EXPECT_EQ(node("RuleButton2")->text, "Blockades");
    EXPECT_FALSE(node("RuleButton2")->color.r == before.r && node("RuleButton2")->color.g == before.g);
    ASSERT_TRUE(tap("RuleButton2"));
    EXPECT_EQ(node("RuleSwitch2")->picture, "switch_0");
    EXPECT_EQ(node("RuleButton2")->color.g, before.g);
    ASSERT_TRUE(tap("ModeButton"));
    EXPECT_EQ(node("BetButton")->position.y, betWithout);
}

TEST_F(Menu, HowToPlayShowsTheChosenModeAndEscapeClosesItBeforeQuitting) {
    ASSERT_TRUE(tap("ModeButton"));
    ASSERT_TRUE(tap("HowToButton"));
    ASSERT_TRUE(node("HowToWindow")->activeSelf());
    EXPECT_EQ(node("HowToTitle")->text, "How to play: Master");
    EXPECT_NE(node("HowToText")->text.find("blockade"), std::string::npos);
    EXPECT_FALSE(tap("PlayTwoButton")) << "the page covers the menu";
    d->engine().pressBack();
    world.frame(0.01);
    EXPECT_FALSE(node("HowToWindow")->activeSelf());
    EXPECT_FALSE(d->engine().quitRequested());
    d->engine().pressBack();
    world.frame(0.01);
    EXPECT_TRUE(d->engine().quitRequested());
}

TEST_F(Menu, TabAndEnterReachTheButtons) {
    d->engine().pressKey(Key::Tab);
    world.frame(0.01);
    EXPECT_EQ(node("ModeButton")->tags.count("focus"), 1u);
    d->engine().pressKey(Key::Enter);
    world.frame(0.01);
    EXPECT_EQ(node("ModeButton")->text, "Mode: Master");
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
    Engine& e = d.engine();
    EXPECT_EQ(e.find("TextSizeButton")->text, "Text: normal");
    EXPECT_FALSE(LargerText(e.prefs()));
    ASSERT_TRUE(headless::World::tap(d, "TextSizeButton"));
    EXPECT_TRUE(LargerText(e.prefs()));
    EXPECT_FLOAT_EQ(TextScale(e.prefs()), kLargerTextScale);
    EXPECT_EQ(e.find("TextSizeButton")->text, "Text: larger");
    {
        Device::Scope s(d);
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
