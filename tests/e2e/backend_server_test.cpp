// The backend and the social stand-in through real HTTP against a ludo-server
// process: calls and refusals, what survives a restart, a kill -9 and SIGTERM.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "e2e/backend_server.hpp"
#include "services/backend_fixture.hpp"
#include "services/storage_fixture.hpp"
#include "services/protocol/defaults.hpp"

namespace ludo::test {
namespace {

const std::string kTitle = protocol::kDefaultBackendTitleId;

// Player id and ticket; nothing when the login was not answered.
std::optional<std::pair<std::string, std::string>> tryGuestLogin(ApiClient& api, const std::string& id) {
    auto a = api.call("LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", id}, {"CreateAccount", true}});
    // A status of 0 lands here too, so a server killed in mid-call looks the same as a refusal.
    if (!a.ok()) return std::nullopt;
    return std::pair<std::string, std::string>{a.data()["PlayerId"], a.data()["SessionTicket"]};
}

std::pair<std::string, std::string> guestLogin(ApiClient& api, const std::string& id) {
    auto r = tryGuestLogin(api, id);
    EXPECT_TRUE(r) << "login of " << id << " refused";
    // After a refused login the test goes on with two empty strings, and the expectation above has
    // already marked it failed.
    return r.value_or(std::pair<std::string, std::string>{});
}

class BackendServerTest : public ::testing::Test {
protected:
    TempDir dir;
    // The server's log is this path plus ".log", so data and log both lie inside dir.
    std::string data = dir / "data";
};

TEST_F(BackendServerTest, CallsAndTheirRefusalsOverHttp) {
    ServerProcess server(data);
    ASSERT_TRUE(server.ready()) << server.logText();
    ApiClient api(server.backendPort());

    auto [ana, anaTicket] = guestLogin(api, "ana-device");
    auto [bo, boTicket] = guestLogin(api, "bo-device");
    ASSERT_TRUE(api.call("UpdateUserData", {{"Data", {{"Coins", "500"}, {"PlayerName", "Ana"}}}, {"Permission", "Public"}},
                         anaTicket)
                    .ok());
    // Bo reads with his own ticket and Ana's id, which works because she wrote the value with
    // Permission "Public".
    auto seen = api.call("GetUserData", {{"PlayerId", ana}}, boTicket);
    ASSERT_TRUE(seen.ok()) << seen.body;
    EXPECT_EQ(seen.data()["Data"]["Coins"]["Value"], "500");
    EXPECT_EQ(seen.data()["Data"]["Coins"]["Permission"], "Public");

    // The ticket says who is calling and PlayerId says whose data is meant. Bo's ticket with Ana's
    // id must be refused, and the read below, with Ana's ticket, shows that her 500 was not
    // touched.
    auto notHis = api.call("UpdateUserData", {{"PlayerId", ana}, {"Data", {{"Coins", "0"}}}, {"Permission", "Public"}},
                           boTicket);
    EXPECT_EQ(notHis.status, 403);
    EXPECT_EQ(notHis.error(), "NotAllowed");
    EXPECT_EQ(api.call("GetUserData", json::object(), anaTicket).data()["Data"]["Coins"]["Value"], "500");

    // Only the last two characters change, so the ticket keeps its length and most of its content
    // and has to be refused for those two alone.
    auto forged = api.call("GetUserData", json::object(), anaTicket.substr(0, anaTicket.size() - 2) + "xx");
    EXPECT_EQ(forged.status, 401);
    EXPECT_EQ(forged.error(), "NotAuthenticated");
    EXPECT_FALSE(forged.body.value("errorMessage", std::string()).empty());
    // Sending no ticket at all gives the same error name as a forged one.
    EXPECT_EQ(api.call("GetUserData", json::object()).error(), "NotAuthenticated");

    // The three oversized writes get different treatment. A 100 KiB value and a 2 MiB body both
    // answer 413, while 10001 characters fit in an acceptable body and are refused by name for the
    // length of the value.
    auto big = api.call("UpdateUserData", {{"Data", {{"Coins", std::string(100 * 1024, '9')}}}}, anaTicket);
    EXPECT_EQ(big.status, 413);
    // The body is nothing but spaces, so a 413 instead of InvalidRequest shows that size is judged
    // before the JSON is parsed.
    auto huge = api.raw("UpdateUserData", std::string(2 * 1024 * 1024, ' '), anaTicket);
    EXPECT_EQ(huge.status, 413) << "the listener refuses bodies past its own bound";
    auto longValue = api.call("UpdateUserData", {{"Data", {{"Coins", std::string(10001, '9')}}}}, anaTicket);
    EXPECT_EQ(longValue.error(), "ValueTooLong");
    EXPECT_EQ(api.raw("UpdateUserData", "{not json", anaTicket).error(), "InvalidRequest");
    // The refused writes above all carried Ana's valid ticket; still reading 500 proves that none
    // of them was applied in part.
    EXPECT_EQ(api.call("GetUserData", json::object(), anaTicket).data()["Data"]["Coins"]["Value"], "500");

    auto token = api.call("GetRealtimeToken", {{"AppId", protocol::kDefaultRealtimeAppId}}, anaTicket);
    ASSERT_TRUE(token.ok()) << token.body;
    EXPECT_EQ(api.call("GetRealtimeToken", {{"AppId", "not-ours"}}, anaTicket).error(), "InvalidAppId");

    ASSERT_TRUE(api.call("AddFriend", {{"FriendPlayerId", bo}}, anaTicket).ok());
    auto friends = api.call("GetFriendsList", {{"IncludeFacebookFriends", true}}, anaTicket);
    // ASSERT rather than EXPECT, since the next line indexes element 0.
    ASSERT_EQ(friends.data()["Friends"].size(), 1u);
    EXPECT_EQ(friends.data()["Friends"][0]["PlayerId"], bo);
}

TEST_F(BackendServerTest, SocialLoginThroughTheStandInAndNothingSecretInTheLog) {
    ServerProcess server(data);
    ASSERT_TRUE(server.ready()) << server.logText();
    // A plain httplib client, because the social paths do not start with the "/api/" that
    // ApiClient puts in front of each name.
    httplib::Client social("127.0.0.1", server.socialPort());
    auto res = social.Post("/oauth/login",
                           json{{"user", "100001"}, {"password", "ana-ludo"}, {"permissions", {"public_profile"}}}.dump(),
                           "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // This token is used three times: as the bearer for /me, as the proof for LoginWithFacebook,
    // and as one of the strings that must not be in the log.
    std::string accessToken = json::parse(res->body)["access_token"];
    auto me = social.Get("/me?fields=picture.width(200).height(200)",
                         httplib::Headers{{"Authorization", "Bearer " + accessToken}});
    ASSERT_TRUE(me);
    std::string url = json::parse(me->body)["picture"]["data"]["url"];
    // The comparison with 0 means "starts with". The URL has to carry the port chosen at run time,
    // so a fixed port in the server's configuration would fail here.
    EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(server.socialPort()) + "/picture/100001", 0), 0u) << url;

    ApiClient api(server.backendPort());
    auto fb = api.call("LoginWithFacebook", {{"TitleId", kTitle}, {"AccessToken", accessToken}, {"CreateAccount", true}});
    ASSERT_TRUE(fb.ok()) << fb.body;
    EXPECT_TRUE(fb.data()["NewlyCreated"]);
    auto reg = api.call("RegisterWithEmail", {{"TitleId", kTitle}, {"Email", "sam@example.org"}, {"Password", "pa55word-x"}});
    ASSERT_TRUE(reg.ok()) << reg.body;
    EXPECT_TRUE(api.call("LoginWithEmail", {{"TitleId", kTitle}, {"Email", "sam@example.org"}, {"Password", "pa55word-x"}})
                    .ok());
    api.http().stop();  // an idle kept-alive connection would hold the stop up
    social.stop();
    // The log is read only after the process has been reaped, so it includes whatever was written
    // during shutdown.
    EXPECT_EQ(server.terminate(), 0);

    std::string log = server.logText();
    // Without this check an empty or unreadable log would pass the search for secrets below.
    EXPECT_NE(log.find("login by"), std::string::npos) << "the server logs what it does";
    // Covers both passwords typed in, the social access token and a session ticket the backend
    // issued.
    for (std::string secret : {std::string("pa55word-x"), std::string("ana-ludo"), accessToken,
                               reg.data()["SessionTicket"].get<std::string>()})
        EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
    struct stat st {};
    ASSERT_EQ(::stat((data + "/secret.key").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions; 0600 lets only the owner read
    // and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BackendServerTest, ARestartKeepsDataSecretAndTickets) {
    // Declared outside the block so that the first server's ticket and player id outlive it and
    // can be tried on the second.
    std::string ticket, player;
    {
        ServerProcess first(data);
        ASSERT_TRUE(first.ready()) << first.logText();
        ApiClient api(first.backendPort());
        std::tie(player, ticket) = guestLogin(api, "keeper");
        ASSERT_TRUE(api.call("UpdateUserData", {{"Data", {{"Coins", "1234"}}}, {"Permission", "Public"}}, ticket).ok());
        api.http().stop();
        EXPECT_EQ(first.terminate(), 0) << first.logText();
        // Exit code 0 alone would not show that the services were shut down in order, so the
        // closing log line is checked as well.
        EXPECT_NE(first.logText().find("services stopped"), std::string::npos);
    }
    ServerProcess second(data);
    ASSERT_TRUE(second.ready()) << second.logText();
    ApiClient api(second.backendPort());
    auto d = api.call("GetUserData", json::object(), ticket);
    ASSERT_TRUE(d.ok()) << "a ticket from before the restart still holds: " << d.body;
    EXPECT_EQ(d.data()["Data"]["Coins"]["Value"], "1234");
    // The same custom id must lead back to the old account; a new player id here would mean the
    // account was lost and created again.
    EXPECT_EQ(guestLogin(api, "keeper").first, player);
}

// Writers each count up their own key and remember the last value answered;
// after a kill -9 every answered value (or the one in flight after it) is there.
// A writer killed before its login was answered is owed nothing: its account may
// or may not have been made, and the login after the restart may make it.
void answeredWritesSurvive(const std::string& data, bool hardKill, const std::vector<std::string>& extra = {}) {
    // The stop comes after 300 answers in total, about 50 for each writer if they are served
    // evenly. That is below the 400 a single writer may send, so writes are still under way when
    // the server goes down.
    constexpr int kWriters = 6, kMaxEach = 400, kKillAfter = 300;
    // The main thread watches the counts while the writers set them.
    std::vector<std::atomic<int>> answered(kWriters);
    std::vector<std::string> players(kWriters);  // each set by its writer, read after the join
    {
        ServerProcess server(data, extra);
        ASSERT_TRUE(server.ready()) << server.logText();
        std::atomic<int> total{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                ApiClient api(server.backendPort());
                auto login = tryGuestLogin(api, "writer-" + std::to_string(w));
                if (!login) return;  // the server went away before it answered
                players[w] = login->first;
                for (int i = 1; i <= kMaxEach && !stop; ++i) {
                    auto a = api.call("UpdateUserData",
                                      {{"Data", {{"Counter", std::to_string(i)}}}, {"Permission", "Public"}},
                                      login->second);
                    if (!a.ok()) break;  // the server went away under us
                    // Set only after a good answer, so it never claims a write the server did not
                    // confirm.
                    answered[w] = i;
                    ++total;
                }
            });
        }
        while (total < kKillAfter && std::none_of(answered.begin(), answered.end(), [](auto& a) { return a == kMaxEach; }))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The writers are still running here on purpose. Setting stop first would let them finish
        // their calls, and no write would be in flight when the server dies.
        if (hardKill)
            server.kill9();
        else
            EXPECT_EQ(server.terminate(), 0) << server.logText();
        stop = true;
        // The threads refer to server, total and stop, which end with this block, and the join
        // also makes players safe to read afterwards.
        for (auto& t : writers) t.join();
        // If nothing had been answered, the checks after the restart would have nothing to compare
        // and would pass emptily.
        ASSERT_GT(total.load(), 0);
    }
    // Same data directory and same extra options, so it opens the storage the first server left
    // behind.
    ServerProcess again(data, extra);
    ASSERT_TRUE(again.ready()) << again.logText();
    ApiClient api(again.backendPort());
    for (int w = 0; w < kWriters; ++w) {
        SCOPED_TRACE("writer " + std::to_string(w));
        // Every writer logs in again, even one that was never answered, because the server must
        // accept the id in either case.
        auto [id, ticket] = guestLogin(api, "writer-" + std::to_string(w));
        if (players[w].empty()) continue;
        EXPECT_EQ(id, players[w]) << "the answered login is kept";
        auto d = api.call("GetUserData", json::object(), ticket);
        ASSERT_TRUE(d.ok());
        const int owed = answered[w];
        // The login was answered but no write was, so there may be no Counter to read.
        if (owed == 0) continue;
        int stored = std::stoi(d.data()["Data"]["Counter"]["Value"].get<std::string>());
        // Each writer sends one write at a time. With 57 answered and 58 in flight, 57 or 58 may
        // be stored; 56 would be a lost write and 59 was never sent.
        EXPECT_GE(stored, owed);
        EXPECT_LE(stored, owed + 1) << "only the write in flight may be there beyond the answered ones";
    }
}

TEST_F(BackendServerTest, EveryAnsweredWriteSurvivesKillNine) { answeredWritesSurvive(data, true); }

TEST_F(BackendServerTest, SigtermStopsCleanlyKeepingEveryAnsweredWrite) { answeredWritesSurvive(data, false); }

TEST_F(BackendServerTest, OnPostgresEveryAnsweredWriteSurvivesKillNine) {
    if (!testPgConninfo()) GTEST_SKIP() << "LUDO_TEST_PG is not set (scripts/start-test-postgres.sh starts a server)";
    // Lives until the helper returns, so both servers are given the same connection string and the
    // second finds the first one's rows.
    StorePlace schema(StoreKind::Postgres);
    answeredWritesSurvive(data, true, {"--storage", "postgres", "--pg", schema.conninfo()});
}

TEST_F(BackendServerTest, BadSettingsStopTheServerWithAReason) {
    // The child gives up and exits, which closes the pipe and ends the constructor's wait without
    // using its 30 seconds; connect_timeout bounds a connection attempt that hangs.
    ServerProcess noPg(data, {"--storage", "postgres", "--pg", "host=127.0.0.1 port=1 connect_timeout=2"});
    EXPECT_FALSE(noPg.ready());
    EXPECT_NE(noPg.logText().find("cannot start"), std::string::npos) << noPg.logText();
}

}  // namespace
}  // namespace ludo::test
