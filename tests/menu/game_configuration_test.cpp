// The configuration screen and the tables: the bet stepper's bounds, a fresh start at every
// showing, the custom rules hiding Play until saved, the coin checks (exactly the bet may
// start, nothing leaves the balance below zero), private rooms joined by code, the hidden
// coin nickname, the rating prompt and the account switch.
#include <gtest/gtest.h>

#include "account/login_fixture.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "menu/game_configration_controller.hpp"
#include "menu/gameinit_menu_controller.hpp"
#include "menu/small_scripts.hpp"
#include "platform/headless/world.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::test {
namespace {

// Each call of open adds another device to the same world and points d at it, so a test can loop
// over cases and every helper then speaks to the newest device. Device::Scope makes that device
// the current one for statics such as GameController::Instance.
class Configuration : public ::testing::Test {
protected:
    headless::World world;
    Device* d = nullptr;

    // The order matters: preferences and player data are in place before the menu scene loads,
    // since the menu reads them as it comes up. The half second afterwards lets the scene settle
    // before the first tap.
    void open(int32_t coins = 5000, std::function<void(PreferenceStore&)> prefs = {}) {
        Engine::Options o;
        o.seed = 5;
        d = &world.addDevice(o, "menu");
        Device::Scope s(*d);
        if (prefs) prefs(d->engine().prefs());
        platform::UserData data;
        for (auto& [k, v] : MyPlayerData::InitialUserData(false)) data[k].value = v;
        // Set after the loop, so that a starting balance from the initial data cannot overwrite
        // the one the test asked for.
        data[MyPlayerData::CoinsKey].value = std::to_string(coins);
        GameController::Instance().myPlayerData = MyPlayerData(data, false);
        scenes::RegisterAll(d->engine());
        scenes::CreatePersistentObjects(d->engine());
        d->engine().LoadScene(scenes::Menu);
        world.advance(0.5);
    }
    // Time moves on by a tenth of a second even when the tap is refused; the result only says
    // whether the button took it.
    bool tap(const std::string& n) {
        bool ok = headless::World::tap(*d, n);
        world.advance(0.1);
        return ok;
    }
    Node* node(const std::string& n) { return d->engine().find(n); }
    // A name that is not in the scene counts as hidden, just like an inactive node.
    bool shown(const std::string& n) { return node(n) && node(n)->activeInHierarchy(); }
    // The scope ends on return while the reference lives on. A test calling a method that needs
    // the current device opens a scope of its own, as the quick table test does.
    GameController& gc() {
        Device::Scope s(*d);
        return GameController::Instance();
    }
};

TEST_F(Configuration, TheBetStepperStopsAtBothEndsAndEveryShowingStartsAtTheLowestBetAndClassic) {
    open();
    ASSERT_TRUE(tap("TwoPlayerButton"));
    struct Step {
        const char* press;  // nullptr: just look
        const char* label;
        int32_t bet;
        bool minusUsable, plusUsable;
    };
    // Each row holds what must be seen after its press. The walk tries minus at the bottom, climbs
    // to 10k, steps back to 2000 to show that minus works midway, then climbs through 50k, 250k,
    // 1M and 2M to 5M and presses plus once more there.
    const Step steps[] = {
        {nullptr, "500", 500, false, true},   {"MinusButton", "500", 500, false, true},
        {"PlusButton", "2000", 2000, true, true}, {"PlusButton", "10k", 10000, true, true},
        {"MinusButton", "2000", 2000, true, true}, {"PlusButton", "10k", 10000, true, true},
        {"PlusButton", "50k", 50000, true, true}, {"PlusButton", "250k", 250000, true, true},
        {"PlusButton", "1M", 1000000, true, true}, {"PlusButton", "2M", 2000000, true, true},
        {"PlusButton", "5M", 5000000, true, false}, {"PlusButton", "5M", 5000000, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.press ? s.press : "start") + " -> " + s.label);
        // An unusable button cannot be pressed at all, and a call to it changes nothing either.
        if (s.press) {
            // The result is ignored on purpose, as a press at either end is expected to be
            // refused.
            tap(s.press);
            auto* cfg = node("GameConfigurationScreen")->getScript<GameConfigrationController>();
            Device::Scope scope(*d);
            // Calls the script directly, past the disabled button, to test the bound inside the
            // method. It runs on both 5M rows: on the first the tap has just moved 2M to 5M, so
            // the call already tries to go beyond the top.
            if (std::string(s.press) == "PlusButton" && s.bet == 5000000) cfg->IncreaseBid();
            if (std::string(s.press) == "MinusButton" && s.bet == 500) cfg->DecreaseBid();
        }
        EXPECT_EQ(node("BidText")->text, s.label);
        EXPECT_EQ(gc().payoutCoins, s.bet);
        EXPECT_EQ(node("MinusButton")->interactable, s.minusUsable);
        EXPECT_EQ(node("PlusButton")->interactable, s.plusUsable);
    }
    ASSERT_TRUE(tap("ToggleQuick"));
    EXPECT_EQ(gc().mode, MyGameMode::Quick);
    ASSERT_TRUE(tap("CloseConfigButton"));
    // Hidden: the label starts over, the bet chosen stays for whatever follows.
    EXPECT_EQ(node("BidText")->text, "500");
    EXPECT_EQ(gc().payoutCoins, 5000000);

    // Showing the screen, not closing it, resets the choices: the bet goes from 5000000 back to
    // 500 and the mode from Quick to Classic.
    ASSERT_TRUE(tap("FourPlayerMenuButton"));
    EXPECT_EQ(node("ConfigTitle")->text, "Four Players");
    EXPECT_EQ(node("BidText")->text, "500");
    EXPECT_EQ(gc().payoutCoins, 500);
    EXPECT_EQ(gc().mode, MyGameMode::Classic);
    EXPECT_EQ(node("ToggleClassic")->tags["on"], "1");
    EXPECT_EQ(node("ToggleQuick")->tags["on"], "0");
    EXPECT_FALSE(node("MinusButton")->interactable);
}

TEST_F(Configuration, CustomRulesHidePlayUntilTheyAreSaved) {
    open();
    ASSERT_TRUE(tap("TeamPlayButton"));
    EXPECT_EQ(node("ConfigTitle")->text, "Team Play");
    EXPECT_TRUE(shown("PrivateRoomJoin"));
    EXPECT_TRUE(shown("PlayButton"));
    ASSERT_TRUE(tap("ToggleCustom"));
    EXPECT_EQ(gc().mode, MyGameMode::custom);
    EXPECT_FALSE(shown("PlayButton"));
    EXPECT_TRUE(shown("RulesPanel"));
    // The tap must fail too, so a hidden Play cannot be pressed by name.
    EXPECT_FALSE(tap("PlayButton"));
    ASSERT_TRUE(tap("RuleButton1"));
    ASSERT_TRUE(tap("SaveRulesButton"));
    EXPECT_TRUE(shown("PlayButton"));
    EXPECT_FALSE(shown("RulesPanel"));
    // RuleButton1 switches the entry at index 1, counting from 0; the other two keep 0.
    EXPECT_EQ(gc().customRuleOptions, (std::array<int32_t, 3>{0, 1, 0}));
    EXPECT_EQ(gc().mode, MyGameMode::custom);
    // Another mode after custom brings Play back with the switches closed.
    ASSERT_TRUE(tap("ToggleMaster"));
    // Rules saved earlier do not carry over: choosing custom again hides Play until the next save
    // or another mode.
    ASSERT_TRUE(tap("ToggleCustom"));
    EXPECT_FALSE(shown("PlayButton"));
    ASSERT_TRUE(tap("ToggleMaster"));
    EXPECT_TRUE(shown("PlayButton"));
    EXPECT_FALSE(shown("RulesPanel"));
    ASSERT_TRUE(tap("CloseConfigButton"));
    EXPECT_FALSE(shown("PrivateRoomJoin"));
}

// Coins against the bet: exactly the bet may start, a coin less may not.
struct CoinCase {
    // The balance the device opens with, held against a bet of 500 in both tests that use the
    // shared list.
    int32_t coins;
    bool starts;
};
// Covers both sides of the limit by one coin, and a balance that is already negative, which must
// be refused like any other that falls short.
const CoinCase kCoinCases[] = {{499, false}, {500, true}, {501, true}, {0, false}, {-200, false}};

TEST_F(Configuration, TheConfigurationScreenStartsOnlyWhenTheCoinsCoverTheBet) {
    for (const CoinCase c : kCoinCases) {
        SCOPED_TRACE(c.coins);
        open(c.coins);
        ASSERT_TRUE(tap("PrivateRoomButton"));
        {
            Device::Scope s(*d);
            // With this flag set, Play would take the path of joining by code, and the log line
            // checked below would not come.
            GameController::Instance().JoinedByID = false;
        }
        // Cleared just before the press, so that only a line logged by Play itself can satisfy the
        // check.
        d->engine().clearLog();
        ASSERT_TRUE(tap("PlayButton"));
        EXPECT_EQ(shown("NotEnoughCoinsDialog"), !c.starts);
        EXPECT_EQ(d->engine().logged("Joined and created"), c.starts);
        if (!c.starts) {
            // The amount goes through UnbrokenCoins here as well, so this checks the sentence
            // around it and not how that helper writes numbers.
            EXPECT_EQ(node("NotEnoughCoinsText")->text, "This bet needs 500 coins and you have " +
                                                            UnbrokenCoins(c.coins) + ". Choose a lower bet.");
        }
    }
}

TEST_F(Configuration, TheQuickTableEntryIsCheckedLikeEveryOtherStart) {
    for (const CoinCase c : kCoinCases) {
        SCOPED_TRACE(c.coins);
        open(c.coins);
        // A marker no table uses. It shows that a refused start leaves the bet alone, and that the
        // check uses the 500 passed in: 499 coins would cover the old bet of 1.
        gc().payoutCoins = 1;
        {
            Device::Scope s(*d);
            gc().initMenuScript->startQuickGameTableNumer(3, 500);
        }
        world.advance(0.1);
        EXPECT_EQ(shown("NotEnoughCoinsDialog"), !c.starts);
        EXPECT_EQ(gc().payoutCoins, c.starts ? 500 : 1);
    }
}

TEST_F(Configuration, APrivateRoomJoinedByCodeCreatesNoRoom) {
    open();
    ASSERT_TRUE(tap("PrivateRoomButton"));
    EXPECT_EQ(node("ConfigTitle")->text, "Private Room");
    // The default 5000 coins cover the bet, so a missing room can only come from this flag and not
    // from the coin check.
    gc().JoinedByID = true;
    ASSERT_TRUE(tap("PlayButton"));
    EXPECT_TRUE(d->engine().logged("Joined by id!"));
    EXPECT_FALSE(d->engine().logged("Joined and created"));
}

TEST_F(Configuration, AnOfflineTableTakesExactlyItsFeeAndNeverLeavesTheBalanceBelowZero) {
    // One coin below the fee and exactly the fee: 1999 is refused and stays 1999, while 2000
    // starts the match and leaves 0.
    for (const CoinCase c : {CoinCase{1999, false}, CoinCase{2000, true}}) {
        SCOPED_TRACE(c.coins);
        open(c.coins);
        ASSERT_TRUE(tap("PlayOfflineButton"));
        ASSERT_TRUE(tap("Table2"));  // two seats, 2 000
        world.advance(1);
        EXPECT_EQ(d->engine().sceneName() == scenes::Match, c.starts);
        if (c.starts) {
            EXPECT_EQ(gc().myPlayerData.GetCoins(), 0);
            EXPECT_EQ(gc().currentPlayersCount, 2) << "the player meets a bot";
        } else {
            EXPECT_TRUE(shown("NotEnoughCoinsDialog"));
            EXPECT_EQ(gc().myPlayerData.GetCoins(), c.coins);
        }
    }
}

TEST_F(Configuration, TheHiddenCoinNicknameGrantsCoinsOnlyWhenItIsSet) {
    // The setting is static and outlives every device opened here, so it is put back at the end;
    // otherwise later tests would run with the last row's value.
    const std::string saved = StaticObjectStrings::addCoinsHackString;
    struct NameCase {
        std::string setting, entered;
        int32_t coinsAfter;
        bool tooShort;
    };
    // Every row opens with 5000 coins, so the grant of 1000000 shows as 1005000. Where nothing is
    // granted the balance stays 5000 and the dialog stays open with its too-short text.
    const NameCase cases[] = {
        {"rich please", "rich please", 1005000, false},
        {"", "", 5000, true},
        {"rich please", "", 5000, true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE("setting '" + c.setting + "', entered '" + c.entered + "'");
        StaticObjectStrings::addCoinsHackString = c.setting;
        open();
        const std::string nameBefore = gc().nameMy;
        ASSERT_TRUE(tap("ChangeNameButton"));
        node("NewNameField")->text = c.entered;
        ASSERT_TRUE(tap("ChangeNameOk"));
        EXPECT_EQ(gc().myPlayerData.GetCoins(), c.coinsAfter);
        EXPECT_EQ(shown("TooShortText"), c.tooShort);
        EXPECT_EQ(shown("ChangeNameDialog"), c.tooShort);
        // Holds for the granting row as well: there the dialog closes, but the text entered does
        // not become the player's name.
        EXPECT_EQ(gc().nameMy, nameBefore);
    }
    StaticObjectStrings::addCoinsHackString = saved;
}

TEST_F(Configuration, TheRatingPromptComesEveryEighthMatchUntilRated) {
    struct RateCase {
        int32_t played, rated;
        bool shown;
        int32_t playedAfter;
    };
    // Showing the prompt also raises the stored count, 8 to 9 and 16 to 17, so it is no longer a
    // multiple of eight and the next visit to the menu does not ask again. Where no prompt appears
    // the count stays put, and the last row shows that a rated game is not asked about even at 8.
    for (const RateCase c : {RateCase{8, 0, true, 9}, RateCase{16, 0, true, 17}, RateCase{1, 0, false, 1},
                             RateCase{9, 0, false, 9}, RateCase{8, 1, false, 8}}) {
        SCOPED_TRACE(c.played);
        // Written through the callback because the prompt is decided while the menu comes up;
        // setting these after open would be too late.
        open(5000, [c](PreferenceStore& p) {
            p.SetInt(prefkeys::GamesPlayed, c.played);
            p.SetInt(prefkeys::GameRated, c.rated);
        });
        EXPECT_EQ(shown("RateWindow"), c.shown);
        EXPECT_EQ(d->engine().prefs().GetInt(prefkeys::GamesPlayed, 1), c.playedAfter);
        if (c.shown) {
            // Pressing the button stores the rated mark, the same value that silences the prompt
            // in the last case.
            ASSERT_TRUE(tap("RateButton"));
            EXPECT_EQ(d->engine().prefs().GetInt(prefkeys::GameRated), 1);
            ASSERT_EQ(d->engine().openedUrls().size(), 1u);
            EXPECT_EQ(d->engine().openedUrls()[0], StaticObjectStrings::RatingUrl());
        }
    }
}

// Goes through the real login flow instead of planting player data, because these tests depend on
// what a login stores on the device and at the backend.
class MenuSwitch : public LoginFixture {};

TEST_F(MenuSwitch, SwitchingAccountsForgetsEveryPreferenceAndShowsTheLoginScreen) {
    registered("dee@example.com", "secret12");
    start();
    ASSERT_TRUE(tap("EmailLoginButton"));
    type("LoginEmailField", "dee@example.com");
    type("LoginPasswordField", "secret12");
    ASSERT_TRUE(tap("LoginSubmitButton"));
    // Makes sure a backend session exists first, so that finding it empty after the switch means
    // something.
    ASSERT_FALSE(backendId().empty());
    tokenArrived();
    lobbyReached();
    world->advance(0.3);
    ASSERT_EQ(engine().sceneName(), scenes::Menu);
    EXPECT_EQ(text("PlayerName"), gc().nameMy);
    ASSERT_TRUE(tap("SwitchUserButton"));
    world->advance(0.5);
    EXPECT_EQ(engine().sceneName(), scenes::LoginSplash);
    EXPECT_TRUE(shown("LoginCanvas"));
    EXPECT_FALSE(shown("SplashCanvas"));
    for (const std::string& key : {prefkeys::LoggedType, prefkeys::EmailAccount, prefkeys::PP})
        EXPECT_FALSE(engine().prefs().HasKey(key)) << key;
    // The password is kept in the credentials store, apart from the preferences, so clearing the
    // preferences alone would not remove it.
    EXPECT_FALSE(engine().credentials().Get(prefkeys::Password).has_value());
    EXPECT_TRUE(backendId().empty());
    EXPECT_TRUE(shown("PrivacyPanel"));
}

}  // namespace
}  // namespace ludo::test

namespace ludo::test {
namespace {

TEST_F(MenuSwitch, ANewNicknameIsStoredAndShownOnceTheBackendTookIt) {
    start();
    ASSERT_TRUE(tap("GuestLoginButton"));
    // Kept so that the backend's own record of this player can be looked up at the end.
    const std::string id = backendId();
    tokenArrived();
    lobbyReached();
    world->advance(0.3);
    ASSERT_EQ(engine().sceneName(), scenes::Menu);
    const std::string before = gc().nameMy;
    ASSERT_TRUE(tap("ChangeNameButton"));
    type("NewNameField", "Zed");
    // Pressed through World directly, with no time passing afterwards, so that the next two checks
    // see the moment before the backend has answered.
    ASSERT_TRUE(headless::World::tap(*dev, "ChangeNameOk"));
    // The dialog closes at once; the name changes when the backend has it.
    EXPECT_FALSE(shown("ChangeNameDialog"));
    EXPECT_EQ(gc().nameMy, before);
    // Gives the backend's answer time to arrive; only then must the controller, the label on the
    // menu and the stored record all hold the new name.
    world->advance(0.3);
    EXPECT_EQ(gc().nameMy, "Zed");
    EXPECT_EQ(text("PlayerName"), "Zed");
    EXPECT_EQ(stored(id)["PlayerName"]["Value"], "Zed");
    EXPECT_TRUE(engine().logged("Title Display name updated successfully"));
}

}  // namespace
}  // namespace ludo::test
