// The backend side of the social login and of linking a guest account, against the
// social-network stand-in and the backend core in the same process.
#include <gtest/gtest.h>

#include "account/login_fixture.hpp"
#include "platform/local/local_social_sdk.hpp"
#include "services/social_fixture.hpp"

namespace ludo::test {
namespace {

// Device and backend share one SocialCore: the SDK logs into network and the backend core gets a
// pointer to the same object, so a token issued to the one can be checked by the other.
class SocialLogin : public LoginFixture {
protected:
    std::unique_ptr<social::SocialCore> network = smallSocialCore();
    platform::local::LocalSocialSdk* sdk = nullptr;

    void SetUp() override {
        // The backend checks access tokens with the same social network the SDK logs into.
        backend::BackendOptions o;
        o.titleId = protocol::kDefaultBackendTitleId;
        o.outboxDir = dir / "outbox";
        o.resetLinkBase = "http://127.0.0.1:1/reset";
        o.appIds = {"realtime-app", "chat-app"};
        // The core asks for the time through the fixture's now, so it follows the test's clock and
        // not the machine's.
        o.clock = [this] { return now; };
        core = std::make_unique<backend::BackendCore>(o, *storage, *passwords, kSecret, network.get());
        // This hook is only stored here and runs when a device is set up, so it has to be in place
        // before start(). The device owns the SDK; sdk is a plain pointer for steering it and
        // stays null until the hook has run.
        extraClients = [this](Device& d) {
            auto s = std::make_unique<platform::local::LocalSocialSdk>(*network);
            sdk = s.get();
            d.ownedSocial = std::move(s);
        };
    }
    // Call it after start(), when sdk is set, and before the tap whose login it is to answer.
    void answerLoginsAs(const std::string& user, const std::string& password) {
        sdk->setLoginAnswer(platform::net::SocialCredentials{user, password});
    }
};

TEST_F(SocialLogin, ANewSocialAccountStartsWithTheSocialCoinsNameAndPicture) {
    start();
    answerLoginsAs("1001", "ana-pw");
    ASSERT_TRUE(tap("FacebookLoginButton"));
    world->advance(1);
    const std::string id = backendId();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(engine().prefs().GetString(prefkeys::LoggedType), "Facebook");
    EXPECT_TRUE(fb().LoggedIn);
    EXPECT_TRUE(shown("SplashCanvas"));
    json data = stored(id);
    // 20000 coins and the picture "fb" are what a social account starts with; a guest would have
    // 5000 and "0".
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
    answerLoginsAs("1002", "bo-pw");
    ASSERT_TRUE(tap("FacebookLoginButton"));
    world->advance(1);
    const std::string id = backendId();
    ASSERT_FALSE(id.empty());
    // The SDK keeps its token across the switch, as the phone's does across starts.
    {
        Device::Scope s(*dev);
        fb().switchUser();
    }
    world->advance(1);
    // Nothing was tapped and no new answer was set since the switch, so the same id can come only
    // from the token the SDK kept.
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
        // Written and saved before start(), so that the game finds a remembered social login when
        // it launches, while the new SDK has no token to go with it.
        PreferenceStore p(homeFile("preferences.txt"));
        p.SetString(prefkeys::LoggedType, "Facebook");
        ASSERT_TRUE(p.Save());
    }
    start();
    world->advance(1);
    EXPECT_TRUE(engine().logged("FbManager init session")) << "the SDK's init answer starts the remembered login";
    EXPECT_TRUE(shown("LoginCanvas"));
    EXPECT_FALSE(shown("SplashCanvas"));
    // The choices must also work: after the failed automatic login, a normal social login from the
    // same screen still has to reach an account.
    answerLoginsAs("1001", "ana-pw");
    ASSERT_TRUE(tap("FacebookLoginButton"));
    world->advance(1);
    EXPECT_FALSE(backendId().empty());
}

}  // namespace
}  // namespace ludo::test
