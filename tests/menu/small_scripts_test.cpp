// The small menu scripts each do one thing a player notices at once: a coin display
// that shows a stale or badly grouped balance, a privacy notice that comes back, or a
// start screen that asks a returning player to log in again.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/game_controller.hpp"
#include "menu/small_scripts.hpp"
#include "base/static_object_strings.hpp"
#include "platform/headless/world.hpp"
#include "platform/node.hpp"

namespace ludo {
namespace {

// The rows sit on both sides of each point where a space appears: 999 has none, 1000 has one,
// 5000000 has two. The minus sign must not count as a digit, so -200 stays whole and -123456
// splits as -123 456. INT32_MIN is listed because its magnitude, 2147483648, does not fit in
// int32_t, so a formatter cannot simply negate the number in that type.
TEST(GroupedCoins, DigitsInThreesWithASpace) {
    struct Case {
        int32_t coins;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {0, "0"},
        {7, "7"},
        {500, "500"},
        {999, "999"},
        {1000, "1 000"},
        {15000, "15 000"},
        {100000, "100 000"},
        {250000, "250 000"},
        {5000000, "5 000 000"},
        {-1, "-1"},
        {-200, "-200"},
        {-1000, "-1 000"},
        {-123456, "-123 456"},
        {INT32_MAX, "2 147 483 647"},
        {INT32_MIN, "-2 147 483 648"},
    };
    for (auto& c : cases) EXPECT_EQ(GroupedCoins(c.coins), c.shown) << c.coins;
}

// The order of the members is part of the setup. The world comes first because it creates the
// device, and the scope makes that device current before GameController::Instance() is asked for,
// since the answer depends on the current device. Members are destroyed in reverse, so the scope
// ends while the device's world still exists.
struct MenuFixture : ::testing::Test {
    headless::World world;
    Device& dev = world.addDevice(Engine::Options{.seed = 5, .preferencesPath = {}, .logPath = {}}, "phone");
    Engine& engine = dev.engine();
    Device::Scope scope{dev};
    GameController& gc = GameController::Instance();
    // Without a parent the node goes directly under the engine's root. A test that passes a parent
    // can later remove the whole group by destroying that parent.
    Node& add(const std::string& name, Node* parent = nullptr) {
        return (parent ? *parent : engine.root()).addChild(name);
    }
    // The balance is stored as text, so the display has to turn it into a number before grouping
    // it. The user data is replaced by an empty set first, which gives the dereference on the next
    // line something to point at and drops entries of an earlier call.
    void setCoins(const std::string& stored) {
        gc.myPlayerData.data = platform::UserData{};
        (*gc.myPlayerData.data)["Coins"].value = stored;
    }
};

using CoinDisplay = MenuFixture;

TEST_F(CoinDisplay, RefreshesEveryFifthOfASecond) {
    Node& text = add("coinsTextMenu");
    text.text = "-";
    setCoins("15000");
    text.addScript<CoinValueUpdate>();
    world.advance(0.19);
    EXPECT_EQ(text.text, "-");
    world.advance(0.02);
    EXPECT_EQ(text.text, "15 000");
    setCoins("5000000");
    world.advance(0.15);
    EXPECT_EQ(text.text, "15 000");  // not yet: the next look is at 0.4 s
    world.advance(0.1);
    EXPECT_EQ(text.text, "5 000 000");
    setCoins("-250");
    world.advance(0.2);
    EXPECT_EQ(text.text, "-250");
}

// The display writes its text when the balance differs from the value it last saw, and that value
// starts at 0. A stored 0 is thus no change and leaves the placeholder alone, even over 2 s of
// refreshes. After 500 has been shown, the same 0 is a change and is written.
TEST_F(CoinDisplay, ZeroCoinsKeepTheFirstTextUntilTheBalanceChanges) {
    Node& text = add("coinsTextShop");
    text.text = "...";
    setCoins("0");
    auto& display = text.addScript<CoinValueUpdate>();
    world.advance(2);
    EXPECT_EQ(text.text, "...");
    EXPECT_EQ(display.currentValue, 0);
    setCoins("500");
    world.advance(0.2);
    EXPECT_EQ(text.text, "500");
    setCoins("0");
    world.advance(0.2);
    EXPECT_EQ(text.text, "0");
}

TEST_F(CoinDisplay, StopsWithItsScreen) {
    Node& text = add("coins");
    setCoins("100");
    text.addScript<CoinValueUpdate>();
    world.advance(0.3);
    // At 0.3 s the display has refreshed once and its next refresh, at 0.4 s, is still pending.
    // The following second would run into that one and several more if destroying the node did not
    // cancel them.
    text.Destroy();
    setCoins("200");
    world.advance(1);  // the refresh of a gone display must not touch it
    EXPECT_EQ(engine.find("coins"), nullptr);
}

TEST_F(CoinDisplay, EachDeviceShowsItsOwnPlayersCoins) {
    Device& other = world.addDevice(Engine::Options{.seed = 8, .preferencesPath = {}, .logPath = {}}, "tablet");
    setCoins("2000");
    {
        // Makes the tablet current for this block only, so Instance() gives the tablet's
        // controller. When the block ends, the phone is current again.
        Device::Scope s(other);
        GameController::Instance().myPlayerData.data = platform::UserData{};
        (*GameController::Instance().myPlayerData.data)["Coins"].value = "250000";
    }
    Node& mine = add("coins");
    mine.addScript<CoinValueUpdate>();
    Node& theirs = other.engine().root().addChild("coins");
    // This script is added while the phone is the current device, yet it must read the tablet's
    // 250000. The device a display belongs to follows from its node, not from the scope in force
    // when the script was added.
    theirs.addScript<CoinValueUpdate>();
    world.advance(0.25);
    EXPECT_EQ(mine.text, "2 000");
    EXPECT_EQ(theirs.text, "250 000");
}

using PrivacyNotice = MenuFixture;

// No "PP" value is stored, which is what a new install looks like. The panel starts hidden so that
// the script has to show it, and PPpenal is set before the world advances because the script needs
// it from its first frame.
TEST_F(PrivacyNotice, AFreshInstallStopsTimeUntilAccepted) {
    Node& panel = add("PPpenal");
    panel.SetActive(false);
    auto& pp = add("PPPolicy").addScript<PPPolicy>();
    pp.PPpenal = &panel;
    bool spun = false;
    // A probe for game time: at scale 1 it would fire after half a second. The five seconds that
    // follow pass for the world but not for the game, and once ok() restores the scale, one more
    // second is enough to fire it.
    pp.Invoke("probe", 0.5f, [&] { spun = true; });
    world.advance(5);
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_EQ(engine.timeScale(), 0);
    EXPECT_FALSE(spun);  // everything driven by game time stands still

    pp.ok();
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_EQ(engine.timeScale(), 1);
    EXPECT_EQ(engine.prefs().GetInt("PP"), 1);
    world.advance(1);
    EXPECT_TRUE(spun);

    // The whole list of opened addresses is compared, so this also shows that neither the notice
    // nor ok() opened a page of its own.
    pp.pp();
    EXPECT_EQ(engine.openedUrls(), std::vector<std::string>{StaticObjectStrings::privacyPolicyLink});
}

TEST_F(PrivacyNotice, OnceAcceptedItIsNotShownAgainUntilThePreferencesAreCleared) {
    struct Case {
        const char* what;
        bool accepted;
        bool shown;
    };
    for (const Case c : {Case{"accepted", true, false}, Case{"cleared", false, true}}) {
        SCOPED_TRACE(c.what);
        engine.prefs().DeleteAll();
        if (c.accepted) engine.prefs().SetInt("PP", 1);
        // Half speed is neither of the two expected results, so the script has to set the scale
        // itself in both cases: 0 while the notice is shown, 1 when it was accepted before. The
        // panel is likewise not hidden beforehand, so the accepted case must hide it.
        engine.setTimeScale(0.5f);
        Node& panel = add("PPpenal");
        auto& pp = add("PPPolicy").addScript<PPPolicy>();
        pp.PPpenal = &panel;
        world.advance(0.1);
        EXPECT_EQ(panel.activeSelf(), c.shown);
        EXPECT_EQ(engine.timeScale(), c.shown ? 0.f : 1.f);
        // The shown case leaves the scale at 0; it is put back so that stopped time does not carry
        // over into the cleanup.
        engine.setTimeScale(1);
        panel.Destroy();
        pp.node().Destroy();
        // Destroyed nodes leave the tree when the world next advances. Without this short step,
        // nodes of the same names would still be there when the next round adds its own.
        world.advance(0.01);
    }
}

using StartScreen = MenuFixture;

// What decides is whether the "LoggedType" key exists, not what it holds. The kinds of login all
// lead to the same splash, and so does an empty value that is present.
TEST_F(StartScreen, AReturningPlayerSeesTheSplashANewOneTheLogin) {
    struct Case {
        const char* what;
        std::string loggedType;  // empty: never logged in here
        bool splash;
    };
    const std::vector<Case> cases = {{"guest before", "Guest", true},
                                     {"social before", "Facebook", true},
                                     {"e-mail before", "EmailAccount", true},
                                     {"empty but present", "", true},
                                     {"never", "-", false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.prefs().DeleteAll();  // switching user clears them all
        // "-" is this table's mark for leaving the key out. An empty type is written as it is and
        // counts as a login.
        if (c.loggedType != "-") engine.prefs().SetString("LoggedType", c.loggedType);
        // The log is cleared for each case so that the count of "START SCRIPT" below is 1 per
        // start and not a running total.
        engine.clearLog();
        Node& scene = add("LoginScene");
        // Canvases start hidden, so one found active was switched on by the script. They are
        // children of the scene, and destroying it at the end of the round takes them along.
        auto canvas = [&](const char* name) {
            Node& n = add(name, &scene);
            n.SetActive(false);
            return &n;
        };
        auto& s = scene.addScript<StartScriptGameController>();
        s.splashCanvas = canvas("splashCanvas");
        s.LoginCanvas = canvas("LoginCanvas");
        s.menuCanvas = canvas("menuCanvas");
        s.fbLoginCoinText = &add("fbLoginCoinText", &scene);
        s.guestLoginCoinText = &add("guestLoginCoinText", &scene);
        world.advance(0.05);
        EXPECT_EQ(s.splashCanvas->activeSelf(), c.splash);
        EXPECT_EQ(s.LoginCanvas->activeSelf(), !c.splash);
        EXPECT_FALSE(s.menuCanvas->activeSelf());
        // These amounts are plain digits without the grouping space that the coin display uses.
        EXPECT_EQ(s.fbLoginCoinText->text, "20000");
        EXPECT_EQ(s.guestLoginCoinText->text, "5000");
        EXPECT_EQ(engine.countLogged("START SCRIPT"), 1u);
        s.HideAllElements();
        EXPECT_TRUE(s.menuCanvas->activeSelf());
        scene.Destroy();
        world.advance(0.01);
    }
}

using SmallScripts = MenuFixture;

TEST_F(SmallScripts, InviteTextNamesTheReward) {
    Node& n = add("InviteText");
    n.addScript<InviteRewardTextScript>();
    EXPECT_EQ(n.text, "Earn 250 coins");
}

// The holder registers itself while its script is being added, so instance() is checked with no
// frame in between. The order of the steps matters: the second holder has to arrive while the
// first is alive, and the third only after the first has gone.
TEST_F(SmallScripts, OnlyTheFirstDialogHolderLives) {
    Node& first = add("DialogGUI");
    auto& a = first.addScript<DialogGUIControllerScript>();
    EXPECT_EQ(DialogGUIControllerScript::instance(), &a);
    EXPECT_TRUE(first.keepAcrossLoads);

    // A scene loaded again brings its own holder, which must give way.
    Node& second = add("DialogGUI2");
    second.addScript<DialogGUIControllerScript>();
    // The late holder is marked destroyed at once, but find() stops returning it only after the
    // world has advanced.
    EXPECT_TRUE(second.destroyed());
    world.advance(0.01);
    EXPECT_EQ(engine.find("DialogGUI2"), nullptr);
    EXPECT_EQ(DialogGUIControllerScript::instance(), &a);

    // Another device in the same process keeps its own holder.
    Device& other = world.addDevice(Engine::Options{.seed = 6, .preferencesPath = {}, .logPath = {}}, "tablet");
    DialogGUIControllerScript* theirs = nullptr;
    {
        Device::Scope s(other);
        EXPECT_EQ(DialogGUIControllerScript::instance(), nullptr);
        theirs = &other.engine().root().addChild("DialogGUI").addScript<DialogGUIControllerScript>();
        EXPECT_FALSE(theirs->node().destroyed());
        EXPECT_EQ(DialogGUIControllerScript::instance(), theirs);
    }
    EXPECT_EQ(DialogGUIControllerScript::instance(), &a);

    // When the registered holder goes, the slot must become empty rather than keep pointing at it;
    // otherwise the next holder would give way to one that no longer exists.
    first.Destroy();
    world.advance(0.01);
    EXPECT_EQ(DialogGUIControllerScript::instance(), nullptr);
    auto& c = add("DialogGUI3").addScript<DialogGUIControllerScript>();
    EXPECT_EQ(DialogGUIControllerScript::instance(), &c);
}

TEST_F(SmallScripts, TheBackKeyQuitsInTheFrameItIsPressed) {
    add("Quit").addScript<QuitOnEscapeOrBack>();
    world.advance(1);
    EXPECT_FALSE(engine.quitRequested());
    engine.pressBack();
    // Exactly one frame is run, because the key press lasts for a single frame: the script must
    // see it there, and the flag is down again afterwards.
    world.frame(0.01);
    EXPECT_TRUE(engine.quitRequested());
    EXPECT_FALSE(engine.backPressed());  // it counted for that frame only
}

// Showing is triggered by activating the node, so the window is made inactive first and gets its
// clips before it is switched on.
TEST_F(SmallScripts, WindowsPlayTheirShowAndHideAnimations) {
    Node& window = add("ShopWindow");
    window.SetActive(false);
    bool hiddenAtEnd = false;
    auto& w = window.addScript<WindowController>();
    window.addClip("ShowScreen", Clip{0.3f, {}});
    // The event sits at 0.3 s, the very end of the clip, and is what switches the window off.
    // HideScreen() only starts the clip, which is why the window is still active right after the
    // call.
    window.addClip("HideScreen", Clip{0.3f, {{0.3f, [&] {
                                               w.DisableWindow();
                                               hiddenAtEnd = true;
                                           }}}});
    window.SetActive(true);
    EXPECT_EQ(window.playingClip(), "ShowScreen");
    world.advance(0.5);
    w.HideScreen();
    EXPECT_EQ(window.playingClip(), "HideScreen");
    EXPECT_TRUE(window.activeSelf());
    world.advance(0.5);
    EXPECT_TRUE(hiddenAtEnd);
    EXPECT_FALSE(window.activeSelf());

    // A window without its animations still opens and closes.
    Node& plain = add("Plain");
    auto& p = plain.addScript<WindowController>();
    // With no clip there is no closing event to wait for, so HideScreen() must deactivate the node
    // immediately.
    p.HideScreen();
    EXPECT_FALSE(plain.activeSelf());
}

// Delay and speed are checked as ranges, and twenty rounds sample them. The effect hides its own
// node when added, so its timer has to keep running on an inactive node. The extra 0.01 s leaves
// room for the frame in which a full one-second delay ends.
TEST_F(SmallScripts, TheMenuEffectStartsWithinASecondAtAGentleSpeed) {
    for (int i = 0; i < 20; ++i) {
        Node& fx = add("Effect");
        fx.addClip("Menu_Effect", Clip{10.f, {}});
        fx.addScript<MenuEffect>();
        EXPECT_FALSE(fx.activeSelf());
        const double start = engine.time();
        ASSERT_TRUE(world.runUntil([&] { return fx.activeSelf(); }, 1.01));
        EXPECT_LE(engine.time() - start, 1.01);
        EXPECT_EQ(fx.playingClip(), "Menu_Effect");
        EXPECT_GE(fx.clipSpeed(), 0.1f);
        EXPECT_LE(fx.clipSpeed(), 0.3f);
        fx.Destroy();
        world.advance(0.01);
    }
}

TEST_F(SmallScripts, ThePictureHolderKeepsSixPacksOfTwelveAcrossScenes) {
    Node& holder = add(StaticGameVariablesControllerScript::ObjectName);
    auto& s = holder.addScript<StaticGameVariablesControllerScript>();
    EXPECT_TRUE(holder.keepAcrossLoads);
    EXPECT_EQ(s.emojiPerPack, 12);
    EXPECT_EQ(s.packsCount, 6);
    // Six packs of twelve make 72 pictures in one flat list.
    EXPECT_EQ(s.emoji.size(), 72u);
    EXPECT_FALSE(s.avatars.empty());
    EXPECT_EQ(StaticGameVariablesControllerScript::Find(), &s);
    // Avatars() reads the list of the living holder, so a change there shows up at once. With the
    // holder gone it falls back to the built-in list, as checked below.
    s.avatars = {"mine"};
    EXPECT_EQ(StaticGameVariablesControllerScript::Avatars(), std::vector<std::string>{"mine"});

    StaticGameVariablesControllerScript::destroy();
    // Find() must forget the holder immediately, before the world advances and the node itself
    // leaves the tree.
    EXPECT_EQ(StaticGameVariablesControllerScript::Find(), nullptr);
    world.advance(0.01);
    EXPECT_EQ(engine.find(StaticGameVariablesControllerScript::ObjectName), nullptr);
    EXPECT_EQ(StaticGameVariablesControllerScript::Avatars(), StaticGameVariablesControllerScript::BuiltInAvatars());
    StaticGameVariablesControllerScript::destroy();  // nothing left to destroy: nothing happens
}

}  // namespace
}  // namespace ludo
