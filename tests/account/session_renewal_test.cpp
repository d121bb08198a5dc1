// A game left open past the backend's day-long session: every kind of remembered login
// logs in again by itself on the first refusal and the refused calls go through, once;
// a renewal the backend refuses brings the player back to the login choices, told why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "account/login_fixture.hpp"
#include "platform/local/local_social_sdk.hpp"
#include "services/social_fixture.hpp"

namespace ludo::test {
namespace {

class SessionRenewal : public SocialLoginFixture {
protected:
    // Logs in the way `kind` names, on the splash's own buttons, and waits for the menu.
    void logInAs(const std::string& kind) {
        start();
        if (kind == "Guest") {
            ASSERT_TRUE(tap("GuestLoginButton"));
        } else if (kind == "EmailAccount") {
            registered("eve@example.com", "first-password");
            ASSERT_TRUE(tap("EmailLoginButton"));
            type("LoginEmailField", "eve@example.com");
            type("LoginPasswordField", "first-password");
            ASSERT_TRUE(tap("LoginSubmitButton"));
        } else {
            logInWithSocial("1001", "ana-pw");
        }
        ASSERT_FALSE(backendId().empty());
        tokenArrived();
        lobbyReached();
        world->advance(0.3);
        ASSERT_EQ(engine().sceneName(), scenes::Menu);
        ASSERT_EQ(engine().prefs().GetString(prefkeys::LoggedType), kind);
    }

    // Two calls of the game at once, as the menu makes them: a write of the player's record
    // and a read of it. Answers whether each succeeded, and the error of a failed one.
    struct Outcome {
        int ok = 0;
        std::vector<std::string> errors;
    };
    Outcome twoCalls(const std::string& coins) {
        auto out = std::make_shared<Outcome>();
        {
            Device::Scope s(*dev);
            dev->backend->updateUserData(
                {{"Coins", coins}}, true, [out] { out->ok++; },
                [out](const platform::BackendError& e) { out->errors.push_back(e.error); });
            dev->backend->getUserData(
                "", [out](const platform::UserData&) { out->ok++; },
                [out](const platform::BackendError& e) { out->errors.push_back(e.error); });
        }
        world->advance(1);
        return *out;
    }
};

TEST_F(SessionRenewal, AfterADayEveryKindOfLoginRenewsItselfAndTheRefusedCallsGoThrough) {
    for (const std::string kind : {"Guest", "EmailAccount", "Facebook"}) {
        SCOPED_TRACE(kind);
        home = dir / kind;
        std::filesystem::create_directories(home);
        logInAs(kind);
        if (HasFatalFailure()) return;
        const std::string id = backendId();
        engine().clearLog();

        now += 25 * 3600;  // the virtual clock of the backend: the day-long ticket has ended
        Outcome o = twoCalls("4321");
        EXPECT_EQ(o.ok, 2);
        EXPECT_TRUE(o.errors.empty()) << o.errors.front();
        EXPECT_EQ(stored(id)["Coins"]["Value"], "4321");
        EXPECT_EQ(engine().countLogged("Session ended; logging in again"), 1u) << "one renewal for both calls";
        EXPECT_EQ(engine().countLogged("Session renewed"), 1u);
        EXPECT_EQ(backendId(), id) << "the same account";
        EXPECT_EQ(engine().sceneName(), scenes::Menu) << "the player notices nothing";

        // And the next day again: every refusal renews, not only the first of the run.
        now += 25 * 3600;
        EXPECT_EQ(twoCalls("4322").ok, 2);
        EXPECT_EQ(stored(id)["Coins"]["Value"], "4322");
        EXPECT_EQ(engine().countLogged("Session renewed"), 2u);
        home.clear();
        now = 1'800'000'000;
    }
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(SessionRenewal, ARenewalTheBackendRefusesReturnsToTheLoginChoicesWithTheReason) {
    logInAs("EmailAccount");
    ASSERT_FALSE(HasFatalFailure());
    // The password changed on another device: it ends this session, and the kept password
    // no longer logs in.
    ASSERT_TRUE(call("SendAccountRecoveryEmail",
                     {{"TitleId", protocol::kDefaultBackendTitleId}, {"Email", "eve@example.com"}})
                    .ok());
    std::string token;
    for (auto& e : std::filesystem::directory_iterator(dir / "outbox")) {
        std::smatch m;
        std::string mail = fileText(e.path().string());
        if (std::regex_search(mail, m, std::regex(R"(\?token=([A-Za-z0-9_.\-]+))"))) token = m[1].str();
    }
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(call("ResetPassword", {{"Token", token}, {"Password", "second-password"}}).ok());

    Outcome o = twoCalls("1");
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.errors, (std::vector<std::string>{"SessionExpired", "SessionExpired"}));
    world->advance(0.5);
    EXPECT_EQ(engine().sceneName(), scenes::LoginSplash);
    EXPECT_TRUE(shown("LoginCanvas"));
    EXPECT_FALSE(shown("SplashCanvas"));
    ASSERT_TRUE(shown(FacebookController::LoginNoticeName));
    EXPECT_NE(text(FacebookController::LoginNoticeName).find("session has ended"), std::string::npos)
        << text(FacebookController::LoginNoticeName);
    EXPECT_FALSE(engine().prefs().HasKey(prefkeys::LoggedType));
    EXPECT_FALSE(engine().prefs().HasKey(prefkeys::EmailAccount)) << "the refused login is not tried again";
    EXPECT_FALSE(engine().credentials().Get(prefkeys::Password).has_value());
    EXPECT_EQ(engine().countLogged("Session ended; logging in again"), 1u) << "renewed once, not in a loop";

    // The new password logs in from the choices.
    ASSERT_TRUE(tap("EmailLoginButton"));
    type("LoginEmailField", "eve@example.com");
    type("LoginPasswordField", "second-password");
    ASSERT_TRUE(tap("LoginSubmitButton"));
    EXPECT_FALSE(backendId().empty());
    EXPECT_FALSE(shown(FacebookController::LoginNoticeName));
}

}  // namespace
}  // namespace ludo::test
