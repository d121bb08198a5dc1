// The desktop game's own services keep their store in the game's data folder: two runs of
// them on one folder, with the game logging in by itself the second time, find the same
// account with the coins, purchases and statistics of the first run.
#include <gtest/gtest.h>

#include "account/login_fixture.hpp"
#include "services/host/service_host.hpp"

namespace ludo::test {
namespace {

class EmbeddedRestart : public LoginFixture {
protected:
    std::unique_ptr<host::ServiceHost> services;

    void startServices() {
        host::ServiceHostOptions so;
        so.dataDir = home + "/embedded-services";
        so.passwordThreads = 1;
        services = std::make_unique<host::ServiceHost>(so);
        std::string why;
        ASSERT_TRUE(services->start(&why)) << why;
        target = &services->backend();
    }
    void stopAll() {
        world.reset();
        target = nullptr;
        if (services) services->stop();
        services.reset();
    }
    void TearDown() override { stopAll(); }
    void settle() {
        world->runUntil([this] { return !dev->backend->busy(); }, 10);
    }
};

struct RestartCase {
    const char* kind;
    bool email;
};

TEST_F(EmbeddedRestart, CoinsPurchasesAndStatisticsOutliveARestartOfTheGameAndItsServices) {
    for (const RestartCase c : {RestartCase{"Guest", false}, RestartCase{"EmailAccount", true}}) {
        SCOPED_TRACE(c.kind);
        home = dir / c.kind;
        std::filesystem::create_directories(home);
        startServices();
        start();
        if (c.email) {
            ASSERT_TRUE(tap("EmailLoginButton"));
            ASSERT_TRUE(tap("ShowRegisterButton"));
            type("RegisterEmailField", "cara@example.com");
            type("RegisterPasswordField", "long enough");
            type("RegisterNicknameField", "Cara");
            ASSERT_TRUE(tap("RegisterSubmitButton"));
        } else {
            ASSERT_TRUE(tap("GuestLoginButton"));
        }
        settle();
        const std::string id = backendId();
        ASSERT_FALSE(id.empty());
        tokenArrived();
        settle();
        ASSERT_EQ(gc().myPlayerData.GetCoins(), 5000);
        {
            Device::Scope s(*dev);
            // A chat pack bought, and a match charged as its start charges it.
            gc().backendManager->addCoinsRequest(-1000);
            gc().backendManager->updateBoughtChats(3);
            gc().myPlayerData.UpdateUserData({{MyPlayerData::CoinsKey, "3500"}, {MyPlayerData::GamesPlayedKey, "1"}});
        }
        settle();
        stopAll();

        startServices();
        start(true, true, false, 12);
        settle();
        EXPECT_EQ(engine().prefs().GetString(prefkeys::LoggedType), c.kind);
        ASSERT_EQ(backendId(), id);
        tokenArrived();
        settle();
        ASSERT_TRUE(gc().myPlayerData.loaded());
        EXPECT_EQ(gc().myPlayerData.GetCoins(), 3500);
        EXPECT_EQ(gc().myPlayerData.GetChats(), ";'3'");
        EXPECT_EQ(gc().myPlayerData.GetPlayedGamesCount(), 1);
        if (c.email) {
            EXPECT_EQ(gc().nameMy, "Cara");
        }
        stopAll();
    }
}

}  // namespace
}  // namespace ludo::test
