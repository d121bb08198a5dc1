// The menu starts matches against bots with the mode, bet and custom rules chosen.
#include <gtest/gtest.h>

#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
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
    EXPECT_EQ(d.engine().find("ModeButton")->text, "Mode: custom");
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

}  // namespace
}  // namespace ludo::test
