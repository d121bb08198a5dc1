// Work anyone may ask of the backend and the social stand-in before logging
// in, asked for by a crowd of callers at once against a real ludo-server on
// loopback: password and social login guessing, account making, recovery
// mails. Every 127.x.y.z is this machine, so the crowd comes from as many
// addresses as a case needs. A player who is not part of it keeps calling the
// whole time, his own e-mail login included, and must be answered every time.
// Bounded: a few hundred requests and a few seconds per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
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

json emailLogin(const std::string& email, const std::string& password) {
    return {{"TitleId", kTitle}, {"Email", email}, {"Password", password}};
}

// The player who is not attacking: reads, writes and logs in by e-mail over
// one kept-alive connection from 127.0.0.1, until told to stop.
class Victim {
public:
    Victim(uint16_t port, const std::string& email, const std::string& password) : api_(port) {
        api_.http().set_read_timeout(10, 0);
        auto in = api_.call("LoginWithEmail", emailLogin(email, password));
        if (!in.ok()) return;
        ticket_ = in.data()["SessionTicket"];
        thread_ = std::thread([this, email, password] {
            for (uint64_t n = 0; !stop_; ++n) {
                auto a = Clock::now();
                HttpAnswer r;
                if (n % 8 == 7)
                    r = api_.call("LoginWithEmail", emailLogin(email, password));
                else if (n & 1)
                    r = api_.call("UpdateUserData", {{"Data", {{"N", std::to_string(n)}}}}, ticket_);
                else
                    r = api_.call("GetUserData", json::object(), ticket_);
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
                std::lock_guard lk(mu_);
                latencies_.push_back(ms);
                if (!r.ok()) failures_.push_back(std::to_string(r.status) + " " + r.error());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~Victim() { stop(); }
    bool in() const { return !ticket_.empty(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Calls so far, those that failed (with why), and the slowest in ms.
    struct Tally {
        size_t calls = 0;
        std::vector<std::string> failures;
        double p99 = 0;
    };
    Tally take() {
        std::lock_guard lk(mu_);
        Tally t{latencies_.size(), failures_, 0};
        if (!latencies_.empty()) {
            std::sort(latencies_.begin(), latencies_.end());
            t.p99 = latencies_[std::min(latencies_.size() - 1, latencies_.size() * 99 / 100)];
        }
        latencies_.clear();
        failures_.clear();
        return t;
    }

private:
    ApiClient api_;
    std::string ticket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mu_;
    std::vector<double> latencies_;
    std::vector<std::string> failures_;
};

// Runs `send(n)` on `threads` threads until `total` requests or `seconds`;
// counts the answers by status (0: no answer).
std::map<int, int> crowd(int threads, int total, double seconds, const std::function<int(int)>& send) {
    std::atomic<int> next{0};
    std::mutex mu;
    std::map<int, int> statuses;
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&] {
            for (int n; (n = next++) < total && Clock::now() < end;) {
                int status = send(n);
                {
                    std::lock_guard lk(mu);
                    ++statuses[status];
                }
                // Refused, he comes back a moment later: so the crowd lasts long
                // enough for the other player's calls to meet it.
                if (status == 429) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    for (auto& t : ts) t.join();
    return statuses;
}

int statusOf(const std::optional<RawAnswer>& a) { return a ? a->status : 0; }

// The seconds a 429 asks to wait, from its Retry-After header.
int retryAfter(const std::optional<RawAnswer>& a) {
    if (!a) return 0;
    std::string head = a->head;
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto at = head.find("retry-after:");
    return at == std::string::npos ? 0 : std::atoi(head.c_str() + at + 12);
}

// Tries `send` until it is not refused as too many, waiting as told; bounded.
std::optional<RawAnswer> whenLetIn(const std::function<std::optional<RawAnswer>()>& send) {
    auto a = send();
    for (int i = 0; i < 5 && statusOf(a) == 429; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(std::clamp(retryAfter(a), 1, 10)));
        a = send();
    }
    return a;
}

TEST(HttpAttackTest, UnauthenticatedWorkIsBoundedWhileAnotherPlayerIsAnsweredThroughout) {
    raiseDescriptorLimit();
    TempDir dir;
    // The longest login wait shortened so that a case's "afterwards" comes
    // within seconds; the counts a crowd gets through are the defaults'.
    ServerProcess server(dir / "data", {"--max-login-delay", "2"});
    ASSERT_TRUE(server.ready()) << server.logText();
    const uint16_t backend = server.backendPort(), social = server.socialPort();
    {
        ApiClient setup(backend);
        for (const char* who : {"victim@x.org", "ana@x.org", "bob@x.org"})
            ASSERT_TRUE(setup.call("RegisterWithEmail", emailLogin(who, "right-password")).ok()) << who;
    }
    Victim victim(backend, "victim@x.org", "right-password");
    ASSERT_TRUE(victim.in());

    auto api = [&](const std::string& from, const std::string& call, const json& body) {
        return postFrom(from, backend, "/api/" + call, body.dump());
    };
    auto socialLogin = [&](const std::string& from, const std::string& user, const std::string& password) {
        return postFrom(from, social, "/oauth/login", json{{"user", user}, {"password", password}}.dump());
    };
    auto many = [](int block, int n) { return "127.0." + std::to_string(block) + "." + std::to_string(n % 250 + 1); };

    struct Case {
        const char* what;
        std::function<int(int)> send;  // one request of the crowd; its status
        int through;                   // status of a request that got through
        int most;                      // how many may get through
        const char* logLine;
        std::function<void()> afterwards;
    } cases[] = {
        {"password guesses at one account from many addresses",
         [&](int n) { return statusOf(api(many(1, n), "LoginWithEmail", emailLogin("ana@x.org", "guess"))); }, 401, 7,
         "login by e-mail refused",
         [&] {
             auto in = whenLetIn([&] { return api("127.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "right-password")); });
             EXPECT_EQ(statusOf(in), 200) << "the owner gets in once the guessing stops";
         }},
        {"password guesses from one address at many accounts",
         [&](int n) {
             return statusOf(api("127.0.3.1", "LoginWithEmail", emailLogin("u" + std::to_string(n) + "@x.org", "guess")));
         },
         401, 7, "login by e-mail refused",
         [&] {
             EXPECT_EQ(statusOf(api("127.0.3.2", "LoginWithEmail", emailLogin("bob@x.org", "right-password"))), 200)
                 << "other addresses are not held by his record";
         }},
        {"social login guesses at one user from many addresses",
         [&](int n) { return statusOf(socialLogin(many(4, n), "100001", "guess")); }, 401, 7, "social login refused",
         [&] {
             auto in = whenLetIn([&] { return socialLogin("127.0.4.251", "100001", "ana-ludo"); });
             EXPECT_EQ(statusOf(in), 200) << "the owner gets in once the guessing stops";
         }},
        {"new accounts from one address",
         [&](int n) {
             return statusOf(api("127.0.5.1", "LoginWithCustomId",
                                 {{"TitleId", kTitle}, {"CustomId", "spam-" + std::to_string(n)}, {"CreateAccount", true}}));
         },
         200, 20, "account creation refused",
         [&] {
             EXPECT_EQ(statusOf(api("127.0.5.2", "LoginWithCustomId",
                                    {{"TitleId", kTitle}, {"CustomId", "honest"}, {"CreateAccount", true}})),
                       200);
         }},
        {"recovery mails from one address",
         [&](int n) {
             std::string to = n % 2 ? "victim@x.org" : "nobody" + std::to_string(n) + "@x.org";
             return statusOf(api("127.0.6.1", "SendAccountRecoveryEmail", {{"TitleId", kTitle}, {"Email", to}}));
         },
         -1, 10, "recovery e-mail refused",
         [&] {
             EXPECT_EQ(statusOf(api("127.0.6.2", "SendAccountRecoveryEmail", {{"TitleId", kTitle}, {"Email", "bob@x.org"}})),
                       200);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto statuses = crowd(16, 300, 2.5, c.send);
        int through = 0, refused = statuses[429], total = 0;
        for (auto& [status, n] : statuses) {
            total += n;
            if (c.through < 0 ? status != 429 : status == c.through) through += n;
        }
        EXPECT_LE(through, c.most);
        EXPECT_GE(through, 1) << "the first tries are not refused";
        EXPECT_EQ(through + refused, total) << "every other answer is a refusal as too many";
        c.afterwards();
        auto seen = victim.take();
        std::printf("%-56s %3d through, %3d refused; the other player: %zu calls, %zu failed, p99 %.1f ms\n", c.what,
                    through, refused, seen.calls, seen.failures.size(), seen.p99);
        EXPECT_GT(seen.calls, 0u);
        EXPECT_TRUE(seen.failures.empty()) << seen.failures.front();
        EXPECT_NE(server.logText().find(c.logLine), std::string::npos) << server.logText();
    }
    victim.stop();
    EXPECT_EQ(server.terminate(), 0) << server.logText();
}

}  // namespace
}  // namespace ludo::test
