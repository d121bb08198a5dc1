// Reads carried by an event loop instead of a blocked thread: many sent in one
// round trip on one pipelined PostgreSQL connection, each answered with its own
// rows, a failure kept to the read that caused it, a lost connection made
// again; and the backend's answers that way the same as its ordinary ones.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "services/backend/backend_core.hpp"
#include "services/backend/http_routes.hpp"
#include "services/host/http_listener.hpp"
#include "services/storage_fixture.hpp"

namespace ludo::test {
namespace {

using backend::LoginKind;
using backend::ReadChannel;
using backend::StoredData;
using backend::StoreStatus;

constexpr int64_t kNow = 1'800'000'000;

#define NEEDS_PG() \
    if (!testPgConninfo()) GTEST_SKIP() << "LUDO_TEST_PG is not set (scripts/start-test-postgres.sh starts a server)"

// Sends what is queued and takes answers until none is waiting, as a loop would.
void settle(ReadChannel& ch) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        while (ch.hasUnsent() && !ch.flush()) {
            pollfd p{ch.socket(), POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
        if (!ch.waiting() || ch.socket() < 0) return;
        pollfd p{ch.socket(), POLLIN, 0};
        ::poll(&p, 1, 100);
        ch.onReadable();
    }
    ADD_FAILURE() << "reads still waiting after 10 s";
}

// What one read came back with.
struct Got {
    bool answered = false, failed = false, exists = false;
    StoredData data;
};

ReadChannel::DataDone intoData(Got* g) {
    return [g](StoredData* d, std::exception_ptr why) {
        EXPECT_FALSE(g->answered) << "answered twice";
        g->answered = true;
        g->failed = why != nullptr;
        EXPECT_EQ(d == nullptr, why != nullptr);
        if (d) g->data = *d;
    };
}
ReadChannel::ExistsDone intoExists(Got* g) {
    return [g](bool exists, std::exception_ptr why) {
        EXPECT_FALSE(g->answered) << "answered twice";
        g->answered = true;
        g->failed = why != nullptr;
        g->exists = exists;
    };
}

class PostgresReadChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEEDS_PG();
        place = std::make_unique<StorePlace>(StoreKind::Postgres);
        std::random_device rd;
        app = "ludo_channel_" + std::to_string(rd());
        store = backend::openPostgresStorage({place->conninfo() + " application_name=" + app, 1});
        ASSERT_TRUE(store->hasReadChannels());
        for (const char* id : {"A", "B", "C"})
            ASSERT_EQ(store->createAccount(id, LoginKind::CustomId, id, "", kNow), StoreStatus::Ok);
        ASSERT_EQ(store->updateUserData("A", {{"Coins", "10"}, {"Name", "Ann"}}, true, kNow, 128), StoreStatus::Ok);
        ASSERT_EQ(store->updateUserData("B", {{"Coins", "20"}}, false, kNow + 1, 128), StoreStatus::Ok);
        channel = store->openReadChannel();
        ASSERT_TRUE(channel && channel->usable());
    }

    // A read of each kind for a player, queued on the channel.
    void queue(const std::string& id, bool data, Got* g) {
        if (data) channel->getUserData(id, intoData(g));
        else channel->playerExists(id, intoExists(g));
    }

    std::unique_ptr<StorePlace> place;
    std::string app;
    std::unique_ptr<backend::Storage> store;
    std::unique_ptr<ReadChannel> channel;
};

struct ReadCase {
    const char* player;
    bool data;           // a data read, else an existence read
    bool fails;          // the read itself is refused by the server
    const char* coins;   // the Coins value expected, "" for none
    bool exists;
};

// Invalid UTF-8 is refused by the server as a parameter, the way any failed
// statement would be; everything after it in the same round trip was aborted.
const ReadCase kMixed[] = {
    {"A", true, false, "10", true},
    {"B", true, false, "20", true},
    {"\xff", true, true, "", false},
    {"C", true, false, "", true},
    {"A", false, false, "", true},
    {"nobody", false, false, "", false},
    {"\xfe", false, true, "", false},
    {"nobody", true, false, "", false},
    {"B", true, false, "20", true},
};

void expectAnswers(const std::vector<ReadCase>& cases, const std::vector<Got>& got) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& g = got[i];
        SCOPED_TRACE("read " + std::to_string(i) + " of player '" + c.player + "'");
        ASSERT_TRUE(g.answered);
        EXPECT_EQ(g.failed, c.fails);
        if (c.fails) continue;
        if (c.data) {
            auto it = g.data.find("Coins");
            EXPECT_EQ(it == g.data.end() ? std::string() : it->second.value, c.coins);
        } else {
            EXPECT_EQ(g.exists, c.exists);
        }
    }
}

TEST_F(PostgresReadChannelTest, ReadsSentTogetherAreEachAnsweredWithTheirOwnRows) {
    std::vector<ReadCase> cases;
    for (const auto& c : kMixed)
        if (!c.fails) cases.push_back(c);
    std::vector<Got> got(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) queue(cases[i].player, cases[i].data, &got[i]);
    settle(*channel);
    expectAnswers(cases, got);
    // The whole record, as the store keeps it.
    ASSERT_EQ(got[0].data.size(), 2u);
    EXPECT_EQ(got[0].data.at("Name").value, "Ann");
    EXPECT_TRUE(got[0].data.at("Name").isPublic);
    EXPECT_FALSE(got[1].data.at("Coins").isPublic);
    EXPECT_EQ(got[1].data.at("Coins").updated, kNow + 1);
    EXPECT_EQ(channel->waiting(), 0u);
}

TEST_F(PostgresReadChannelTest, AFailedReadFailsAloneAndTheReadsAfterItAreStillAnswered) {
    std::vector<ReadCase> cases(std::begin(kMixed), std::end(kMixed));
    std::vector<Got> got(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) queue(cases[i].player, cases[i].data, &got[i]);
    settle(*channel);
    expectAnswers(cases, got);

    // And the connection is fit for the next round trip.
    Got after;
    queue("A", true, &after);
    settle(*channel);
    ASSERT_TRUE(after.answered);
    EXPECT_FALSE(after.failed);
    EXPECT_EQ(after.data.at("Coins").value, "10");
}

TEST_F(PostgresReadChannelTest, AReadQueuedFromAnAnswerGoesInTheNextRoundTrip) {
    Got first, second;
    channel->getUserData("C", [&](StoredData* d, std::exception_ptr why) {
        first.answered = true;
        first.failed = why != nullptr;
        if (d && d->empty()) channel->playerExists("C", intoExists(&second));
    });
    settle(*channel);
    ASSERT_TRUE(first.answered);
    EXPECT_FALSE(first.failed);
    ASSERT_TRUE(second.answered) << "the read queued inside the first's answer was never sent";
    EXPECT_FALSE(second.failed);
    EXPECT_TRUE(second.exists);
}

TEST_F(PostgresReadChannelTest, ALostConnectionFailsItsReadsAndIsMadeAgain) {
    const uint64_t before = channel->connection();
    const std::string ours = "FROM pg_stat_activity WHERE application_name = '" + app + "'";
    ASSERT_TRUE(pgExec(testPgConninfo(), "SELECT pg_terminate_backend(pid) " + ours));
    ASSERT_TRUE(pgExec(testPgConninfo(), "DO $$ BEGIN FOR i IN 1..500 LOOP EXIT WHEN NOT EXISTS (SELECT 1 " + ours +
                                             "); PERFORM pg_sleep(0.01); END LOOP; END $$"));

    // Sent on the connection that was dropped: failed, never left waiting.
    std::vector<Got> lost(3);
    for (auto& g : lost) queue("A", true, &g);
    settle(*channel);
    for (auto& g : lost) {
        EXPECT_TRUE(g.answered);
        EXPECT_TRUE(g.failed);
    }
    EXPECT_EQ(channel->waiting(), 0u);
    EXPECT_LT(channel->socket(), 0);

    // The next use connects again, on a connection of its own.
    ASSERT_TRUE(channel->usable());
    EXPECT_NE(channel->connection(), before);
    Got again;
    queue("B", true, &again);
    settle(*channel);
    ASSERT_TRUE(again.answered);
    EXPECT_FALSE(again.failed);
    EXPECT_EQ(again.data.at("Coins").value, "20");
}

TEST(PostgresReadChannelSetUpTest, AChannelOutlivesTheStoreThatOpenedIt) {
    NEEDS_PG();
    StorePlace place(StoreKind::Postgres);
    std::unique_ptr<ReadChannel> channel;
    {
        auto store = backend::openPostgresStorage({place.conninfo(), 1});
        ASSERT_EQ(store->createAccount("A", LoginKind::CustomId, "a", "", kNow), StoreStatus::Ok);
        ASSERT_EQ(store->updateUserData("A", {{"Coins", "3"}}, true, kNow, 128), StoreStatus::Ok);
        channel = store->openReadChannel();
    }
    ASSERT_TRUE(channel->usable());
    Got g;
    channel->getUserData("A", intoData(&g));
    settle(*channel);
    ASSERT_TRUE(g.answered);
    EXPECT_FALSE(g.failed);
    EXPECT_EQ(g.data.at("Coins").value, "3");
}

// The backend over PostgreSQL: a read started on a channel gets the very
// answer the ordinary way gives, byte for byte.
class BackendOnChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEEDS_PG();
        place = std::make_unique<StorePlace>(StoreKind::Postgres);
        storage = place->open();
        passwords = std::make_unique<backend::PasswordPool>(1, 8, backend::PasswordCost{1, 8192});
        backend::BackendOptions o;
        o.titleId = protocol::kDefaultBackendTitleId;
        o.clock = [this] { return now; };
        o.ticketRecheckSeconds = 5;
        core = std::make_unique<backend::BackendCore>(o, *storage, *passwords, kSecret, nullptr);
        channel = core->openReadChannel();
        ASSERT_TRUE(core->hasReadChannels() && channel);
    }
    std::pair<std::string, std::string> guest(const std::string& customId) {
        auto r = core->handle("LoginWithCustomId", json{{"TitleId", protocol::kDefaultBackendTitleId},
                                                         {"CustomId", customId},
                                                         {"CreateAccount", true}}
                                                        .dump(),
                              "");
        auto j = json::parse(r.body);
        EXPECT_EQ(r.status, 200) << r.body;
        return {j["data"]["PlayerId"], j["data"]["SessionTicket"]};
    }
    // The answer on the channel, or nullopt when it would not go that way.
    std::optional<backend::Reply> onChannel(const std::string& call, const std::string& body, const std::string& ticket) {
        std::optional<backend::Reply> got;
        int answers = 0;
        bool started = core->startOnChannel(call, body, ticket, *channel, [&](backend::Reply r) {
            ++answers;
            got = std::move(r);
        });
        settle(*channel);
        EXPECT_EQ(answers, started ? 1 : 0);
        return started ? got : std::nullopt;
    }

    int64_t now = kNow;
    std::unique_ptr<StorePlace> place;
    std::unique_ptr<backend::Storage> storage;
    std::unique_ptr<backend::PasswordPool> passwords;
    std::unique_ptr<backend::BackendCore> core;
    std::unique_ptr<ReadChannel> channel;
};

TEST_F(BackendOnChannelTest, AnswersAreTheOrdinaryOnes) {
    auto [me, mine] = guest("me");
    auto [other, theirs] = guest("other");
    auto [empty, emptyTicket] = guest("empty");
    ASSERT_EQ(core->handle("UpdateUserData", json{{"Data", {{"Coins", "5"}, {"Note", "h\xc3\xa9 \"x\""}}}, {"Permission", "Public"}}.dump(), mine).status, 200);
    ASSERT_EQ(core->handle("UpdateUserData", json{{"Data", {{"Secret", "s"}}}}.dump(), mine).status, 200);
    ASSERT_EQ(core->handle("UpdateUserData", json{{"Data", {{"Coins", "7"}}}, {"Permission", "Public"}}.dump(), theirs).status, 200);
    (void)emptyTicket;

    struct Case {
        const char* what;
        std::string body;
        int status;
    } cases[] = {
        {"his own record, private keys too", "{}", 200},
        {"another's record, public keys only", json{{"PlayerId", other}}.dump(), 200},
        {"his own record, some keys", json{{"Keys", {"Coins", "Secret", "Missing"}}}.dump(), 200},
        {"another's private key asked by name", json{{"PlayerId", me}, {"Keys", {"Secret"}}}.dump(), 200},
        {"a player without data", json{{"PlayerId", empty}}.dump(), 200},
        {"a player who does not exist", json{{"PlayerId", "0000000000000000"}}.dump(), 404},
        {"a body that is not JSON", "{", 400},
        {"keys that are not a list", json{{"Keys", "Coins"}}.dump(), 400},
        {"an empty key", json{{"Keys", {""}}}.dump(), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& ticket = std::string(c.what).find("another's private") != std::string::npos ? theirs : mine;
        auto ordinary = core->handle("GetUserData", c.body, ticket);  // also checks the ticket with the store
        EXPECT_EQ(ordinary.status, c.status) << ordinary.body;
        auto got = onChannel("GetUserData", c.body, ticket);
        ASSERT_TRUE(got) << "a ticket checked just now should let the read go on the channel";
        EXPECT_EQ(got->status, ordinary.status);
        EXPECT_EQ(got->body, ordinary.body);
    }
}

TEST_F(BackendOnChannelTest, CallsThatCannotGoThisWayAreLeftToTheOrdinaryWay) {
    auto [me, ticket] = guest("me");
    (void)me;
    struct Case {
        const char* what;
        std::string call, ticket;
    } cases[] = {
        {"a ticket the store has not been asked about yet", "GetUserData", ticket},
        {"no ticket", "GetUserData", ""},
        {"a ticket that is not one", "GetUserData", "not-a-ticket"},
        {"another call", "GetRealtimeToken", ticket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(onChannel(c.call, "{}", c.ticket));
    }
    // Once checked, until the check is too old to trust.
    ASSERT_EQ(core->handle("GetUserData", "{}", ticket).status, 200);
    EXPECT_TRUE(onChannel("GetUserData", "{}", ticket));
    now += 5;
    EXPECT_FALSE(onChannel("GetUserData", "{}", ticket));
}

TEST_F(BackendOnChannelTest, AnEndedSessionIsRefusedOnTheChannelToo) {
    auto [me, ticket] = guest("me");
    (void)me;
    ASSERT_EQ(core->handle("GetUserData", "{}", ticket).status, 200);
    // Ended by another server over the same store: this one trusts its check
    // for a few seconds more, then reads the store again.
    storage->endAllTickets(me);
    auto stillTrusted = onChannel("GetUserData", "{}", ticket);
    ASSERT_TRUE(stillTrusted);
    EXPECT_EQ(stillTrusted->status, 200);
    now += 5;
    auto ordinary = core->handle("GetUserData", "{}", ticket);
    EXPECT_EQ(json::parse(ordinary.body).value("error", ""), "SessionExpired");
    auto got = onChannel("GetUserData", "{}", ticket);
    ASSERT_TRUE(got) << "the store's fresh answer is trusted in turn";
    EXPECT_EQ(got->status, ordinary.status);
    EXPECT_EQ(got->body, ordinary.body);
}

// Over HTTP, with every read on the I/O thread's channel: a connection the
// server drops is made again (its socket may well get the same number), and
// no read is left without an answer meanwhile.
TEST(BackendOverHttpOnPostgresTest, ReadsGoOnAfterTheServerDropsTheConnection) {
    NEEDS_PG();
    StorePlace place(StoreKind::Postgres);
    std::random_device rd;
    const std::string app = "ludo_http_channel_" + std::to_string(rd());
    auto storage = backend::openPostgresStorage({place.conninfo() + " application_name=" + app, 2});
    backend::PasswordPool passwords(1, 8, backend::PasswordCost{1, 8192});
    backend::BackendOptions o;
    o.titleId = protocol::kDefaultBackendTitleId;
    o.ticketRecheckSeconds = 3600;
    backend::BackendCore core(o, *storage, passwords, kSecret, nullptr);
    host::HttpListenerOptions ho;
    ho.ioThreads = 1;  // one loop, so one channel carries every read
    host::HttpListener server(ho);
    backend::mountBackendRoutes(server, core);
    std::string why;
    ASSERT_TRUE(server.bind(&why)) << why;
    server.serve();

    httplib::Client http("127.0.0.1", server.port());
    http.set_read_timeout(5, 0);
    auto call = [&](const std::string& name, const json& body, const std::string& ticket) -> std::optional<json> {
        httplib::Headers h;
        if (!ticket.empty()) h.emplace(backend::kSessionHeader, ticket);
        auto r = http.Post(("/api/" + name).c_str(), h, body.dump(), "application/json");
        if (!r) return std::nullopt;
        return json::parse(r->body, nullptr, false);
    };
    auto login = call("LoginWithCustomId",
                      {{"TitleId", protocol::kDefaultBackendTitleId}, {"CustomId", "p"}, {"CreateAccount", true}}, "");
    ASSERT_TRUE(login && (*login)["code"] == 200);
    std::string ticket = (*login)["data"]["SessionTicket"];
    ASSERT_TRUE(call("UpdateUserData", {{"Data", {{"Coins", "9"}}}}, ticket));
    auto coins = [](const json& a) { return a["data"]["Data"]["Coins"]["Value"]; };
    for (int i = 0; i < 3; ++i) {  // the first checks the ticket on a worker, the others go on the loop
        auto a = call("GetUserData", json::object(), ticket);
        ASSERT_TRUE(a && (*a)["code"] == 200);
        EXPECT_EQ(coins(*a), "9");
    }

    const std::string ours = "FROM pg_stat_activity WHERE application_name = '" + app + "'";
    ASSERT_TRUE(pgExec(testPgConninfo(), "SELECT pg_terminate_backend(pid) " + ours));
    ASSERT_TRUE(pgExec(testPgConninfo(), "DO $$ BEGIN FOR i IN 1..500 LOOP EXIT WHEN NOT EXISTS (SELECT 1 " + ours +
                                             "); PERFORM pg_sleep(0.01); END LOOP; END $$"));
    // The read that finds the connection gone is answered as a failure of the
    // server, the ones after it as before.
    int failures = 0, good = 0;
    for (int i = 0; i < 6; ++i) {
        auto a = call("GetUserData", json::object(), ticket);
        ASSERT_TRUE(a) << "read " << i << " got no answer";
        if ((*a)["code"] == 200) {
            ++good;
            EXPECT_EQ(coins(*a), "9");
        } else {
            ++failures;
            EXPECT_EQ((*a)["code"], 500);
            EXPECT_EQ(good, 0) << "a failure after the connection was made again";
        }
    }
    EXPECT_LE(failures, 1);
    EXPECT_GE(good, 5);
    server.stop();
}

}  // namespace
}  // namespace ludo::test
