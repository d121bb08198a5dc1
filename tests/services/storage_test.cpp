// The same expectations of both stores: what the backend core relies on when
// it answers, including that refused writes leave nothing behind and that
// concurrent writers cannot get past the per-player bounds.
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <random>
#include <thread>
#include <vector>

#include "services/storage_fixture.hpp"

namespace ludo::test {
namespace {

using backend::LoginKind;
using backend::StoreStatus;

constexpr int64_t kNow = 1'800'000'000;

TEST_P(StoreTest, AccountsAreFoundByTheirLoginAndADuplicateWritesNothing) {
    EXPECT_FALSE(store->findLogin(LoginKind::CustomId, "guest-1"));
    ASSERT_EQ(store->createAccount("P1", LoginKind::CustomId, "guest-1", "", kNow), StoreStatus::Ok);
    ASSERT_EQ(store->createAccount("P2", LoginKind::Email, "a@b.cd", "$argon2id$hash", kNow), StoreStatus::Ok);

    auto found = store->findLogin(LoginKind::CustomId, "guest-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->playerId, "P1");
    EXPECT_EQ(store->findLogin(LoginKind::Email, "a@b.cd")->secret, "$argon2id$hash");
    // The same key under another kind is another login.
    EXPECT_FALSE(store->findLogin(LoginKind::Email, "guest-1"));

    EXPECT_EQ(store->createAccount("P3", LoginKind::CustomId, "guest-1", "", kNow), StoreStatus::Conflict);
    EXPECT_FALSE(store->getPlayer("P3")) << "a refused account must leave no player row";
    EXPECT_EQ(store->findLogin(LoginKind::CustomId, "guest-1")->playerId, "P1");

    auto p1 = store->getPlayer("P1");
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->created, kNow);
    EXPECT_EQ(p1->displayName, "");
}

TEST_P(StoreTest, LinkingMovesAKeyOnlyWhenForcedAndKeepsOneLoginPerKind) {
    store->createAccount("A", LoginKind::CustomId, "ga", "", kNow);
    store->createAccount("B", LoginKind::CustomId, "gb", "", kNow);

    EXPECT_EQ(store->linkLogin("A", LoginKind::Facebook, "fb1", false), StoreStatus::Ok);
    EXPECT_EQ(store->linkLogin("A", LoginKind::Facebook, "fb1", false), StoreStatus::Ok) << "linking again is fine";
    EXPECT_EQ(store->linkLogin("B", LoginKind::Facebook, "fb1", false), StoreStatus::Conflict);
    EXPECT_EQ(store->findLogin(LoginKind::Facebook, "fb1")->playerId, "A");

    EXPECT_EQ(store->linkLogin("B", LoginKind::Facebook, "fb1", true), StoreStatus::Ok);
    EXPECT_EQ(store->findLogin(LoginKind::Facebook, "fb1")->playerId, "B");
    EXPECT_FALSE(store->loginKeyOf("A", LoginKind::Facebook));
    EXPECT_EQ(store->loginKeyOf("B", LoginKind::Facebook), "fb1");

    // A second social account replaces the first for that player.
    EXPECT_EQ(store->linkLogin("B", LoginKind::Facebook, "fb2", false), StoreStatus::Ok);
    EXPECT_FALSE(store->findLogin(LoginKind::Facebook, "fb1"));
    EXPECT_EQ(store->loginKeyOf("B", LoginKind::Facebook), "fb2");
    // His guest login is untouched.
    EXPECT_EQ(store->findLogin(LoginKind::CustomId, "gb")->playerId, "B");

    EXPECT_EQ(store->linkLogin("nobody", LoginKind::Facebook, "fb3", true), StoreStatus::NotFound);
    EXPECT_FALSE(store->findLogin(LoginKind::Facebook, "fb3"));
}

TEST_P(StoreTest, TicketsEndByGenerationOrOneByOneAndEndedOnesAreForgottenPastTheirExpiry) {
    store->createAccount("T", LoginKind::Email, "t@x.org", "h", kNow);
    EXPECT_EQ(store->ticketState("T", "a").generation, 0);
    EXPECT_FALSE(store->ticketState("T", "a").ended);
    store->endAllTickets("T");
    store->endAllTickets("T");
    EXPECT_EQ(store->ticketState("T", "a").generation, 2);
    EXPECT_EQ(store->ticketState("U", "a").generation, 0) << "another player's tickets go on";
    store->endTicket("a", kNow + 100, kNow);
    store->endTicket("a", kNow + 100, kNow);
    EXPECT_TRUE(store->ticketState("T", "a").ended);
    EXPECT_FALSE(store->ticketState("T", "b").ended);
    // Past its expiry the ticket is refused anyway; its record goes.
    store->endTicket("b", kNow + 300, kNow + 200);
    EXPECT_FALSE(store->ticketState("T", "a").ended);
    EXPECT_TRUE(store->ticketState("T", "b").ended);
}

TEST_P(StoreTest, SecretsAndDisplayNamesChangeOnlyExistingRows) {
    store->createAccount("E", LoginKind::Email, "e@x.org", "old", kNow);
    EXPECT_EQ(store->setLoginSecret(LoginKind::Email, "e@x.org", "new"), StoreStatus::Ok);
    EXPECT_EQ(store->findLogin(LoginKind::Email, "e@x.org")->secret, "new");
    EXPECT_EQ(store->setLoginSecret(LoginKind::Email, "other@x.org", "new"), StoreStatus::NotFound);

    EXPECT_EQ(store->setDisplayName("E", "E"), StoreStatus::Ok);
    EXPECT_EQ(store->getPlayer("E")->displayName, "E");
    EXPECT_EQ(store->setDisplayName("ghost", "x"), StoreStatus::NotFound);
    EXPECT_FALSE(store->getPlayer("ghost"));
}

TEST_P(StoreTest, UserDataKeepsValueTimeAndVisibilityPerKey) {
    store->createAccount("P", LoginKind::CustomId, "g", "", kNow);
    EXPECT_TRUE(store->getUserData("P").empty());
    ASSERT_EQ(store->updateUserData("P", {{"Coins", "500"}, {"Chats", ""}}, true, kNow, 10), StoreStatus::Ok);
    ASSERT_EQ(store->updateUserData("P", {{"Coins", "-200"}, {"Secret", "s"}}, false, kNow + 5, 10), StoreStatus::Ok);

    auto d = store->getUserData("P");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d["Coins"].value, "-200");
    EXPECT_EQ(d["Coins"].updated, kNow + 5);
    EXPECT_FALSE(d["Coins"].isPublic) << "the last write sets the visibility";
    EXPECT_EQ(d["Chats"].value, "");
    EXPECT_EQ(d["Chats"].updated, kNow);
    EXPECT_TRUE(d["Chats"].isPublic);
    EXPECT_EQ(d["Secret"].value, "s");

    EXPECT_EQ(store->updateUserData("ghost", {{"Coins", "1"}}, true, kNow, 10), StoreStatus::NotFound);
    EXPECT_TRUE(store->getUserData("ghost").empty());
}

// Values are whatever the game sends: quotes, SQL-looking text, bytes past ASCII.
TEST_P(StoreTest, AnyTextRoundTripsAsItWasSent) {
    store->createAccount("P", LoginKind::CustomId, "g'; DROP TABLE players; --", "", kNow);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PlayerName", "Robert'); DROP TABLE user_data;--"},
        {"Chats", ";'3';'11'"},
        {"Quote\"Key", "back\\slash \"quoted\""},
        {"Unicode", "Çağrı 😀 Ελληνικά"},
        {"Percent", "%s %d $1 ?1"},
        {"Long", std::string(10000, 'x')},
    };
    std::map<std::string, std::string> all(cases.begin(), cases.end());
    ASSERT_EQ(store->updateUserData("P", all, true, kNow, 100), StoreStatus::Ok);
    auto d = store->getUserData("P");
    for (auto& [k, v] : cases) EXPECT_EQ(d[k].value, v) << k;
    EXPECT_EQ(store->findLogin(LoginKind::CustomId, "g'; DROP TABLE players; --")->playerId, "P");
}

TEST_P(StoreTest, AnUpdatePastTheKeyLimitWritesNothingAtAll) {
    store->createAccount("P", LoginKind::CustomId, "g", "", kNow);
    ASSERT_EQ(store->updateUserData("P", {{"a", "1"}, {"b", "1"}, {"c", "1"}}, true, kNow, 4), StoreStatus::Ok);
    // Rewriting held keys adds none, so it passes at the limit.
    EXPECT_EQ(store->updateUserData("P", {{"a", "2"}, {"b", "2"}, {"c", "2"}, {"d", "2"}}, true, kNow, 4),
              StoreStatus::Ok);
    // One new key too many: the rewrites in the same update are not kept either.
    EXPECT_EQ(store->updateUserData("P", {{"a", "3"}, {"e", "3"}}, true, kNow, 4), StoreStatus::LimitReached);
    auto d = store->getUserData("P");
    EXPECT_EQ(d.size(), 4u);
    EXPECT_EQ(d["a"].value, "2");
    EXPECT_FALSE(d.count("e"));
}

TEST_P(StoreTest, FriendsKeepTheirOrderAndTheirBounds) {
    for (auto id : {"me", "f1", "f2", "f3"}) store->createAccount(id, LoginKind::CustomId, id, "", kNow);
    store->setDisplayName("f2", "f2");
    EXPECT_EQ(store->addFriend("me", "f2", 2, kNow), StoreStatus::Ok);
    EXPECT_EQ(store->addFriend("me", "f1", 2, kNow), StoreStatus::Ok);
    EXPECT_EQ(store->addFriend("me", "f1", 2, kNow), StoreStatus::Conflict);
    EXPECT_EQ(store->addFriend("me", "f3", 2, kNow), StoreStatus::LimitReached);
    EXPECT_EQ(store->addFriend("me", "ghost", 2, kNow), StoreStatus::NotFound);
    EXPECT_EQ(store->addFriend("ghost", "f1", 2, kNow), StoreStatus::NotFound);

    auto list = store->listFriends("me");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].playerId, "f2");
    EXPECT_EQ(list[0].displayName, "f2");
    EXPECT_EQ(list[1].playerId, "f1");
    EXPECT_TRUE(store->listFriends("f1").empty()) << "friendship is one-way until the other adds back";

    EXPECT_EQ(store->removeFriend("me", "f2"), StoreStatus::Ok);
    EXPECT_EQ(store->removeFriend("me", "f2"), StoreStatus::NotFound);
    EXPECT_EQ(store->addFriend("me", "f3", 2, kNow), StoreStatus::Ok);
    list = store->listFriends("me");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].playerId, "f3") << "a friend added later comes later";
}

TEST_P(StoreTest, WhatWasAnsweredIsThereAfterReopening) {
    store->createAccount("P", LoginKind::Email, "p@x.org", "h", kNow);
    store->updateUserData("P", {{"Coins", "42"}}, true, kNow, 10);
    store->createAccount("Q", LoginKind::CustomId, "q", "", kNow);
    store->addFriend("P", "Q", 10, kNow);
    store->setDisplayName("P", "P");
    reopen();
    EXPECT_EQ(store->findLogin(LoginKind::Email, "p@x.org")->playerId, "P");
    EXPECT_EQ(store->getUserData("P")["Coins"].value, "42");
    EXPECT_EQ(store->listFriends("P").size(), 1u);
    EXPECT_EQ(store->getPlayer("P")->displayName, "P");
}

// Writers that share one commit must not spoil each other: refused writes
// among them leave nothing, accepted ones all stay.
TEST_P(StoreTest, ConcurrentWritersKeepEveryAcceptedWriteAndNoRefusedOne) {
    constexpr int kThreads = 8, kEach = 25;
    store->createAccount("shared", LoginKind::CustomId, "shared", "", kNow);
    std::atomic<int> made{0}, refused{0}, limited{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string id = "p" + std::to_string(t) + "_" + std::to_string(i);
                // Every thread races for the same guest keys: exactly one wins each.
                auto st = store->createAccount(id, LoginKind::CustomId, "race" + std::to_string(i), "", kNow);
                (st == StoreStatus::Ok ? made : refused)++;
                // New keys on one player from all threads: the limit must hold.
                auto u = store->updateUserData("shared", {{"k" + id, "v"}}, true, kNow, 100);
                if (u == StoreStatus::LimitReached) limited++;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(made.load(), kEach);
    EXPECT_EQ(refused.load(), kEach * (kThreads - 1));
    for (int i = 0; i < kEach; ++i) {
        auto login = store->findLogin(LoginKind::CustomId, "race" + std::to_string(i));
        ASSERT_TRUE(login);
        EXPECT_TRUE(store->getPlayer(login->playerId));
    }
    auto d = store->getUserData("shared");
    EXPECT_EQ(d.size(), 100u);
    EXPECT_EQ(limited.load(), kThreads * kEach - 100);
}

// Lowers the file-size limit of this process for a block, as a full disk or a quota would.
// Writes past it fail with EFBIG instead of raising SIGXFSZ, which is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_)(int) = SIG_DFL;
};

// A disk that refuses a write mid-transaction makes SQLite roll the whole transaction back
// itself; the writer thread must take that in its stride, answer every caller of the batch
// and go on writing once there is room again.
TEST(SqliteStoreTest, AWriteTheDiskRefusesFailsCleanlyAndTheWriterGoesOn) {
    constexpr int kWriters = 6;
    TempDir dir;
    const std::string path = dir / "store.sqlite";
    auto store = backend::openSqliteStorage({path});
    for (int w = 0; w < kWriters; ++w)
        ASSERT_EQ(store->createAccount("W" + std::to_string(w), LoginKind::CustomId, "w" + std::to_string(w), "", kNow),
                  StoreStatus::Ok);
    ASSERT_EQ(store->createAccount("Big", LoginKind::CustomId, "big", "", kNow), StoreStatus::Ok);
    ASSERT_EQ(store->updateUserData("Big", {{"Coins", "1"}}, true, kNow, 10), StoreStatus::Ok);

    std::vector<int> lastOk(kWriters, 0);  // each written by its own thread, read after the join
    {
        FileSizeLimit limit(1 << 20);
        // 4 MiB is past SQLite's page cache, so the cache spills to the file while the statement runs.
        EXPECT_THROW(store->updateUserData("Big", {{"Blob", std::string(4 << 20, 'x')}}, true, kNow, 10),
                     backend::StorageError);
        // Writers at once with more big writes, so failures share batches with small writes.
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&, w] {
                for (int i = 1; i <= 20; ++i) {
                    try {
                        if (w == 0 && i % 5 == 0) {
                            store->updateUserData("Big", {{"Blob", std::string(4 << 20, 'y')}}, true, kNow, 10);
                            ADD_FAILURE() << "a write past the file limit was answered as done";
                        } else if (store->updateUserData("W" + std::to_string(w), {{"Counter", std::to_string(i)}},
                                                         true, kNow, 10) == StoreStatus::Ok) {
                            lastOk[w] = i;
                        }
                    } catch (const backend::StorageError&) {
                        ++failed;
                    }
                }
            });
        for (auto& t : threads) t.join();
        EXPECT_GE(failed.load(), 4);
    }
    // Room again: the same store writes on, and nothing of a failed write is there.
    ASSERT_EQ(store->updateUserData("Big", {{"Coins", "2"}}, true, kNow, 10), StoreStatus::Ok);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "same store" : "reopened");
        auto big = store->getUserData("Big");
        EXPECT_EQ(big["Coins"].value, "2");
        EXPECT_EQ(big.count("Blob"), 0u);
        for (int w = 1; w < kWriters; ++w) {
            auto d = store->getUserData("W" + std::to_string(w));
            // A write answered with an error left nothing, so the last answered one is what is there.
            EXPECT_EQ(d["Counter"].value, lastOk[w] ? std::to_string(lastOk[w]) : "") << "writer " << w;
        }
        store.reset();
        store = backend::openSqliteStorage({path});
    }
}

// A pool slot whose connection came back but could not prepare its statements must be made
// again once it can be, not stay broken until a restart.
TEST(PostgresStoreTest, ASlotWhoseSetUpFailedIsMadeAgain) {
    if (!testPgConninfo()) GTEST_SKIP() << "LUDO_TEST_PG is not set (scripts/start-test-postgres.sh starts a server)";
    StorePlace place(StoreKind::Postgres);
    std::random_device rd;
    const std::string app = "ludo_slot_" + std::to_string(rd());
    // One connection, so every call uses the slot under test.
    auto store = backend::openPostgresStorage({place.conninfo() + " application_name=" + app, 1});
    ASSERT_EQ(store->createAccount("A", LoginKind::CustomId, "a", "", kNow), StoreStatus::Ok);
    ASSERT_EQ(store->createAccount("B", LoginKind::CustomId, "b", "", kNow), StoreStatus::Ok);
    ASSERT_EQ(store->addFriend("A", "B", 10, kNow), StoreStatus::Ok);

    // The server drops the pool's connection while a table its statements need is away, so the
    // reconnect gets through but the preparations fail.
    ASSERT_TRUE(pgExec(place.conninfo(), "ALTER TABLE friends RENAME TO friends_away"));
    const std::string ours = "FROM pg_stat_activity WHERE application_name = '" + app + "'";
    ASSERT_TRUE(pgExec(testPgConninfo(), "SELECT pg_terminate_backend(pid) " + ours));
    ASSERT_TRUE(pgExec(testPgConninfo(), "DO $$ BEGIN FOR i IN 1..500 LOOP EXIT WHEN NOT EXISTS (SELECT 1 " + ours +
                                             "); PERFORM pg_sleep(0.01); END LOOP; END $$"));
    EXPECT_THROW(store->getPlayer("A"), backend::StorageError);  // on the connection that was dropped
    EXPECT_THROW(store->listFriends("A"), backend::StorageError);
    ASSERT_TRUE(pgExec(place.conninfo(), "ALTER TABLE friends_away RENAME TO friends"));

    // From the first call on, the slot works again, statements prepared late in the list included.
    auto friends = store->listFriends("A");
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0].playerId, "B");
    EXPECT_EQ(store->removeFriend("A", "B"), StoreStatus::Ok);
    EXPECT_EQ(store->addFriend("A", "B", 10, kNow), StoreStatus::Ok);
    EXPECT_EQ(store->getPlayer("B")->playerId, "B");
}

INSTANTIATE_TEST_SUITE_P(BothStores, StoreTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         storeKindName);

}  // namespace
}  // namespace ludo::test
