// Bounds on the work anyone may ask for before logging in: new accounts and
// recovery mails per hour, and password logins that wait longer after each
// failure, per account and per address. On the test's clock, so a minute of
// guessing costs nothing.
#include <filesystem>

#include "services/backend/limiter.hpp"
#include "services/backend_fixture.hpp"
#include "services/social_fixture.hpp"

namespace ludo::test {
namespace {

const std::string kTitle = protocol::kDefaultBackendTitleId;

json emailLogin(const std::string& email, const std::string& password) {
    return {{"TitleId", kTitle}, {"Email", email}, {"Password", password}};
}

class LoginThrottleTest : public BackendFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(call("RegisterWithEmail", emailLogin("ana@x.org", "right-password")).ok());
    }
    // Guesses for `seconds` on the test clock, as fast as he is let; answers the
    // tries that reached the password check.
    int guessFor(int seconds, const std::function<std::string(int)>& peerOf, const std::function<std::string(int)>& emailOf,
                 std::vector<int64_t>* waits = nullptr) {
        int checked = 0, n = 0;
        for (int64_t end = now + seconds; now < end; ++now) {
            for (int k = 0; k < 20; ++k, ++n) {
                auto a = from(peerOf(n), "LoginWithEmail", emailLogin(emailOf(n), "guess-" + std::to_string(n)));
                if (a.status == 429) {
                    EXPECT_EQ(a.error(), "TooManyRequests") << a.body;
                    EXPECT_GT(a.retryAfter, 0);
                    if (waits && (waits->empty() || k == 0)) waits->push_back(a.retryAfter);
                    break;
                }
                EXPECT_EQ(a.error(), "InvalidEmailOrPassword") << a.body;
                ++checked;
            }
        }
        return checked;
    }
};

TEST_F(LoginThrottleTest, AGuesserAtOneAccountGetsAFewTriesAMinuteAndTheOwnerStillGetsIn) {
    std::vector<int64_t> waits;
    // A new address each try, so only the account's bound holds him.
    int tries = guessFor(60, [](int n) { return "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250); },
                         [](int) { return std::string("ana@x.org"); }, &waits);
    EXPECT_LE(tries, 10);
    EXPECT_GE(tries, 4) << "the first mistypes cost nothing";
    ASSERT_GE(waits.size(), 3u);
    EXPECT_EQ(waits[0], 1);
    EXPECT_GT(waits[2], waits[0]) << "each failure waits longer than the last";
    int later = guessFor(120, [](int n) { return "10.1.0." + std::to_string(n % 250); },
                         [](int) { return std::string("ana@x.org"); });
    EXPECT_LE(later, 5) << "past the first minute, a couple of tries a minute";

    // The right password too waits its turn, then gets in.
    auto refused = from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "right-password"));
    if (refused.status == 429) now += refused.retryAfter;
    auto in = from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "right-password"));
    EXPECT_TRUE(in.ok()) << in.body;
    // The owner's login forgives the account's record: his next mistype costs nothing.
    EXPECT_EQ(from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "wrong")).error(), "InvalidEmailOrPassword");
    EXPECT_TRUE(from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "right-password")).ok());
}

TEST_F(LoginThrottleTest, AGuesserFromOneAddressGetsAFewTriesAMinuteWhateverTheAccounts) {
    int tries = guessFor(60, [](int) { return std::string("203.0.113.5"); },
                         [](int n) { return "user" + std::to_string(n) + "@x.org"; });
    EXPECT_LE(tries, 10);
    EXPECT_GE(tries, 4);
    // Others are not held by his record, and neither is Ana's account.
    EXPECT_TRUE(from("198.51.100.7", "LoginWithEmail", emailLogin("ana@x.org", "right-password")).ok());
    EXPECT_EQ(from("203.0.113.5", "LoginWithEmail", emailLogin("ana@x.org", "right-password")).status, 429);
}

TEST_F(LoginThrottleTest, APlayerWhoMistypesAFewTimesIsNotLockedOut) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "typo")).error(), "InvalidEmailOrPassword");
    EXPECT_TRUE(from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "right-password")).ok());
    for (int i = 0; i < 5; ++i) {
        auto a = from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "typo"));
        if (a.status == 429) now += a.retryAfter;
    }
    auto a = from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "right-password"));
    if (a.status == 429) {
        EXPECT_LE(a.retryAfter, 4) << "five mistypes cost seconds, not minutes";
        now += a.retryAfter;
    }
    EXPECT_TRUE(from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "right-password")).ok());
    // Failures long past are forgotten.
    for (int i = 0; i < 6; ++i) from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "typo")), now += 40;
    now += 16 * 60;
    EXPECT_EQ(from("192.0.2.1", "LoginWithEmail", emailLogin("ana@x.org", "typo")).error(), "InvalidEmailOrPassword");
}

// Guesses sent together, each taking long to check (a password hash), must
// wait as if sent one after another: counted when they begin, not when their
// verdict comes. Each row begins a crowd of tries at one instant before any
// ends, then ends them all the same way.
TEST(FailureThrottleTest, TriesUnderWayCountBeforeTheirVerdict) {
    struct Case {
        const char* what;
        int verdict;  // 0 failed, 1 ended without a verdict, 2 succeeded
        size_t admittedAtOnce;
        bool heldAfter;  // whether the next try right after must wait
    } cases[] = {
        {"all fail: the free tries and one more, then a wait", 0, 4, true},
        {"none checked (busy): nothing is held against the key", 1, 4, false},
        {"all get in: the key is forgiven", 2, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend::FailureThrottle t(3, 30, 900, 1000);
        const int64_t now = 1000;
        size_t admitted = 0;
        for (int i = 0; i < 100; ++i) admitted += t.begin("acct", now) == 0;
        EXPECT_EQ(admitted, c.admittedAtOnce);
        for (size_t i = 0; i < admitted; ++i) {
            if (c.verdict == 0) t.failed("acct", now);
            if (c.verdict == 1) t.ended("acct");
            if (c.verdict == 2) t.succeeded("acct");
        }
        int64_t wait = t.begin("acct", now);
        EXPECT_EQ(wait > 0, c.heldAfter) << wait;
        if (wait == 0) t.ended("acct");
        // Past the wait the key tries again: a guesser is slowed, never a player locked out.
        EXPECT_EQ(t.begin("acct", now + 31), 0);
    }
}

// Players behind one address (a school, a café) log in at once: while their
// checks run, a few more wait a moment, but once they are in nothing is held
// against the address.
TEST(FailureThrottleTest, TriesThatGetInHoldTheirAddressOnlyWhileTheyRun) {
    backend::FailureThrottle addresses(3, 30, 900, 1000);
    const int64_t now = 1000;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(addresses.begin("198.51.100.1", now), 0) << i;
    EXPECT_GT(addresses.begin("198.51.100.1", now), 0) << "a fifth check beside four under way waits";
    addresses.ended("198.51.100.1");
    EXPECT_EQ(addresses.begin("198.51.100.1", now), 0) << "one got in: there is room again at once";
    for (int i = 0; i < 4; ++i) addresses.ended("198.51.100.1");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(addresses.begin("198.51.100.1", now), 0) << i;
}

TEST(FailureThrottleTest, ALoginTryThatOneKeyRefusesLeavesTheOtherAsItWas) {
    backend::FailureThrottle accounts(3, 30, 900, 1000), addresses(3, 30, 900, 1000);
    // The address is held by guesses at other accounts.
    for (int i = 0; i < 4; ++i) {
        backend::LoginTry g(accounts, "other" + std::to_string(i), addresses, "203.0.113.5", 1000);
        ASSERT_EQ(g.wait(), 0);
        g.failed(1000);
    }
    for (int i = 0; i < 10; ++i) {
        backend::LoginTry refused(accounts, "ana", addresses, "203.0.113.5", 1000);
        EXPECT_GT(refused.wait(), 0);
    }
    // Ana's account kept no record of the refused tries: from elsewhere all her free tries are there.
    for (int i = 0; i < 4; ++i) {
        backend::LoginTry mine(accounts, "ana", addresses, "198.51.100." + std::to_string(i), 1000);
        EXPECT_EQ(mine.wait(), 0) << i;
        mine.failed(1000);
    }
    backend::LoginTry held(accounts, "ana", addresses, "198.51.100.9", 1000);
    EXPECT_GT(held.wait(), 0);
}

backend::AbuseLimits fewAccounts() {
    backend::AbuseLimits a;
    a.accountsPerAddressPerHour = 5;
    return a;
}

class AccountLimitTest : public BackendFixture {
protected:
    AccountLimitTest() : BackendFixture({}, 64, fewAccounts()) {}
    Answer guestFrom(const std::string& peer, const std::string& id) {
        return from(peer, "LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", id}, {"CreateAccount", true}});
    }
};

TEST_F(AccountLimitTest, NewAccountsPerAddressAreBoundedPerHour) {
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(guestFrom("198.51.100.1", "g" + std::to_string(i)).ok());
    EXPECT_TRUE(from("198.51.100.1", "RegisterWithEmail", emailLogin("e@x.org", "password1")).ok());
    auto refused = guestFrom("198.51.100.1", "one-too-many");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.error(), "TooManyRequests");
    EXPECT_GT(refused.retryAfter, 0);
    EXPECT_EQ(from("198.51.100.1", "RegisterWithEmail", emailLogin("f@x.org", "password1")).status, 429);
    EXPECT_EQ(call("LoginWithEmail", emailLogin("f@x.org", "password1")).error(), "InvalidEmailOrPassword")
        << "a refused registration makes nothing";
    // Logging in to accounts he has is not making one; other addresses are not held.
    EXPECT_TRUE(guestFrom("198.51.100.1", "g0").ok());
    EXPECT_TRUE(guestFrom("198.51.100.2", "other").ok());
    now += 3601;
    EXPECT_TRUE(guestFrom("198.51.100.1", "next-hour").ok());
}

TEST_F(BackendFixture, RecoveryMailsAreBoundedPerAccountAndPerAddress) {
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(call("RegisterWithEmail", emailLogin("p" + std::to_string(i) + "@x.org", "password1")).ok());
    auto mails = [&] {
        size_t n = 0;
        if (std::filesystem::exists(dir / "outbox"))
            for (auto& e : std::filesystem::directory_iterator(dir / "outbox")) n += e.is_regular_file();
        return n;
    };
    auto recover = [&](const std::string& peer, const std::string& email) {
        return from(peer, "SendAccountRecoveryEmail", {{"TitleId", kTitle}, {"Email", email}});
    };
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(recover("192.0.2." + std::to_string(i), "p0@x.org").ok());
    auto a = recover("192.0.2.9", "p0@x.org");
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.error(), "TooManyRequests");
    EXPECT_EQ(mails(), 3u);
    // One address: ten an hour, whichever accounts they are for (unknown ones count too).
    for (int i = 1; i < 10; ++i) EXPECT_TRUE(recover("203.0.113.1", "p" + std::to_string(i) + "@x.org").ok());
    EXPECT_EQ(recover("203.0.113.1", "nobody@x.org").error(), "AccountNotFound");
    EXPECT_EQ(recover("203.0.113.1", "p10@x.org").status, 429);
    EXPECT_EQ(mails(), 12u);
    now += 3601;
    EXPECT_TRUE(recover("203.0.113.1", "p10@x.org").ok());
    EXPECT_TRUE(recover("203.0.113.1", "p0@x.org").ok());
}

TEST(SocialLoginThrottleTest, GuessesAtTheStandInsLoginWaitLongerEachTime) {
    int64_t now = 1'800'000'000;
    social::SocialOptions o;
    o.clock = [&] { return now; };
    auto core = std::make_unique<social::SocialCore>(o, social::parseIdentities(smallIdentitiesJson()), kSecret);
    auto login = [&](const std::string& peer, const std::string& pw) {
        return core->handle("POST", "/oauth/login", json{{"user", "1001"}, {"password", pw}}.dump(), "", "", peer);
    };
    int checked = 0;
    int64_t firstWait = 0;
    for (int64_t end = now + 60; now < end; ++now)
        for (int k = 0; k < 20; ++k) {
            auto r = login("10.9.0." + std::to_string(k), "guess");
            if (r.status == 429) {
                if (!firstWait) firstWait = r.retryAfter;
                break;
            }
            EXPECT_EQ(r.status, 401);
            ++checked;
        }
    EXPECT_LE(checked, 10);
    EXPECT_GE(checked, 4);
    EXPECT_EQ(firstWait, 1);
    auto r = login("192.0.2.1", "ana-pw");
    if (r.status == 429) now += r.retryAfter;
    EXPECT_EQ(login("192.0.2.1", "ana-pw").status, 200);
    // One address guessing at everyone is held too.
    int fromOne = 0;
    for (int64_t end = now + 60; now < end; ++now)
        for (int k = 0; k < 20; ++k) {
            auto g = core->handle("POST", "/oauth/login", json{{"user", "u" + std::to_string(now) + "-" + std::to_string(k)},
                                                               {"password", "x"}}.dump(), "", "", "203.0.113.8");
            if (g.status == 429) break;
            ++fromOne;
        }
    EXPECT_LE(fromOne, 10);
}

}  // namespace
}  // namespace ludo::test
