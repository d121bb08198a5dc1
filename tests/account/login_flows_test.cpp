// The login splash as a player meets it: the first start, the guest, e-mail, registration
// and reset flows with every refusal a player can run into, the remembered login after a
// restart, the wait for the lobby, the connectivity dialog and the account switch.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "account/login_fixture.hpp"
#include "platform/text_field.hpp"

namespace ludo::test {
namespace {

// Drives the login screens through the fixture's taps and typed text, then checks the result from
// three sides: the nodes shown, the local preference and credential files, and the records read
// straight from the backend. Each test begins with start(), which builds a new device on the same
// files, so a second start() in one test acts as a restart while the backend and its accounts
// stay. tap() runs the virtual clock for 0.2 seconds, enough for the backend's answer to arrive,
// so the checks can follow a tap directly. Reaching the menu needs both tokenArrived() and
// lobbyReached(), since the tests run no realtime connection.
class LoginFlows : public LoginFixture {};

// Returns the raw bytes of a file for substring searches. A file that cannot be opened gives an
// empty string, so a check that some text is absent also passes when there is no file.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(LoginFlows, AFirstStartShowsTheChoicesWithTheirCoinsAndLogsNobodyIn) {
    start();
    EXPECT_TRUE(shown("LoginCanvas"));
    EXPECT_FALSE(shown("SplashCanvas"));
    EXPECT_EQ(text("GuestCoinText"), "5000");
    EXPECT_EQ(text("FacebookCoinText"), "20000");
    // start() has already run 0.55 seconds; the two more leave room for an automatic login that
    // merely comes late.
    world->advance(2);
    EXPECT_TRUE(backendId().empty());
    EXPECT_FALSE(dev->backend->isLoggedIn());
}

// The account is tied to an identifier the device makes and keeps in its preferences. The second
// start uses seed 12 instead of the default 11, so the same account has to come from the saved
// files and not from repeating an identical run.
TEST_F(LoginFlows, ANewGuestGetsTheStartingDataAndTheSameAccountAfterARestart) {
    start();
    ASSERT_TRUE(tap("GuestLoginButton"));
    const std::string id = backendId();
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(shown("SplashCanvas"));
    EXPECT_FALSE(shown("LoginCanvas"));
    EXPECT_TRUE(engine().logged("(new account)"));
    const std::string guid = engine().prefs().GetString(prefkeys::UniqueIdentifier);
    // The shape of a random (version 4) UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << guid;
    EXPECT_EQ(engine().prefs().GetString(prefkeys::LoggedType), "Guest");

    json data = stored(id);
    const std::string name = data["PlayerName"]["Value"];
    // Six digits from 0 to 8: Guest120387 matches, Guest120389 does not, because 9 is outside the
    // range.
    EXPECT_TRUE(std::regex_match(name, std::regex("Guest[0-8]{6}"))) << name;
    // User data values are stored as strings, so the coins compare with "5000" and not with a
    // number.
    EXPECT_EQ(data["Coins"]["Value"], "5000");
    EXPECT_EQ(data["LoggedType"]["Value"], "Guest");
    EXPECT_EQ(data["TitleFirstLogin"]["Value"], "1");

    // The next start goes straight to the splash and logs the same account in by itself.
    start(true, true, false, 12);
    EXPECT_TRUE(shown("SplashCanvas"));
    EXPECT_FALSE(shown("LoginCanvas"));
    EXPECT_EQ(backendId(), id);
    EXPECT_TRUE(engine().logged("(existing account)"));
    EXPECT_EQ(stored(id)["PlayerName"]["Value"], name);
}

// Whether the starting data is written depends on the TitleFirstLogin mark in the stored data, not
// on whether the backend has just created the account. Here the login reports an existing account
// and the data is set all the same.
TEST_F(LoginFlows, AGuestWhoseDataLacksTheFirstLoginMarkGetsTheStartingDataAgain) {
    // An account of this title made before the mark existed, remembered on this device.
    auto a = call("LoginWithCustomId",
                  {{"TitleId", protocol::kDefaultBackendTitleId}, {"CustomId", "old-guest"}, {"CreateAccount", true}});
    ASSERT_TRUE(a.ok());
    const std::string id = a.data()["PlayerId"];
    // Coins and a name are stored but no TitleFirstLogin. Both values differ from what a new guest
    // gets, so the checks below can tell which of them the login overwrites.
    ASSERT_TRUE(call("UpdateUserData", {{"Data", {{"Coins", "12"}, {"PlayerName", "Old"}}}, {"Permission", "Public"}},
                     a.data()["SessionTicket"].get<std::string>())
                    .ok());
    {
        // The store has to be saved before start(), because the device opens the same file when it
        // is created. Both keys are needed: LoggedType selects the guest login and
        // UniqueIdentifier names the account.
        PreferenceStore p(dir / "preferences.txt");
        p.SetString(prefkeys::UniqueIdentifier, "old-guest");
        p.SetString(prefkeys::LoggedType, "Guest");
        ASSERT_TRUE(p.Save());
    }
    start();
    EXPECT_EQ(backendId(), id);
    EXPECT_TRUE(engine().logged("(existing account)"));
    EXPECT_TRUE(engine().logged("First login for this title. Set initial data"));
    json data = stored(id);
    EXPECT_EQ(data["Coins"]["Value"], "5000");
    EXPECT_EQ(data["TitleFirstLogin"]["Value"], "1");
    // The reset is partial: the 12 coins become 5000, but a name that is already there stays.
    EXPECT_EQ(data["PlayerName"]["Value"], "Old");
}

// Own data and lobby are separate conditions. The data is loaded first, and the splash must still
// hold the scene until the lobby flags are set.
TEST_F(LoginFlows, TheMenuOpensOnTheFirstCheckAfterTheDataAndTheLobby) {
    start();
    ASSERT_TRUE(tap("GuestLoginButton"));
    tokenArrived();
    EXPECT_TRUE(gc().myPlayerData.loaded());
    EXPECT_EQ(gc().myPlayerData.GetCoins(), 5000);
    world->advance(1);
    EXPECT_EQ(engine().sceneName(), scenes::LoginSplash) << "no lobby yet";
    EXPECT_EQ(text(FacebookController::SplashStatusName), "Joining the game lobby...");
    // A long wait says so, and offers a way out.
    EXPECT_FALSE(shown("SplashQuitButton"));
    world->advance(20);
    EXPECT_TRUE(shown("SplashQuitButton"));
    EXPECT_NE(text(FacebookController::SplashStatusName).find("slow to answer"), std::string::npos);
    lobbyReached();
    world->advance(0.1);
    EXPECT_EQ(engine().sceneName(), scenes::Menu);
    // The login controller and the watchdog outlive the splash.
    EXPECT_NE(gc().facebookManager, nullptr);
    EXPECT_NE(gc().connectionLost, nullptr);
}

// Every way a login dialog can refuse, and what it then says.
struct DialogCase {
    const char* why;
    const char* open;  // the button that opens the dialog, if any
    // Pairs of a field's node name and the text put into it. An empty list submits the dialog
    // untouched.
    std::vector<std::pair<const char*, std::string>> fields;
    const char* submit;
    const char* textNode;
    std::string expected;
    // Runs the row on a backend where every call fails like a lost network, while the engine still
    // reports the internet as reachable.
    bool unreachable = false;
    // Null means the row makes no claim about the hint line.
    const char* hintExpected = nullptr;
};

TEST_F(LoginFlows, EveryRefusalOfTheDialogsSaysWhatWentWrong) {
    const std::string known = "known@example.com";
    // Rows leave out trailing members to take their defaults: a reachable backend and no hint
    // check. The registration rows with a hint are input errors, which share one general message
    // and differ only in the hint; a taken address or a lost network is told in the main text
    // instead.
    const std::vector<DialogCase> cases = {
        {"e-mail login, empty fields", "EmailLoginButton", {}, "LoginSubmitButton", "InvalidLoginText",
         "Enter your e-mail address and your password."},
        {"e-mail login, wrong password", "EmailLoginButton",
         {{"LoginEmailField", known}, {"LoginPasswordField", "wrong-one"}}, "LoginSubmitButton", "InvalidLoginText",
         "The e-mail address or the password is wrong."},
        {"e-mail login, unknown address", "EmailLoginButton",
         {{"LoginEmailField", "nobody@example.com"}, {"LoginPasswordField", "secret1"}}, "LoginSubmitButton",
         "InvalidLoginText", "The e-mail address or the password is wrong."},
        {"e-mail login, no network", "EmailLoginButton",
         {{"LoginEmailField", known}, {"LoginPasswordField", "secret1"}}, "LoginSubmitButton", "InvalidLoginText",
         "Cannot reach the game server. Check your connection.", true},
        {"registration, not an address", nullptr,
         {{"RegisterEmailField", "known.example.com"}, {"RegisterPasswordField", "secret1"},
          {"RegisterNicknameField", "Ann"}},
         "RegisterSubmitButton", "InvalidInputText", "Invalid input specified", false,
         "This is not an e-mail address the game takes."},
        {"registration, upper-case first letter", nullptr,
         {{"RegisterEmailField", "Known@example.com"}, {"RegisterPasswordField", "secret1"},
          {"RegisterNicknameField", "Ann"}},
         "RegisterSubmitButton", "InvalidInputText", "Invalid input specified", false,
         "This is not an e-mail address the game takes."},
        {"registration, five-character password", nullptr,
         {{"RegisterEmailField", "new@example.com"}, {"RegisterPasswordField", "short"},
          {"RegisterNicknameField", "Ann"}},
         "RegisterSubmitButton", "InvalidInputText", "Invalid input specified", false,
         "The password needs at least 6 characters."},
        {"registration, empty nickname", nullptr,
         {{"RegisterEmailField", "new@example.com"}, {"RegisterPasswordField", "secret1"},
          {"RegisterNicknameField", ""}},
         "RegisterSubmitButton", "InvalidInputText", "Invalid input specified", false, "Enter a nickname."},
        {"registration, empty fields", nullptr, {}, "RegisterSubmitButton", "InvalidInputText",
         "Invalid input specified", false, "Enter your e-mail address."},
        {"registration, taken address", nullptr,
         {{"RegisterEmailField", known}, {"RegisterPasswordField", "secret1"}, {"RegisterNicknameField", "Ann"}},
         "RegisterSubmitButton", "InvalidInputText", "An account with this e-mail address exists already."},
        {"registration, no network", nullptr,
         {{"RegisterEmailField", "new@example.com"}, {"RegisterPasswordField", "secret1"},
          {"RegisterNicknameField", "Ann"}},
         "RegisterSubmitButton", "InvalidInputText", "Cannot reach the game server. Check your connection.", true},
        {"reset, unknown address", nullptr, {{"ResetEmailField", "nobody@example.com"}}, "ResetSubmitButton",
         "ResetInfoText", "Account with specified email doesn't exist"},
        {"reset, empty field", nullptr, {}, "ResetSubmitButton", "ResetInfoText",
         "Enter the e-mail address of your account."},
        {"reset, no network", nullptr, {{"ResetEmailField", known}}, "ResetSubmitButton", "ResetInfoText",
         "Cannot reach the game server. Check your connection.", true},
        {"reset, known address", nullptr, {{"ResetEmailField", known}}, "ResetSubmitButton", "ResetInfoText",
         "Email sent to your address. Check your inbox"},
    };
    // Registered once, before the loop: start() replaces the device but not the backend, so the
    // address stays known for the wrong-password, taken-address and reset rows.
    registered(known, "secret1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Every row gets a new device but shares the preference file with the rows before it. That
        // works because a refusal stores no LoggedType; a remembered login would skip the choices
        // and the next tap would fail.
        start(true, true, c.unreachable);
        ASSERT_TRUE(tap("EmailLoginButton"));
        ASSERT_TRUE(shown("EmailLoginDialog"));
        // Copied into a std::string so that the comparisons below look at the text and not at
        // pointer values.
        const std::string submit = c.submit;
        // The registration and reset forms are reached from the e-mail dialog, so their rows need
        // this second tap before their fields are filled.
        if (submit == "RegisterSubmitButton") {
            ASSERT_TRUE(tap("ShowRegisterButton"));
        }
        if (submit == "ResetSubmitButton") {
            ASSERT_TRUE(tap("ShowResetButton"));
        }
        for (const auto& [field, value] : c.fields) type(field, value);
        ASSERT_TRUE(tap(c.submit));
        EXPECT_TRUE(shown(c.textNode));
        EXPECT_EQ(text(c.textNode), c.expected);
        if (c.hintExpected) {
            EXPECT_TRUE(shown("InvalidInputHint"));
            EXPECT_EQ(text("InvalidInputHint"), c.hintExpected);
        }
        // A refusal logs nobody in and leaves the choices to the player.
        if (submit != "ResetSubmitButton") {
            EXPECT_TRUE(backendId().empty());
            EXPECT_FALSE(engine().prefs().HasKey(prefkeys::LoggedType));
        }
        // Holds for the rows without a network too: these dialogs report the failure in their own
        // text, unlike the guest login, which opens the connection dialog.
        EXPECT_FALSE(shown("ConnectionDialog"));
    }
}

TEST_F(LoginFlows, ClosingADialogEmptiesItsFieldsAndShowsTheChoicesAgain) {
    start();
    ASSERT_TRUE(tap("EmailLoginButton"));
    // Typing goes to the address first, then to whichever field is tapped, one at a time.
    EXPECT_EQ(EditingField(engine().root()), node("LoginEmailField"));
    ASSERT_TRUE(tap("LoginPasswordField"));
    EXPECT_EQ(EditingField(engine().root()), node("LoginPasswordField"));
    EXPECT_EQ(node("LoginEmailField")->tags.count("editing"), 0u);
    type("LoginEmailField", "a@b.co");
    type("LoginPasswordField", "x");
    // No account has this address, so the login is refused and the error text comes up. That gives
    // the last check of this test something that closing must have cleared.
    ASSERT_TRUE(tap("LoginSubmitButton"));
    ASSERT_TRUE(tap("CloseLoginButton"));
    EXPECT_TRUE(shown("LoginCanvas"));
    EXPECT_FALSE(shown("EmailLoginDialog"));
    EXPECT_EQ(text("LoginEmailField"), "");
    EXPECT_EQ(text("LoginPasswordField"), "");
    ASSERT_TRUE(tap("EmailLoginButton"));
    EXPECT_FALSE(shown("InvalidLoginText"));
}

TEST_F(LoginFlows, ARegisteredPlayerIsLoggedInAgainAfterARestartWithTheSealedPassword) {
    start();
    ASSERT_TRUE(tap("EmailLoginButton"));
    ASSERT_TRUE(tap("ShowRegisterButton"));
    type("RegisterEmailField", "ann@example.com");
    type("RegisterPasswordField", "open sesame");
    type("RegisterNicknameField", "Ann");
    ASSERT_TRUE(tap("RegisterSubmitButton"));
    const std::string id = backendId();
    ASSERT_FALSE(id.empty()) << text("InvalidInputText");
    EXPECT_TRUE(shown("SplashCanvas"));
    EXPECT_EQ(stored(id)["PlayerName"]["Value"], "Ann");
    EXPECT_EQ(stored(id)["Coins"]["Value"], "5000");
    EXPECT_EQ(gc().nameMy, "Ann");
    // From here until the next start(), dev still points to the destroyed device, so only the
    // files may be looked at, not engine() or gc().
    world.reset();  // the preference file is written as the device goes

    // The password is kept sealed, never in the clear, and never in the preferences.
    EXPECT_EQ(fileText(dir / "preferences.txt").find("open sesame"), std::string::npos);
    EXPECT_EQ(fileText(dir / "credentials").find("open sesame"), std::string::npos);
    // Finding the address also proves that the preference file was written and read, which the
    // search for the password alone would not.
    EXPECT_NE(fileText(dir / "preferences.txt").find("ann@example.com"), std::string::npos);

    start(true, true, false, 12);
    EXPECT_EQ(backendId(), id);
    EXPECT_TRUE(shown("SplashCanvas"));
    EXPECT_FALSE(shown("EmailLoginDialog"));
    // Covers the log of the second device, whose automatic login had to unseal the password; the
    // first device's log went with its world.
    for (const auto& line : engine().logLines()) EXPECT_EQ(line.find("open sesame"), std::string::npos) << line;
}

// A refused automatic login must not leave the player on the splash. The backend still holds the
// right password; only the device's sealed copy is made wrong, which looks the same to the login.
TEST_F(LoginFlows, RefusedRememberedCredentialsOpenTheDialogAndTheTypedOnesAreUsedNext) {
    registered("bob@example.com", "right-one");
    start();
    ASSERT_TRUE(tap("EmailLoginButton"));
    type("LoginEmailField", "bob@example.com");
    type("LoginPasswordField", "right-one");
    ASSERT_TRUE(tap("LoginSubmitButton"));
    const std::string id = backendId();
    ASSERT_FALSE(id.empty()) << text("InvalidLoginText");
    // Meanwhile the password was changed elsewhere.
    engine().credentials().Set(prefkeys::Password, "stale");
    world.reset();

    start(true, true, false, 12);
    EXPECT_TRUE(backendId().empty());
    EXPECT_TRUE(shown("EmailLoginDialog"));
    EXPECT_FALSE(shown("SplashCanvas"));
    EXPECT_EQ(text("InvalidLoginText"), "The e-mail address or the password is wrong.");
    type("LoginEmailField", "bob@example.com");
    type("LoginPasswordField", "right-one");
    ASSERT_TRUE(tap("LoginSubmitButton"));
    // Reaching the same account shows that the typed password was sent and not the stale one still
    // remembered.
    EXPECT_EQ(backendId(), id);
}

TEST_F(LoginFlows, AGuestLoginThatCannotReachTheServerOpensTheConnectionDialog) {
    // The engine reports a network here and only the backend calls fail, so the dialog comes from
    // the failed login and not from the connectivity check.
    start(true, true, true);
    ASSERT_TRUE(tap("GuestLoginButton"));
    EXPECT_TRUE(shown("ConnectionDialog"));
    EXPECT_EQ(text("ConnectionReason"), "Cannot reach the game server. Check your connection.");
    EXPECT_TRUE(engine().logged("Error logging in player with custom ID:Cannot reach the game server. Check your "
                                "connection."));
    ASSERT_TRUE(tap("ConnectionQuitButton"));
    EXPECT_TRUE(engine().quitRequested());
}

TEST_F(LoginFlows, StartingWithoutANetworkShowsTheConnectionDialogAtOnce) {
    // The engine itself reports no network, and the dialog must appear within the time start()
    // runs, without a tap.
    start(false);
    EXPECT_TRUE(shown("ConnectionDialog"));
    // Nothing the scene has is reachable under it.
    EXPECT_FALSE(tap("GuestLoginButton"));
}

TEST_F(LoginFlows, AfterAnAccountSwitchExactlyOneOfEachLongLivedObjectRegisters) {
    start();
    ASSERT_TRUE(tap("GuestLoginButton"));
    const std::string id = backendId();
    tokenArrived();
    lobbyReached();
    world->advance(0.2);
    ASSERT_EQ(engine().sceneName(), scenes::Menu);
    // Kept only to compare addresses after the switch; the objects behind them may be gone by
    // then, so they must not be dereferenced.
    auto* oldWatchdog = gc().connectionLost;
    auto* oldFb = gc().facebookManager;
    {
        // The scope inside gc() ends when it returns, so switchUser() needs one of its own to run
        // with this device as the current one.
        Device::Scope s(*dev);
        fb().switchUser();
    }
    world->advance(0.5);
    EXPECT_EQ(engine().sceneName(), scenes::LoginSplash);
    // Counts direct children of the root by name and leaves out nodes already marked destroyed, so
    // an old object awaiting removal beside its replacement still counts as one.
    auto count = [&](const std::string& name) {
        int n = 0;
        for (auto& c : engine().root().children()) n += c->name() == name && !c->destroyed();
        return n;
    };
    EXPECT_EQ(count(internetConnectionController::ObjectName), 1);
    EXPECT_EQ(count(FacebookController::ObjectName), 1);
    EXPECT_EQ(count("BackendGameManager"), 1);
    ASSERT_NE(gc().connectionLost, nullptr);
    EXPECT_NE(gc().connectionLost, oldWatchdog);
    EXPECT_NE(gc().facebookManager, oldFb);
    // The registered watchdog must be the script on the node found in the scene, not a leftover
    // from before the switch.
    EXPECT_EQ(gc().connectionLost, node(internetConnectionController::ObjectName)->getScript<internetConnectionController>());
    // The remembered guest logs in again by itself.
    EXPECT_EQ(backendId(), id);
}

TEST_F(LoginFlows, TheFirstStartHoldsTimeUntilThePrivacyNoticeIsAccepted) {
    // The second argument leaves the privacy preference unset; the other tests have start() set it
    // to 1, the value that accepting the notice stores below.
    start(true, false);
    EXPECT_TRUE(shown("PrivacyPanel"));
    EXPECT_EQ(engine().timeScale(), 0);
    EXPECT_FALSE(tap("GuestLoginButton"));
    ASSERT_TRUE(tap("PrivacyOkButton"));
    EXPECT_FALSE(shown("PrivacyPanel"));
    EXPECT_EQ(engine().timeScale(), 1);
    EXPECT_EQ(engine().prefs().GetInt(prefkeys::PP), 1);
    EXPECT_TRUE(tap("GuestLoginButton"));
}

}  // namespace
}  // namespace ludo::test
