// The menu: for now the matches against bots, with the mode and the bet to choose.
#include <array>
#include <string>

#include "match/bot_match.hpp"
#include "base/game_controller.hpp"
#include "match/pown_controller.hpp"
#include "menu/small_scripts.hpp"
#include "base/static_object_strings.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::scenes {

namespace {
struct MenuChoice {
    int mode = 0;  // Classic, Master, Quick, custom
    int bet = 0;   // index into the bet table
};
const std::array<MyGameMode, 4> kModes{MyGameMode::Classic, MyGameMode::Master, MyGameMode::Quick, MyGameMode::custom};
// The custom-rules panel's three lists; only their first two options mean anything.
const std::array<std::array<const char*, 2>, 3> kRuleLabels{{{"Open with 6", "Open with 1"},
                                                             {"Home locked until a capture", "Home always open"},
                                                             {"No blockades", "Blockades"}}};
}  // namespace

void BuildMenuScene(Engine& engine, Node& root) {
    root.size = {720, 1280};
    EnsureLocalRecord();
    Node& canvas = AddBox(root, "MenuCanvas", 0, 0, 720, 1280);
    canvas.color = {24, 61, 92, 255};
    AddText(canvas, "Title", 0, -480, 600, 120, "LUDO", 96);
    Node& coins = AddBox(canvas, "CoinsPanel", 0, -360, 300, 60, "panel");
    coins.color = {0, 0, 0, 90};
    AddBox(coins, "CoinsIcon", -110, 0, 40, 40, "coin");
    Node& coinsText = AddText(coins, "CoinsText", 20, 0, 220, 50, "0", 30);
    coinsText.addScript<CoinValueUpdate>();

    auto choice = std::make_shared<MenuChoice>();
    Node& mode = AddButton(canvas, "ModeButton", 0, -220, 420, 80, "Mode: Classic");
    mode.color = {69, 90, 100, 255};
    // The custom rules, shown while the mode is custom.
    Node& rules = AddBox(canvas, "RulesPanel", 0, -10, 690, 90);
    rules.color.a = 0;
    rules.addScript<RulesController>();
    for (int which = 0; which < 3; ++which) {
        Node& b = AddButton(rules, "RuleButton" + std::to_string(which), -232 + 232 * float(which), 0, 220, 84,
                            kRuleLabels[size_t(which)][0]);
        b.color = {121, 85, 72, 255};
        b.fontSize = 20;
        b.onClick([which, &b] {
            auto& options = GameController::Instance().customRuleOptions;
            int next = options[size_t(which)] == 0 ? 1 : 0;
            RulesController::choose(which, next);
            b.text = kRuleLabels[size_t(which)][size_t(next)];
        });
    }
    rules.SetActive(false);
    mode.onClick([choice, &mode, &rules] {
        choice->mode = (choice->mode + 1) % int(kModes.size());
        mode.text = std::string("Mode: ") + Name(kModes[size_t(choice->mode)]);
        rules.SetActive(kModes[size_t(choice->mode)] == MyGameMode::custom);
    });
    Node& bet = AddButton(canvas, "BetButton", 0, -120, 420, 80, "Bet: " + StaticObjectStrings::bidValuesStrings[0]);
    bet.color = {69, 90, 100, 255};
    bet.onClick([choice, &bet] {
        choice->bet = (choice->bet + 1) % int(StaticObjectStrings::bidValues.size());
        bet.text = "Bet: " + StaticObjectStrings::bidValuesStrings[size_t(choice->bet)];
    });

    Engine* e = &engine;
    auto start = [choice, e](int seats, MyGameType type) {
        BotMatchOptions o;
        o.seats = seats;
        o.type = type;
        o.mode = kModes[size_t(choice->mode)];
        o.bet = StaticObjectStrings::bidValues[size_t(choice->bet)];
        o.rules = GameController::Instance().customRuleOptions;
        std::string why;
        if (!PrepareBotMatch(o, &why)) {
            Log("Cannot start the match: ", why);
            return;
        }
        e->LoadScene(Match);
    };
    AddButton(canvas, "PlayTwoButton", 0, 120, 420, 90, "2 players vs bot").onClick([start] {
        start(2, MyGameType::TwoPlayer);
    });
    AddButton(canvas, "PlayFourButton", 0, 230, 420, 90, "4 players vs bots").onClick([start] {
        start(4, MyGameType::FourPlayer);
    });
    AddButton(canvas, "PlayTeamButton", 0, 340, 420, 90, "Team play vs bots").onClick([start] {
        start(4, MyGameType::teamplay);
    });
    Node& quit = AddButton(canvas, "QuitButton", 0, 480, 300, 80, "Quit");
    quit.color = {198, 40, 40, 255};
    quit.onClick([e] { e->Quit(); });
    canvas.addChild("QuitOnBack").addScript<QuitOnEscapeOrBack>();
}

}  // namespace ludo::scenes
