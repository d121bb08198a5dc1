// The menu: the player's name, coins and account at the top, online play by kind of match
// through the configuration screen (rules, bet, custom switches), the offline tables against
// bots, the how-to page, the nickname change, the rating prompt and the account switch.
// Each choice says what it is and what its value means; the custom rules show their three
// switches only while the mode is custom, and nothing is left empty where they are hidden.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/facebook_controller.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "match/bot_match.hpp"
#include "match/pown_controller.hpp"
#include "match/rules/turn_engine.hpp"
#include "menu/game_configration_controller.hpp"
#include "menu/gameinit_menu_controller.hpp"
#include "menu/how_to_play.hpp"
#include "menu/keyboard_controls.hpp"
#include "menu/small_scripts.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "scenes/invitation_dialogs.hpp"
#include "scenes/scenes.hpp"

namespace ludo::scenes {

namespace {
const std::array<MyGameMode, 4> kCycle{MyGameMode::Classic, MyGameMode::Master, MyGameMode::Quick, MyGameMode::custom};
// The custom-rules panel's three lists; only their first two options mean anything.
const std::array<std::array<const char*, 2>, 3> kRuleLabels{{{"Open with 6", "Open with 1"},
                                                             {"Home locked until a capture", "Home always open"},
                                                             {"No blockades", "Blockades"}}};
// A switch's two looks: the option a rule starts with, and the other one.
const std::array<Color, 2> kRuleColours{{{93, 64, 55, 255}, {0, 121, 107, 255}}};
const Color kCaption{176, 196, 210, 255};
const Color kPanel{38, 50, 56, 255};
const Color kQuiet{69, 90, 100, 255};
const Color kRed{198, 40, 40, 255};

// Runs `shown` each time its node is shown.
class OnShow : public Script {
public:
    std::function<void()> shown;
    void OnEnable() override {
        if (shown) shown();
    }
};

// The tables of the table screen: the seats (the table number) and the fee.
struct Table {
    int32_t seats;
    int32_t fee;
};
const std::array<Table, 4> kTables{{{2, 500}, {4, 500}, {2, 2000}, {4, 10000}}};

// The three captioned switches of the custom rules; `prefix` keeps two panels' names apart.
Node& AddRulesPanel(Node& parent, const std::string& prefix, float y) {
    Node& rules = AddBox(parent, prefix + "RulesPanel", 0, y, 690, 150);
    rules.color.a = 0;
    rules.addScript<RulesController>();
    for (int which = 0; which < 3; ++which) {
        const float x = -220 + 220 * float(which);
        // Room for the larger text: a caption line, and a label of up to three lines.
        AddText(rules, prefix + "RuleCaption" + std::to_string(which), x, -74, 210, 30, RuleCaption(which), 20)
            .textColor = kCaption;
        Node& b = AddButton(rules, prefix + "RuleButton" + std::to_string(which), x, -2, 210, 100,
                            kRuleLabels[size_t(which)][0]);
        b.color = kRuleColours[0];
        b.fontSize = 20;
        Node& sw = AddBox(rules, prefix + "RuleSwitch" + std::to_string(which), x, 72, 60, 28, "switch_0");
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
    return rules;
}

Node& AddSmallWindow(Node& parent, const std::string& name, const std::string& closeButton, float height) {
    Node& backdrop = AddWindowBackdrop(parent, name, closeButton, {0, 0, 0, 180});
    Node& panel = AddBox(backdrop, name + "Panel", 0, 0, 620, height, "panel");
    panel.color = kPanel;
    backdrop.SetActive(false);
    return backdrop;
}

// The configuration screen of an online match.
void BuildConfigurationScreen(Node& parent, Node& howTo) {
    Node& screen = AddWindowBackdrop(parent, "GameConfigurationScreen", "CloseConfigButton", {0, 0, 0, 170});
    Node& panel = AddBox(screen, "ConfigPanel", 0, 0, 690, 1160, "panel");
    panel.color = kPanel;
    auto& cfg = screen.addScript<GameConfigrationController>();
    Node& title = AddText(panel, "ConfigTitle", 0, -530, 600, 60, "Two Players", 40);
    title.tags["bold"] = "1";
    cfg.TitleText = &title;

    // Each text's box holds it at the larger text size too (three lines of a description), so
    // that the switch never makes a caption run into the control under it.
    AddText(panel, "ModeCaption", 0, -466, 600, 36, "Rules of the match", 22).textColor = kCaption;
    static const std::array<const char*, 4> names{"ToggleClassic", "ToggleQuick", "ToggleMaster", "ToggleCustom"};
    for (int i = 0; i < 4; ++i) {
        Node& t = AddButton(panel, names[size_t(i)], -246 + 164 * float(i), -410, 154, 64,
                            ModeLabel(cfg.modes[size_t(i)]));
        t.fontSize = 24;
        t.color = kQuiet;
        t.tags["on"] = "0";
        cfg.Toggles[size_t(i)] = &t;
        t.onClick([&cfg, i] { cfg.setToggle(i, true); });
    }
    Node& modeText = AddText(panel, "ModeDescription", 0, -322, 640, 96, ModeSummary(MyGameMode::Classic), 21);
    modeText.tags["wrap"] = "1";
    cfg.modeDescription = &modeText;

    AddText(panel, "BetCaption", 0, -250, 600, 36, "Your bet (minus and plus change it)", 22).textColor = kCaption;
    Node& minus = AddButton(panel, "MinusButton", -200, -188, 90, 76, "-");
    minus.fontSize = 40;
    Node& bid = AddText(panel, "BidText", 0, -188, 260, 76, StaticObjectStrings::bidValuesStrings[0], 40);
    bid.tags["bold"] = "1";
    Node& plus = AddButton(panel, "PlusButton", 200, -188, 90, 76, "+");
    plus.fontSize = 40;
    Node& bidInfo = AddText(panel, "BetDescription", 0, -98, 640, 100, "", 20);
    bidInfo.tags["wrap"] = "1";
    cfg.bidText = &bid;
    cfg.MinusButton = &minus;
    cfg.PlusButton = &plus;
    cfg.bidDescription = &bidInfo;
    minus.onClick([&cfg] { cfg.DecreaseBid(); });
    plus.onClick([&cfg] { cfg.IncreaseBid(); });

    // Play and the custom switches share one place: Play is hidden while the switches show.
    Node& play = AddButton(panel, "PlayButton", 0, 41, 420, 90, "Play");
    play.onClick([&cfg] { cfg.startGame(); });
    cfg.Playbutton = &play;
    Node& rules = AddRulesPanel(panel, "", 41);
    Node& save = AddButton(rules, "SaveRulesButton", 0, 130, 400, 60, "Use these rules");
    save.fontSize = 26;
    save.color = {2, 119, 189, 255};
    auto* controller = rules.getScript<RulesController>();
    controller->playbutton = &play;
    save.onClick([controller] { controller->SaveRules(); });
    cfg.Rulespenal = &rules;

    // The join-by-code area of private rooms and team play; the room code flow fills it.
    Node& join = AddBox(panel, "PrivateRoomJoin", 0, 340, 640, 160);
    join.color = {0, 0, 0, 60};
    AddText(join, "PrivateRoomJoinCaption", 0, -50, 600, 40, "Have a room code from a friend?", 22).textColor =
        kCaption;
    // The code is typed into the join panel, which lies over every menu screen; it is built
    // with the matchmaking screen, so it is looked up from the root when asked for.
    Node& enter = AddButton(join, "PrivateRoomJoinButton", 0, 25, 380, 70, "Enter the room code");
    enter.fontSize = 24;
    enter.color = {2, 119, 189, 255};
    enter.onClick([&join] {
        Node* root = &join;
        while (root->parent()) root = root->parent();
        if (Node* panel = root->find("JoinByCodePanel")) {
            panel->SetActive(true);
            panel->bringToFront();
        }
    });
    join.SetActive(false);
    cfg.privateRoomJoin = &join;

    Node& how = AddButton(panel, "HowToConfigButton", -150, 480, 260, 70, "How to play");
    how.color = {2, 119, 189, 255};
    how.fontSize = 24;
    how.onClick([&howTo] {
        auto& gc = GameController::Instance();
        ShowHowTo(howTo, gc.mode, gc.customRuleOptions);
        howTo.bringToFront();
    });
    Node& back = AddButton(panel, "CloseConfigButton", 150, 480, 260, 70, "Back");
    back.color = kRed;
    back.onClick([&cfg] { cfg.HideThisScreen(); });
    screen.SetActive(false);
}

// The tables: the offline ones against bots, with their own rule choice.
void BuildTables(Node& parent, Node& howTo) {
    Node& tables = AddBox(parent, "TablesCanvas", 0, 0, 720, 1280);
    tables.color.a = 0;
    AddText(tables, "TablesTitle", 0, -520, 600, 70, "Play against bots", 44).tags["bold"] = "1";
    Node& online = AddText(tables, "OnlineOnlyButton", 0, -460, 640, 40,
                           "These tables match you with other players online.", 21);
    online.textColor = kCaption;

    AddText(tables, "TablesModeCaption", 0, -400, 600, 30, "Rules of the match (click to change)", 20).textColor =
        kCaption;
    Node& mode = AddButton(tables, "TablesModeButton", 0, -350, 420, 70, "Mode: Classic");
    mode.color = kQuiet;
    Node& modeText = AddText(tables, "TablesModeDescription", 0, -280, 640, 60, ModeSummary(MyGameMode::Classic), 21);
    modeText.tags["wrap"] = "1";
    Node& rules = AddRulesPanel(tables, "Tables", -160);

    std::vector<Node*> rows;
    for (size_t i = 0; i < kTables.size(); ++i) {
        const Table t = kTables[i];
        const std::string label = std::to_string(t.seats) + " players, bet " + GroupedCoins(t.fee);
        Node& b = AddButton(tables, "Table" + std::to_string(i), 0, 0, 480, 84, label);
        auto& table = b.addScript<SelectedTable>();
        table.tableNumber = t.seats;
        table.fee = t.fee;
        rows.push_back(&b);
    }
    Node& how = AddButton(tables, "TablesHowToButton", -130, 0, 240, 70, "How to play");
    how.color = {2, 119, 189, 255};
    how.fontSize = 24;
    Node& back = AddButton(tables, "TablesBackButton", 130, 0, 240, 70, "Back");
    back.color = kRed;
    back.onClick([] {
        if (auto* menu = GameController::Instance().initMenuScript) menu->backToMenuFromTableSelect();
    });
    rows.push_back(&how);
    // Everything under the mode moves up when the custom switches are hidden: no empty gap.
    auto layout = [rows, &how, &back](bool custom) {
        float y = custom ? -20 : -180;
        for (size_t i = 0; i + 1 < rows.size(); ++i) rows[i]->position.y = y + 100 * float(i);
        how.position.y = back.position.y = y + 100 * float(rows.size() - 1) + 10;
    };
    layout(false);
    auto choice = std::make_shared<int>(0);
    auto apply = [choice, &mode, &modeText, &rules, layout] {
        const MyGameMode m = kCycle[size_t(*choice)];
        GameController::Instance().mode = m;
        mode.text = "Mode: " + ModeLabel(m);
        modeText.text = ModeSummary(m);
        rules.SetActive(m == MyGameMode::custom);
        layout(m == MyGameMode::custom);
    };
    mode.onClick([choice, apply] {
        *choice = (*choice + 1) % int(kCycle.size());
        apply();
    });
    // Like the configuration screen, the tables start from Classic at each showing, so the
    // mode they show is the mode they play.
    tables.addScript<OnShow>().shown = [choice, apply] {
        *choice = 0;
        apply();
    };
    how.onClick([&howTo] {
        auto& gc = GameController::Instance();
        ShowHowTo(howTo, gc.mode, gc.customRuleOptions);
        howTo.bringToFront();
    });
    tables.SetActive(false);
}

}  // namespace

void BuildMenuScene(Engine& engine, Node& root) {
    root.size = {720, 1280};
    // A player who has not logged in (a test, the bench) still has coins to bet.
    EnsureLocalRecord();
    Node& screen = AddBox(root, "MenuScreen", 0, 0, 720, 1280);
    screen.color = {24, 61, 92, 255};
    Node& title = AddText(screen, "GameTitle", 0, -540, 600, 110, "LUDO", 90);
    title.tags["bold"] = "1";

    Node& canvas = AddBox(screen, "MenuCanvas", 0, 0, 720, 1280);
    canvas.color.a = 0;
    auto& menu = canvas.addScript<GameinItMenuController>();
    menu.menuCanvas = &canvas;
    menu.gameTitle = &title;

    // Who is playing: avatar, name (changeable), coins, and the link of a guest account.
    Node& player = AddBox(canvas, "PlayerPanel", 0, -420, 660, 110, "panel");
    player.color = {0, 0, 0, 90};
    Node& avatar = AddBox(player, "PlayerAvatar", -270, 0, 90, 90, "avatar_0");
    Node& name = AddText(player, "PlayerName", -70, -22, 300, 40, "", 28);
    Node& change = AddButton(player, "ChangeNameButton", -70, 25, 200, 44, "Change name");
    change.fontSize = 18;
    change.color = kQuiet;
    change.onClick([&menu] { menu.showChangeDialog(); });
    Node& coins = AddBox(player, "CoinsPanel", 200, -20, 220, 50);
    coins.color.a = 0;
    AddBox(coins, "CoinsIcon", -80, 0, 36, 36, "coin");
    Node& coinsText = AddText(coins, "CoinsText", 20, 0, 160, 46, "0", 28);
    coinsText.addScript<CoinValueUpdate>();
    Node& link = AddButton(player, "FacebookLinkButton", 200, 28, 220, 44, "Link Facebook");
    link.color = {59, 89, 152, 255};
    link.fontSize = 18;
    link.onClick([&menu] { menu.LinkToFacebook(); });
    Node& reward = AddText(link, "FacebookLinkReward", 0, 36, 220, 26, "", 18);
    reward.textColor = {255, 213, 79, 255};
    menu.playerAvatar = &avatar;
    menu.playerName = &name;
    menu.coinsText = &coinsText;
    menu.FacebookLinkButton = &link;
    menu.FacebookLinkReward = &reward;

    // Online play by kind of match, each opening the configuration screen.
    struct Entry {
        const char* node;
        const char* label;
        const char* caption;
        int type;
    };
    const std::array<Entry, 4> entries{{
        {"TwoPlayerButton", "2 Players", "You against one other player (or a bot after 5 s)", 0},
        {"FourPlayerMenuButton", "4 Players", "Four seats; bots fill the empty ones", 1},
        {"PrivateRoomButton", "Private Room", "Play friends with a room code", 2},
        {"TeamPlayButton", "Team Play", "You and the player opposite against the other two", 3},
    }};
    float y = -290;
    for (const Entry& e : entries) {
        const int type = e.type;
        AddButton(canvas, e.node, 0, y, 460, 80, e.label).onClick([&menu, type] { menu.ShowGameConfiguration(type); });
        AddText(canvas, std::string(e.node) + "Caption", 0, y + 54, 640, 26, e.caption, 19).textColor = kCaption;
        y += 118;
    }
    Node& offline = AddButton(canvas, "PlayOfflineButton", 0, y, 460, 80, "Play offline vs bots");
    offline.color = {0, 121, 107, 255};
    offline.onClick([&menu] { menu.playOffline(); });
    AddText(canvas, "PlayOfflineButtonCaption", 0, y + 54, 640, 26, "A whole match against bots on this device", 19)
        .textColor = kCaption;
    y += 130;
    Node& howTo = AddButton(canvas, "HowToButton", -225, y, 200, 70, "How to play");
    howTo.color = {2, 119, 189, 255};
    howTo.fontSize = 24;
    Node& switchUser = AddButton(canvas, "SwitchUserButton", 0, y, 220, 70, "Switch account");
    switchUser.color = kQuiet;
    switchUser.fontSize = 24;
    switchUser.onClick([&menu] { menu.switchUser(); });
    Node& quit = AddButton(canvas, "QuitButton", 225, y, 200, 70, "Quit");
    quit.color = kRed;
    quit.onClick([&engine] { engine.Quit(); });
    AddTextSizeButton(canvas, "TextSizeButton", 0, y + 90, 260, 64);

    Node& how = AddHowToWindow(screen);
    howTo.onClick([&how] {
        auto& gc = GameController::Instance();
        ShowHowTo(how, gc.mode, gc.customRuleOptions);
    });

    BuildTables(screen, how);
    menu.tablesCanvas = screen.find("TablesCanvas");
    menu.onlineOnlyButton = screen.find("OnlineOnlyButton");
    BuildConfigurationScreen(screen, how);
    menu.GameConfigurationScreen = screen.find("GameConfigurationScreen");

    // The bet that the coins do not cover.
    Node& noCoins = AddSmallWindow(screen, "NotEnoughCoinsDialog", "NotEnoughCoinsOk", 420);
    Node& ncp = *noCoins.child("NotEnoughCoinsDialogPanel");
    AddText(ncp, "NotEnoughCoinsTitle", 0, -140, 560, 50, "Not enough coins", 34).tags["bold"] = "1";
    AddText(ncp, "NotEnoughCoinsText", 0, -30, 560, 120, "", 23).tags["wrap"] = "1";
    AddButton(ncp, "NotEnoughCoinsOk", 0, 130, 240, 76, "OK").onClick([&noCoins] { noCoins.SetActive(false); });
    menu.dialog = &noCoins;

    // The nickname change.
    Node& changeDialog = AddSmallWindow(screen, "ChangeNameDialog", "ChangeNameCancel", 480);
    Node& cp = *changeDialog.child("ChangeNameDialogPanel");
    AddText(cp, "ChangeNameTitle", 0, -170, 560, 50, "Your nickname", 34).tags["bold"] = "1";
    Node& field = AddBox(cp, "NewNameField", 0, -60, 500, 64, "panel");
    field.color = {250, 250, 250, 255};
    field.textColor = {33, 33, 33, 255};
    MakeTextField(field, false);
    Node& tooShort = AddText(cp, "TooShortText", 0, 20, 560, 40, "Enter a nickname.", 21);
    tooShort.textColor = {255, 138, 128, 255};
    tooShort.SetActive(false);
    AddButton(cp, "ChangeNameOk", -130, 130, 220, 76, "Save").onClick([&menu] { menu.changeUserName(); });
    Node& cancel = AddButton(cp, "ChangeNameCancel", 130, 130, 220, 76, "Cancel");
    cancel.color = kRed;
    cancel.onClick([&changeDialog] { changeDialog.SetActive(false); });
    menu.changeDialog = &changeDialog;
    menu.inputNewName = &field;
    menu.tooShortText = &tooShort;

    // The rating prompt.
    Node& rate = AddSmallWindow(screen, "RateWindow", "RateLaterButton", 420);
    Node& rp = *rate.child("RateWindowPanel");
    AddText(rp, "RateText", 0, -80, 560, 120, "Enjoying the game? Rate it in the store.", 26).tags["wrap"] = "1";
    AddButton(rp, "RateButton", -130, 110, 220, 76, "Rate").onClick([&menu, &rate] {
        menu.QuitApp();
        rate.SetActive(false);
    });
    Node& later = AddButton(rp, "RateLaterButton", 130, 110, 220, 76, "Later");
    later.color = kQuiet;
    later.onClick([&rate] { rate.SetActive(false); });
    menu.rateWindow = &rate;

    // The matchmaking screen and the invitation dialog are added here by their own builders.

    // The keyboard: Tab and Enter reach every button, Escape closes the top window or quits.
    auto& keys = screen.addChild("MenuKeyboard").addScript<KeyboardControls>();
    keys.onBack = [&engine, &menu] {
        auto& gc = GameController::Instance();
        if (gc.tablesCanvas && gc.tablesCanvas->activeSelf())
            menu.backToMenuFromTableSelect();
        else
            engine.Quit();
    };
    AddInvitationDialog(canvas);
    BuildMatchmakingScreen(engine, root);
    // The menu publishes the matchmaking screen's objects at its start, as it does its own.
    {
        auto& gc = GameController::Instance();
        menu.matchPlayer = gc.matchPlayerObject;
        menu.backButtonMatchPlayers = gc.backButtonMatchPlayers;
        menu.MatchPlayersCanvas = gc.MatchPlayersCanvas;
        menu.teamMatchPlayersCanvas = gc.teamMatchPlayersCanvas;
    }
}

}  // namespace ludo::scenes
