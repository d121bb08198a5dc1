// The services as the game embeds them, with pools sized for one player: a handful of threads
// must still answer every call of a login burst, with idle connections held open beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "e2e/backend_server.hpp"
#include "e2e/raw_http.hpp"
#include "services/host/service_host.hpp"
#include "services/protocol/defaults.hpp"
#include "services/storage_fixture.hpp"

namespace ludo::test {
namespace {

TEST(EmbeddedServices, SmallPoolsAnswerALoginBurstBesideIdleConnections) {
    TempDir dir;
    host::ServiceHostOptions o;
    o.dataDir = dir / "embedded";
    host::SizeForOnePlayer(o);
    host::ServiceHost services(o);
    std::string why;
    ASSERT_TRUE(services.start(&why)) << why;

    // Connections that send nothing must hold no worker.
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i)
        if (int fd = connectLoopback(services.backendPort()); fd >= 0) idle.push_back(fd);

    constexpr int kClients = 8;
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            ApiClient api(services.backendPort());
            auto a = api.call("LoginWithCustomId", {{"TitleId", protocol::kDefaultBackendTitleId},
                                                    {"CustomId", "guest-" + std::to_string(c)},
                                                    {"CreateAccount", true}});
            if (!a.ok()) return;
            auto ticket = a.data()["SessionTicket"].get<std::string>();
            auto data = api.call("GetUserData", json::object(), ticket);
            if (data.ok()) ++answered;
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(answered.load(), kClients);
    for (int fd : idle) ::close(fd);
    services.stop();
}

}  // namespace
}  // namespace ludo::test
