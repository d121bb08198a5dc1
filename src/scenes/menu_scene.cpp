// The menu: for now the matches against bots, with the mode and the bet to choose. Each
// choice says what it is and that a click changes it; the custom rules show their three
// switches only while the mode is custom, and what is below moves up when they are hidden.
#include <array>
#include <string>

#include "match/bot_match.hpp"
#include "base/game_controller.hpp"
#include "match/pown_controller.hpp"
#include "match/rules/turn_engine.hpp"
#include "menu/how_to_play.hpp"
#include "menu/keyboard_controls.hpp"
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
// A switch's two looks: the option a rule starts with, and the other one.
const std::array<Color, 2> kRuleColours{{{93, 64, 55, 255}, {0, 121, 107, 255}}};

std::string betText(int index) {
    return "Bet: " + GroupedCoins(StaticObjectStrings::bidValues[size_t(index)]) + " coins";
}
std::string betHint(int index) {
    const int32_t bet = StaticObjectStrings::bidValues[size_t(index)];
    const rules::Prizes two = rules::PrizesFor(2, bet), four = rules::PrizesFor(4, bet);
    return "Paid when the match starts. The winner gets " + GroupedCoins(two.first) + " against one bot, " +
           GroupedCoins(four.first) + " against three (2nd: " + GroupedCoins(four.second) + ").";
}
}  // namespace

void BuildMenuScene(Engine& engine, Node& root) {
    root.size = {720, 1280};
    EnsureLocalRecord();
    Node& canvas = AddBox(root, "MenuCanvas", 0, 0, 720, 1280);
    canvas.color = {24, 61, 92, 255};
    AddText(canvas, "Title", 0, -480, 600, 120, "LUDO", 96);
    Node& coins = AddBox(canvas, "CoinsPanel", 0, -378, 300, 60, "panel");
    coins.color = {0, 0, 0, 90};
    AddBox(coins, "CoinsIcon", -110, 0, 40, 40, "coin");
    Node& coinsText = AddText(coins, "CoinsText", 20, 0, 220, 50, "0", 30);
    coinsText.addScript<CoinValueUpdate>();

    const Color caption{176, 196, 210, 255};
    auto choice = std::make_shared<MenuChoice>();
    AddText(canvas, "ModeCaption", 0, -305, 600, 30, "Rules of the match (click to change)", 20).textColor = caption;
    Node& mode = AddButton(canvas, "ModeButton", 0, -260, 420, 70, "Mode: Classic");
    mode.color = {69, 90, 100, 255};
    Node& modeText = AddText(canvas, "ModeDescription", 0, -192, 640, 60, ModeSummary(MyGameMode::Classic), 21);
    // The custom rules, shown while the mode is custom: three switches, each with what it is about.
    Node& rules = AddBox(canvas, "RulesPanel", 0, -72, 690, 150);
    rules.color.a = 0;
    rules.addScript<RulesController>();
    for (int which = 0; which < 3; ++which) {
        const float x = -232 + 232 * float(which);
        AddText(rules, "RuleCaption" + std::to_string(which), x, -58, 220, 28, RuleCaption(which), 20).textColor =
            caption;
        Node& b = AddButton(rules, "RuleButton" + std::to_string(which), x, 0, 220, 80, kRuleLabels[size_t(which)][0]);
        b.color = kRuleColours[0];
        b.fontSize = 20;
        Node& sw = AddBox(rules, "RuleSwitch" + std::to_string(which), x, 60, 60, 28, "switch_0");
        b.onClick([which, &b, &sw] {
            auto& options = GameController::Instance().customRuleOptions;
            int next = options[size_t(which)] == 0 ? 1 : 0;
            RulesController::choose(which, next);
            b.text = kRuleLabels[size_t(which)][size_t(next)];
            b.color = kRuleColours[size_t(next)];
            sw.picture = "switch_" + std::to_string(next);
        });
    }
    rules.SetActive(false);

    AddText(canvas, "BetCaption", 0, 0, 600, 30, "Your bet (click to change)", 20).textColor = caption;
    Node& bet = AddButton(canvas, "BetButton", 0, 0, 420, 70, betText(0));
    bet.color = {69, 90, 100, 255};
    Node& betInfo = AddText(canvas, "BetDescription", 0, 0, 640, 60, betHint(0), 20);
    bet.onClick([choice, &bet, &betInfo] {
        choice->bet = (choice->bet + 1) % int(StaticObjectStrings::bidValues.size());
        bet.text = betText(choice->bet);
        betInfo.text = betHint(choice->bet);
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
    Node& two = AddButton(canvas, "PlayTwoButton", 0, 0, 420, 84, "2 players vs bot");
    two.onClick([start] { start(2, MyGameType::TwoPlayer); });
    Node& four = AddButton(canvas, "PlayFourButton", 0, 0, 420, 84, "4 players vs bots");
    four.onClick([start] { start(4, MyGameType::FourPlayer); });
    Node& team = AddButton(canvas, "PlayTeamButton", 0, 0, 420, 84, "Team play vs bots");
    team.onClick([start] { start(4, MyGameType::teamplay); });
    Node& teamInfo = AddText(canvas, "PlayTeamDescription", 0, 0, 640, 30,
                             "You and the bot opposite against the other two", 20);
    teamInfo.textColor = caption;
    Node& howTo = AddButton(canvas, "HowToButton", -110, 0, 200, 70, "How to play");
    howTo.color = {2, 119, 189, 255};
    howTo.fontSize = 24;
    Node& quit = AddButton(canvas, "QuitButton", 110, 0, 200, 70, "Quit");
    quit.color = {198, 40, 40, 255};
    quit.onClick([e] { e->Quit(); });

    // Everything under the mode moves up when the custom switches are hidden: no empty gap.
    auto layout = [&canvas](bool custom) {
        float y = custom ? 60 : -110;
        auto at = [&canvas](const char* name, float x, float ny) {
            if (Node* n = canvas.find(name)) n->position = {x, ny};
        };
        at("BetCaption", 0, y);
        at("BetButton", 0, y + 45);
        at("BetDescription", 0, y + 108);
        at("PlayTwoButton", 0, y + 190);
        at("PlayFourButton", 0, y + 290);
        at("PlayTeamButton", 0, y + 390);
        at("PlayTeamDescription", 0, y + 447);
        at("HowToButton", -110, y + 520);
        at("QuitButton", 110, y + 520);
    };
    layout(false);
    mode.onClick([choice, &mode, &rules, &modeText, layout] {
        choice->mode = (choice->mode + 1) % int(kModes.size());
        const MyGameMode m = kModes[size_t(choice->mode)];
        mode.text = "Mode: " + ModeLabel(m);
        modeText.text = ModeSummary(m);
        rules.SetActive(m == MyGameMode::custom);
        layout(m == MyGameMode::custom);
    });

    Node& how = AddHowToWindow(canvas);
    howTo.onClick([choice, &how] {
        ShowHowTo(how, kModes[size_t(choice->mode)], GameController::Instance().customRuleOptions);
    });

    // The keyboard: Tab and Enter reach every button, Escape closes the page or quits.
    auto& keys = canvas.addChild("MenuKeyboard").addScript<KeyboardControls>();
    keys.onBack = [e] { e->Quit(); };
    BuildMatchmakingScreen(engine, root);
}

}  // namespace ludo::scenes
