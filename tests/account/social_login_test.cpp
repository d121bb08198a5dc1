// The backend side of the social login and of linking a guest account, against the
// social-network stand-in and the backend core in the same process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "account/login_fixture.hpp"
#include "platform/local/local_social_sdk.hpp"
#include "platform/credential_store.hpp"
#include "services/social_fixture.hpp"

namespace ludo::test {
namespace {

class SocialLogin : public SocialLoginFixture {
protected:
    void answerLoginsAs(const std::string& user, const std::string& password) {
        sdk->setLoginAnswer(platform::net::SocialCredentials{user, password});
    }
};

TEST_F(SocialLogin, ANewSocialAccountStartsWithTheSocialCoinsNameAndPicture) {
    start();
    logInWithSocial("1001", "ana-pw");
    const std::string id = backendId();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(engine().prefs().GetString(prefkeys::LoggedType), "Facebook");
    EXPECT_TRUE(fb().LoggedIn);
    EXPECT_TRUE(shown("SplashCanvas"));
    json data = stored(id);
    EXPECT_EQ(data["Coins"]["Value"], "20000");
    EXPECT_EQ(data["AvatarIndex"]["Value"], "fb");
    EXPECT_EQ(data["PlayerName"]["Value"], "Ana Petrova");
    EXPECT_EQ(data["FacebookID"]["Value"], "1001");
    EXPECT_EQ(data["LoggedType"]["Value"], "Facebook");
    EXPECT_FALSE(data["PlayerAvatarUrl"]["Value"].get<std::string>().empty());
    for (const auto& line : engine().logLines())
        EXPECT_EQ(line.find(sdk->currentAccessToken()->tokenString), std::string::npos) << "a token in the log";

    // The social button once logged in starts a game instead of logging in again.
    engine().clearLog();
    Device::Scope s(*dev);
    fb().FBLogin();
    EXPECT_FALSE(engine().logged("public_profile"));
}

TEST_F(SocialLogin, ACancelledSocialLoginGivesBothLoginButtonsBack) {
    start();
    // An empty answer stands for a player who closes the login dialog without giving credentials.
    sdk->setLoginAnswer(std::nullopt);
    ASSERT_TRUE(tap("FacebookLoginButton"));
    world->advance(0.5);
    EXPECT_TRUE(engine().logged("User cancelled login"));
    EXPECT_TRUE(node("FacebookLoginButton")->interactable);
    EXPECT_TRUE(node("GuestLoginButton")->interactable);
    EXPECT_TRUE(shown("LoginCanvas"));
    EXPECT_TRUE(backendId().empty());
    // With no login type remembered, the next start has no login to repeat by itself.
    EXPECT_FALSE(engine().prefs().HasKey(prefkeys::LoggedType));
}

TEST_F(SocialLogin, AfterAnAccountSwitchTheRememberedSocialLoginFindsTheSameAccount) {
    start();
    logInWithSocial("1002", "bo-pw");
    const std::string id = backendId();
    ASSERT_FALSE(id.empty());
    // The SDK keeps its token across the switch, as the phone's does across starts.
    {
        Device::Scope s(*dev);
        fb().switchUser();
    }
    world->advance(1);
    EXPECT_EQ(backendId(), id) << "the remembered social login runs by itself";
    EXPECT_TRUE(engine().logged("(existing account)"));
    EXPECT_EQ(stored(id)["PlayerName"]["Value"], "Bo Kemal");
    EXPECT_EQ(stored(id)["AvatarIndex"]["Value"], "fb");
}

TEST_F(SocialLogin, LinkingAGuestAddsTheRewardHidesTheButtonAndRemembersTheSocialLogin) {
    start();
    ASSERT_TRUE(tap("GuestLoginButton"));
    // Taken before linking, to show later that the social login was attached to this account and
    // no second one was made.
    const std::string id = backendId();
    tokenArrived();
    lobbyReached();
    world->advance(0.3);
    ASSERT_EQ(engine().sceneName(), scenes::Menu);
    ASSERT_TRUE(shown("FacebookLinkButton"));
    EXPECT_EQ(text("FacebookLinkReward"), "+ 15000");
    answerLoginsAs("1001", "ana-pw");
    ASSERT_TRUE(tap("FacebookLinkButton"));
    world->advance(1);
    EXPECT_EQ(backendId(), id) << "the same account, now linked";
    // The guest's 5000 plus the reward of 15000 gives 20000, checked here in the local record and
    // below in the backend's.
    EXPECT_EQ(gc().myPlayerData.GetCoins(), 5000 + 15000);
    EXPECT_FALSE(shown("FacebookLinkButton"));
    EXPECT_EQ(engine().prefs().GetString(prefkeys::LoggedType), "Facebook");
    json data = stored(id);
    EXPECT_EQ(data["Coins"]["Value"], "20000");
    EXPECT_EQ(data["FacebookID"]["Value"], "1001");
    EXPECT_EQ(data["PlayerName"]["Value"], "Ana Petrova");
    EXPECT_EQ(text("PlayerName"), "Ana Petrova");
}

}  // namespace
}  // namespace ludo::test

namespace ludo::test {
namespace {

TEST_F(SocialLogin, ARememberedSocialLoginWithoutATokenOnTheDeviceShowsTheChoicesInsteadOfWaiting) {
    {
        PreferenceStore p(homeFile("preferences.txt"));
        p.SetString(prefkeys::LoggedType, "Facebook");
        ASSERT_TRUE(p.Save());
    }
    start();
    world->advance(1);
    EXPECT_TRUE(engine().logged("FbManager init session")) << "the SDK's init answer starts the remembered login";
    EXPECT_TRUE(shown("LoginCanvas"));
    EXPECT_FALSE(shown("SplashCanvas"));
    logInWithSocial("1001", "ana-pw");
    EXPECT_FALSE(backendId().empty());
}

}  // namespace
}  // namespace ludo::test

namespace ludo::test {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

unsigned fileMode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 01000;
}

// A restart is a new device, with a new SDK, on the same data folder.
TEST_F(SocialLogin, ARememberedSocialLoginOutlivesARestartOfTheGame) {
    start();
    logInWithSocial("1001", "ana-pw");
    const std::string id = backendId();
    ASSERT_FALSE(id.empty());
    const std::string token = sdk->currentAccessToken()->tokenString;
    const std::string store = homeFile("credentials");
    for (const std::string& f : {store, store + ".key"}) EXPECT_EQ(fileMode(f), 0600u) << f;
    EXPECT_EQ(fileText(store).find(token), std::string::npos) << "the token is sealed, not written out";

    sdk->setLoginAnswer(std::nullopt);  // nobody types anything after the restart
    start();
    world->advance(1);
    EXPECT_EQ(backendId(), id) << "logged in by itself";
    EXPECT_TRUE(fb().LoggedIn);
    EXPECT_FALSE(shown("LoginCanvas"));
    EXPECT_TRUE(shown("SplashCanvas"));
    ASSERT_NE(sdk->currentAccessToken(), nullptr);
    EXPECT_EQ(sdk->currentAccessToken()->userId, "1001");
    EXPECT_EQ(gc().nameMy, "Ana Petrova");
}

TEST_F(SocialLogin, LoggingOutInTheMenuForgetsTheSocialSessionForTheNextStart) {
    start();
    logInWithSocial("1002", "bo-pw");
    ASSERT_FALSE(backendId().empty());
    tokenArrived();
    lobbyReached();
    world->advance(0.3);
    ASSERT_EQ(engine().sceneName(), scenes::Menu);
    ASSERT_TRUE(tap("SwitchUserButton"));
    world->advance(0.5);
    EXPECT_FALSE(sdk->isLoggedIn());
    EXPECT_FALSE(CredentialStore(homeFile("credentials")).Get(platform::net::JsonSocialSdk::SessionEntry));

    sdk->setLoginAnswer(std::nullopt);
    start();
    world->advance(1);
    EXPECT_TRUE(shown("LoginCanvas"));
    EXPECT_TRUE(backendId().empty());
    EXPECT_FALSE(sdk->isLoggedIn());
}

// Tokens the social network does not take: forged, or of a network with another secret.
TEST_F(SocialLogin, AStoredTokenTheNetworkRefusesIsForgottenAndTheChoicesShow) {
    struct Case {
        const char* what;
        std::string sealed;  // the session as it is kept; empty: a real one of another network
    };
    auto other = smallSocialCore("another-secret");
    json ofOther = json::parse(other->handle("POST", "/oauth/login", R"({"user":"1001","password":"ana-pw"})", "").body);
    for (const Case& c : {Case{"forged", R"({"token":"not-a-token","user_id":"1001","permissions":[]})"},
                          Case{"of another network", json{{"token", ofOther["access_token"]}, {"user_id", "1001"}}.dump()}}) {
        SCOPED_TRACE(c.what);
        {
            CredentialStore kept(homeFile("credentials"));
            ASSERT_TRUE(kept.Set(platform::net::JsonSocialSdk::SessionEntry, c.sealed));
            PreferenceStore p(homeFile("preferences.txt"));
            p.SetString(prefkeys::LoggedType, "Facebook");
            ASSERT_TRUE(p.Save());
        }
        start();
        world->advance(1);
        EXPECT_TRUE(shown("LoginCanvas"));
        EXPECT_FALSE(shown("SplashCanvas"));
        EXPECT_TRUE(shown(FacebookController::LoginNoticeName));
        EXPECT_TRUE(node("FacebookLoginButton")->interactable);
        EXPECT_FALSE(fb().LoggedIn);
        EXPECT_FALSE(sdk->isLoggedIn());
        EXPECT_FALSE(engine().prefs().HasKey(prefkeys::LoggedType)) << "the next start shows the choices at once";
        EXPECT_FALSE(CredentialStore(homeFile("credentials")).Get(platform::net::JsonSocialSdk::SessionEntry));
        EXPECT_TRUE(backendId().empty());
        // The choices work: a fresh social login goes through.
        logInWithSocial("1001", "ana-pw");
        EXPECT_FALSE(backendId().empty());
        EXPECT_FALSE(shown(FacebookController::LoginNoticeName));
        // Forget this login for the next case.
        CredentialStore(homeFile("credentials")).DeleteAll();
    }
}

}  // namespace
}  // namespace ludo::test
