// Clients that a server on a network must survive: huge chunked bodies, crowds
// of idle and trickling connections, more connections than it takes, and a
// SIGTERM while they hang on. Each runs against a real ludo-server on
// 127.0.0.1 and is bounded in count and time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "e2e/backend_server.hpp"
#include "e2e/raw_http.hpp"
#include "services/protocol/defaults.hpp"
#include "services/storage_fixture.hpp"

namespace ludo::test {
namespace {

using Clock = std::chrono::steady_clock;
const std::string kTitle = protocol::kDefaultBackendTitleId;

std::string guestTicket(ApiClient& api, const std::string& id) {
    auto a = api.call("LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", id}, {"CreateAccount", true}});
    EXPECT_TRUE(a.ok()) << a.status << " " << a.body.dump();
    // A refused login marks the test as failed and returns an empty string, so callers that need
    // the ticket assert that it is not empty.
    return a.ok() ? a.data()["SessionTicket"].get<std::string>() : std::string();
}

// Connections that never send a byte, closed when it goes.
struct IdleCrowd {
    std::vector<int> fds;
    IdleCrowd(uint16_t port, int n) {
        // A failed connect is skipped, so fds can hold fewer than n; tests that depend on the
        // number check the size.
        for (int i = 0; i < n; ++i)
            if (int fd = connectLoopback(port); fd >= 0) fds.push_back(fd);
    }
    ~IdleCrowd() {
        for (int fd : fds) ::close(fd);
    }
};

// Connections that send a request one byte at a time, on a thread of their own.
class Trickle {
public:
    Trickle(uint16_t port, int n, std::chrono::milliseconds every) {
        // The arguments are captured by value because the thread outlives the constructor call,
        // and this is captured for stop_. At one byte every 200 ms the 4000 padding bytes alone
        // take 800 seconds.
        thread_ = std::thread([=, this] {
            // Long enough that at this pace it never ends while the test runs.
            std::string req = "POST /api/GetUserData HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(4000, 'a') +
                              "\r\nContent-Length: 2\r\n\r\n{}";
            // Each entry is a descriptor and the offset of the next byte to send on it.
            std::vector<std::pair<int, size_t>> conns;
            while (!stop_) {
                for (auto it = conns.begin(); it != conns.end();) {
                    // The size test comes first so that nothing is sent past the end of req.
                    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a fatal
                    // SIGPIPE, and MSG_DONTWAIT keeps one stuck socket from delaying the rest.
                    if (it->second >= req.size() ||
                        ::send(it->first, req.data() + it->second++, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                        ::close(it->first);
                        // erase returns the following entry, so this branch must not advance the
                        // iterator again.
                        it = conns.erase(it);
                    } else {
                        ++it;
                    }
                }
                // Dropped ones come back, as an attacker's would.
                while (static_cast<int>(conns.size()) < n && !stop_)
                    if (int fd = connectLoopback(port); fd >= 0) conns.push_back({fd, 0});
                    else break;
                // The pause is cut into 10 ms naps, 20 of them for 200 ms, so that the destructor
                // waits for one nap and not for the whole pause.
                for (int i = 0; i < every.count() / 10 && !stop_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (auto& c : conns) ::close(c.first);
        });
    }
    ~Trickle() {
        // Must come before the join, as the loop ends only when it sees this flag.
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class HostileClientsTest : public ::testing::Test {
protected:
    // Runs before the test body starts a server, because this process holds thousands of sockets
    // at once and a child inherits its parent's resource limits.
    void SetUp() override { raiseDescriptorLimit(); }
    TempDir dir;
    std::string data = dir / "data";
};

TEST_F(HostileClientsTest, AChunkedBodyPastTheLimitIsRefusedWithoutBeingHeld) {
    ServerProcess server(data, {"--max-body-bytes", "1048576"});
    ASSERT_TRUE(server.ready()) << server.logText();
    ApiClient api(server.backendPort());
    // One login before the measurement puts the memory of a first request into the baseline.
    guestTicket(api, "before");
    size_t before = peakRss(server.pid());
    ASSERT_GT(before, 0u);
    // 64 MiB against a limit of 1 MiB: a server that kept the whole body would far exceed the 16
    // MiB of growth allowed below.
    const size_t kSent = 64u << 20;
    auto backend = sendHugeChunked(server.backendPort(), "/api/UpdateUserData", kSent, 30);
    ASSERT_TRUE(backend) << "no answer from the backend";
    EXPECT_EQ(backend->status, 413);
    auto body = json::parse(backend->body, nullptr, false);
    EXPECT_EQ(body.value("error", std::string()), "RequestTooLarge") << backend->body;
    auto social = sendHugeChunked(server.socialPort(), "/oauth/login", kSent, 30);
    ASSERT_TRUE(social) << "no answer from the social stand-in";
    EXPECT_EQ(social->status, 413);
    // Taken after both uploads, so a single bound covers the backend and the social listener.
    size_t growth = peakRss(server.pid()) - before;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's shadow memory grows with every thread that touches memory, so a
    // resident-memory bound says nothing there; the other builds hold the server to it.
    (void)growth;
#else
    EXPECT_LT(growth, 16u << 20) << "the server's peak memory grew by " << (growth >> 20) << " MiB";
#endif
    // Refusing the uploads must not have harmed the server, so another player logs in over the
    // same client.
    EXPECT_FALSE(guestTicket(api, "after").empty());
    EXPECT_NE(server.logText().find("refused a request body over 1048576 bytes"), std::string::npos);
}

TEST_F(HostileClientsTest, IdleAndTricklingConnectionsLeaveOtherPlayersAnswered) {
    ServerProcess server(data, {"--max-connections-per-address", "0"});
    ASSERT_TRUE(server.ready()) << server.logText();
    IdleCrowd idle(server.backendPort(), 2000);
    IdleCrowd socialIdle(server.socialPort(), 300);
    ASSERT_EQ(idle.fds.size(), 2000u);
    Trickle slow(server.backendPort(), 200, std::chrono::milliseconds(200));
    // Gives the trickling thread time to open its connections and send first bytes before the
    // victim arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ApiClient victim(server.backendPort());
    // Shorter than ApiClient's usual 15 seconds; a call that is starved for 5 seconds comes back
    // with status 0 and is not counted.
    victim.http().set_read_timeout(5, 0);
    std::string ticket = guestTicket(victim, "victim");
    ASSERT_FALSE(ticket.empty());
    int answered = 0;
    for (int i = 0; i < 40; ++i)
        answered += victim.call("UpdateUserData", {{"Data", {{"N", std::to_string(i)}}}}, ticket).ok();
    EXPECT_EQ(answered, 40);
    httplib::Client social("127.0.0.1", server.socialPort());
    social.set_read_timeout(5, 0);
    auto me = social.Get("/me?access_token=nothing");
    ASSERT_TRUE(me) << "the social stand-in did not answer";
    // The token is nonsense, so 401 is the right reply; what counts is that a reply came despite
    // 300 idle sockets.
    EXPECT_EQ(me->status, 401);
}

TEST_F(HostileClientsTest, ManyKeptAliveClientsAreAllAnswered) {
    ServerProcess server(data, {"--max-connections-per-address", "0"});
    ASSERT_TRUE(server.ready()) << server.logText();
    ApiClient api(server.backendPort());
    std::string ticket = guestTicket(api, "crowd");
    ASSERT_FALSE(ticket.empty());
    constexpr int kClients = 1000, kRounds = 3;
    IdleCrowd crowd(server.backendPort(), kClients);
    ASSERT_EQ(crowd.fds.size(), size_t(kClients));
    std::string req = rawPost("/api/GetUserData", "{}", ticket);
    int answered = 0;
    // One deadline for all three rounds together, not 20 seconds for each.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < kRounds; ++round) {
        // The same 1000 connections are used in each round, so from the second round on the server
        // must serve connections it has already answered.
        for (int fd : crowd.fds) sendAll(fd, req);
        std::vector<std::string> bufs(kClients);
        std::vector<bool> done(kClients, false);
        int left = kClients;
        while (left > 0 && Clock::now() < deadline) {
            // Rebuilt on each pass with only the clients still waiting; which[k] leads from an
            // entry in ps back to the client's index.
            std::vector<pollfd> ps;
            std::vector<int> which;
            for (int i = 0; i < kClients; ++i)
                if (!done[i]) ps.push_back({crowd.fds[i], POLLIN, 0}), which.push_back(i);
            if (::poll(ps.data(), ps.size(), 50) <= 0) continue;
            for (size_t k = 0; k < ps.size(); ++k) {
                if (!(ps[k].revents & (POLLIN | POLLHUP))) continue;
                int i = which[k];
                char in[4096];
                ssize_t n = ::recv(crowd.fds[i], in, sizeof in, 0);
                // A connection that closes or fails is finished but not counted, so the round can
                // end and the total at the bottom falls short.
                if (n <= 0) {
                    done[i] = true, --left;
                    continue;
                }
                // An answer may arrive in several pieces, so they are collected for each client
                // until parseAnswer finds a complete one.
                bufs[i].append(in, static_cast<size_t>(n));
                if (auto a = parseAnswer(bufs[i])) {
                    answered += a->status == 200;
                    done[i] = true, --left;
                }
            }
        }
    }
    EXPECT_EQ(answered, kClients * kRounds);
}

TEST_F(HostileClientsTest, PastTheConnectionCapsANewConnectionIsToldSo) {
    {
        ServerProcess server(data, {"--max-connections", "40", "--max-connections-per-address", "0"});
        ASSERT_TRUE(server.ready()) << server.logText();
        {
            IdleCrowd full(server.backendPort(), 40);
            // connect can succeed before the server has accepted the socket, so the pause lets it
            // count all 40 first.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            int fd = connectLoopback(server.backendPort());
            // Being over the cap does not show at connect: the connection is made and the refusal
            // arrives as an HTTP answer.
            ASSERT_GE(fd, 0);
            sendAll(fd, rawPost("/api/GetUserData", "{}"));
            auto a = readAnswer(fd, 5);
            ::close(fd);
            ASSERT_TRUE(a) << "no refusal past the cap";
            EXPECT_EQ(a->status, 503);
            EXPECT_EQ(json::parse(a->body, nullptr, false).value("error", std::string()), "ServiceBusy") << a->body;
        }
        // Once the crowd has gone, players get in again.
        ApiClient api(server.backendPort());
        bool in = false;
        // The server needs a moment to notice the 40 closed sockets, so the login is tried up to
        // 50 times with 50 ms between tries, about 2.5 seconds of waiting.
        for (int i = 0; i < 50 && !in; ++i) {
            in = api.call("LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", "later"}, {"CreateAccount", true}}).ok();
            if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(in);
        EXPECT_NE(server.logText().find("the connection cap (40) is reached"), std::string::npos) << server.logText();
        server.terminate();
    }
    // A fresh data directory also means a fresh log, so the message searched for below can only
    // come from this server.
    ServerProcess server(dir / "per-address", {"--max-connections-per-address", "5"});
    ASSERT_TRUE(server.ready()) << server.logText();
    // Five connections fill the cap on the social port, and the sixth, from the same address, must
    // get the 503.
    IdleCrowd mine(server.socialPort(), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int fd = connectLoopback(server.socialPort());
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    auto a = readAnswer(fd, 5);
    ::close(fd);
    ASSERT_TRUE(a) << "no refusal past the cap per address";
    EXPECT_EQ(a->status, 503);
    EXPECT_NE(server.logText().find("the cap per address (5) is reached"), std::string::npos) << server.logText();
}

TEST_F(HostileClientsTest, SigtermWithSlowAndIdleClientsAttachedStopsWithinSeconds) {
    ServerProcess server(data, {"--max-connections-per-address", "0"});
    ASSERT_TRUE(server.ready()) << server.logText();
    IdleCrowd idle(server.backendPort(), 500);
    IdleCrowd socialIdle(server.socialPort(), 200);
    // At one byte a second these requests cannot finish by themselves, so a server that waited for
    // them would miss the time limit.
    Trickle slow(server.backendPort(), 100, std::chrono::milliseconds(1000));
    // A kept-alive player between calls, too.
    ApiClient api(server.backendPort());
    guestTicket(api, "leaving");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = Clock::now();
    // terminate would wait about 30 seconds before killing and returning -1; the 5 second bound
    // below is the stricter demand.
    EXPECT_EQ(server.terminate(), 0) << server.logText();
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(took, 5.0) << "SIGTERM took " << took << " s";
}

}  // namespace
}  // namespace ludo::test
