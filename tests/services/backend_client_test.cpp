// The game's backend clients, in-process and over HTTP, against the real core:
// what the game gets in its callbacks, and only from inside service().
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/local/local_backend_client.hpp"
#include "platform/net/http_backend_client.hpp"
#include "services/backend/http_routes.hpp"
#include "services/backend_fixture.hpp"
#include "services/http_close_fixture.hpp"
#include "services/host/http_listener.hpp"

namespace ludo::test {
namespace {

using platform::BackendClient;
using platform::BackendError;

// Runs the backend clients against a real core and checks what reaches the game's callbacks. The
// parameterised tests run once in-process and once over HTTP, so both transports must behave
// alike. A call only queues work, and its callback runs when the game calls service(), so the
// tests keep servicing a client until a flag or counter shows the answer. Later tests cover what
// HTTP adds: an unreachable server, error bodies of any shape and a client destroyed with calls
// still queued. The last one feeds canned answers straight into the shared JSON decoding.
enum class Transport { Local, Http };

// BackendFixture is already the GoogleTest base, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second one.
class BackendClientTest : public BackendFixture, public ::testing::WithParamInterface<Transport> {
protected:
    void SetUp() override {
        if (GetParam() == Transport::Http) {
            http = std::make_unique<host::HttpListener>(host::HttpListenerOptions{});
            std::string why;
            // The listener must be bound before client() asks for its port, and the routes are
            // mounted before it starts serving.
            ASSERT_TRUE(http->bind(&why)) << why;
            backend::mountBackendRoutes(*http, *core);
            http->serve();
        }
    }
    void TearDown() override {
        // Clients go first, because an idle kept-alive connection would hold up the listener's
        // stop.
        clients.clear();
        if (http) http->stop();
    }

    // Each call makes a separate client with its own login, all on the same core. The vector holds
    // pointers, so a reference returned earlier stays good when more clients are added.
    BackendClient& client() {
        if (GetParam() == Transport::Local) {
            clients.push_back(std::make_unique<platform::local::LocalBackendClient>(*core));
        } else {
            platform::net::HttpBackendOptions options;
            options.host = "127.0.0.1";
            options.port = http->port();
            clients.push_back(std::make_unique<platform::net::HttpBackendClient>(options));
        }
        return *clients.back();
    }

    // Services the client until `done` holds; bounded so a lost answer fails the test instead of hanging it.
    static bool pump(BackendClient& c, const std::function<bool()>& done) {
        // At least ten seconds of waiting in all. The second look at done() saves a sleep once the
        // answer is in.
        for (int i = 0; i < 20000 && !done(); ++i) {
            c.service();
            if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return done();
    }

    platform::LoginResult login(BackendClient& c, const std::string& id) {
        platform::LoginResult out;
        // Both callbacks set this, so a refused login ends the wait at once and is reported as a
        // failure, not as a timeout.
        bool got = false;
        c.loginWithCustomId(
            id, true, [&](const platform::LoginResult& r) { out = r, got = true; },
            [&](const BackendError& e) { ADD_FAILURE() << e.message, got = true; });
        EXPECT_TRUE(pump(c, [&] { return got; }));
        return out;
    }

    std::unique_ptr<host::HttpListener> http;
    std::vector<std::unique_ptr<BackendClient>> clients;
};

TEST_P(BackendClientTest, ALoginCarriesItsTicketIntoTheCallsThatFollow) {
    auto& c = client();
    EXPECT_FALSE(c.isLoggedIn());
    auto r = login(c, "device-1");
    // The fixture's core starts without this id, so the first login has to create the player.
    EXPECT_TRUE(r.newlyCreated);
    EXPECT_FALSE(r.playerId.empty());
    EXPECT_TRUE(c.isLoggedIn());
    EXPECT_EQ(c.playerId(), r.playerId);

    int answers = 0;
    // The read below is sent without waiting for this write and must still see it, so calls from
    // one client have to take effect in order.
    c.updateUserData({{"Coins", "-200"}, {"Chats", ";'3';'11'"}}, true, [&] { ++answers; },
                     [&](const BackendError& e) { ADD_FAILURE() << e.message; });
    platform::UserData data;
    c.getUserData("", [&](const platform::UserData& d) { data = d, ++answers; },
                  [&](const BackendError& e) { ADD_FAILURE() << e.message; });
    // Only the success callbacks count, so two answers mean that both calls succeeded.
    ASSERT_TRUE(pump(c, [&] { return answers == 2; }));
    EXPECT_EQ(data["Coins"].value, "-200");
    EXPECT_EQ(data["Chats"].value, ";'3';'11'");
    EXPECT_EQ(data["Coins"].permission, "Public");
    // The fixture's own clock, which is why an exact match can be expected.
    EXPECT_EQ(data["Coins"].lastUpdated, now);
    EXPECT_FALSE(c.busy());

    c.logout();
    EXPECT_FALSE(c.isLoggedIn());
    BackendError err;
    bool failed = false;
    c.getUserData("", [&](const platform::UserData&) { ADD_FAILURE() << "answered without a ticket"; },
                  [&](const BackendError& e) { err = e, failed = true; });
    // The refusal also arrives as a callback during service(), not as a return value or an
    // exception.
    ASSERT_TRUE(pump(c, [&] { return failed; }));
    EXPECT_EQ(err.error, "NotAuthenticated");
    EXPECT_EQ(err.code, 1010);
    EXPECT_FALSE(err.message.empty());
}

TEST_P(BackendClientTest, AnswersWaitForServiceOnTheGamesLoop) {
    auto& c = client();
    bool answered = false;
    c.loginWithCustomId("device-2", true, [&](const platform::LoginResult&) { answered = true; },
                        [&](const BackendError&) { answered = true; });
    // The in-process core has answered already; the answer must still wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(answered);
    // A client counts as busy while an answer waits to be handed over, not only while a call is
    // out.
    EXPECT_TRUE(c.busy());
    ASSERT_TRUE(pump(c, [&] { return answered; }));
}

TEST_P(BackendClientTest, FriendsOtherPlayersDataAndTokensReachTheGame) {
    auto& ana = client();
    auto& bo = client();
    auto a = login(ana, "ana");
    auto b = login(bo, "bo");
    int n = 0;
    // Failures count as well, so a refused call does not leave the pump waiting for a number it
    // cannot reach.
    auto fail = [&](const BackendError& e) { ADD_FAILURE() << e.error << ": " << e.message, ++n; };
    bo.updateUserData({{"PlayerName", "Bo"}}, true, [&] { ++n; }, fail);
    // The display name is set to the player id, which is what the friends list is compared with
    // further down.
    bo.updateDisplayName(b.playerId, [&] { ++n; }, fail);
    // Order is kept only within one client. Bo's writes must be finished before ana, on another
    // client, reads them.
    ASSERT_TRUE(pump(bo, [&] { return n == 2; }));

    std::vector<platform::FriendInfo> friends;
    platform::UserData boData;
    std::string token;
    BackendError refused;
    ana.addFriend(b.playerId, [&] { ++n; }, fail);
    // Sent right behind addFriend, so the list must already hold the new friend.
    ana.getFriendsList(true, [&](const std::vector<platform::FriendInfo>& f) { friends = f, ++n; }, fail);
    ana.getUserData(b.playerId, [&](const platform::UserData& d) { boData = d, ++n; }, fail);
    ana.getRealtimeToken("realtime-app", [&](const std::string& t) { token = t, ++n; }, fail);
    ana.addFriend(a.playerId, [&] { ADD_FAILURE(); }, [&](const BackendError& e) { refused = e, ++n; });
    // Two answers from bo's calls and five from ana's make seven, the expected refusal included.
    ASSERT_TRUE(pump(ana, [&] { return n == 7; }));

    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0].playerId, b.playerId);
    EXPECT_EQ(friends[0].displayName, b.playerId);
    EXPECT_FALSE(friends[0].fromFacebook);
    EXPECT_EQ(boData["PlayerName"].value, "Bo");
    // Checking the token with the fixture's secret and clock shows that it is signed and valid
    // now; the claims then show that it names ana.
    auto claims = protocol::TokenSigner(kSecret).verify(token, now);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->user, a.playerId);
    EXPECT_EQ(refused.error, "CannotBefriendSelf");
}

TEST_P(BackendClientTest, EmailRegistrationAndLogin) {
    auto& c = client();
    int n = 0;
    platform::LoginResult reg, in;
    BackendError shortPw;
    auto fail = [&](const BackendError& e) { ADD_FAILURE() << e.message, ++n; };
    c.registerWithEmail("lee@example.org", "longenough", [&](const platform::LoginResult& r) { reg = r, ++n; }, fail);
    // "short" has five characters, and the text of the refusal must contain the number 6.
    c.registerWithEmail("kim@example.org", "short", [&](const platform::LoginResult&) { ADD_FAILURE(); },
                        [&](const BackendError& e) { shortPw = e, ++n; });
    // Queued behind its registration without a wait, so it depends on the two being handled in
    // order.
    c.loginWithEmail("lee@example.org", "longenough", [&](const platform::LoginResult& r) { in = r, ++n; }, fail);
    ASSERT_TRUE(pump(c, [&] { return n == 3; }));
    EXPECT_EQ(reg.playerId, in.playerId);
    EXPECT_EQ(shortPw.error, "InvalidPassword");
    EXPECT_NE(shortPw.message.find("6"), std::string::npos) << shortPw.message;
}

INSTANTIATE_TEST_SUITE_P(BothTransports, BackendClientTest, ::testing::Values(Transport::Local, Transport::Http),
                         [](const auto& info) { return info.param == Transport::Local ? "Local" : "Http"; });

TEST(HttpBackendClientTest, AnUnreachableServerIsAnErrorNotASilence) {
    uint16_t port = 0;
    {
        // Binding yields a real port number. The listener is gone at the end of this block, so the
        // client then calls a port where nobody listens.
        host::HttpListener gone{host::HttpListenerOptions{}};
        std::string why;
        ASSERT_TRUE(gone.bind(&why));
        port = gone.port();
    }
    platform::net::HttpBackendOptions options;
    options.port = port;
    options.connectTimeoutSeconds = 1;
    options.readTimeoutSeconds = 1;
    platform::net::HttpBackendClient c(options);
    BackendError err;
    bool failed = false;
    c.loginWithCustomId("x", true, [](const platform::LoginResult&) { ADD_FAILURE(); },
                        [&](const BackendError& e) { err = e, failed = true; });
    // Ten seconds at least, well above the one second each allowed for connecting and reading, so
    // the client's own timeout decides the result.
    for (int i = 0; i < 10000 && !failed; ++i) {
        c.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(err.error, "ServiceUnavailable");
    EXPECT_FALSE(err.message.empty());
}

TEST(HttpBackendClientTest, AServerErrorOfAnyShapeReachesTheGameAsAServerError) {
    // A proxy or a crashed handler answers 500 with whatever body it has; the player must be told
    // to try again, not that the game misunderstood the server.
    struct Case {
        const char* what;
        std::string body, type;
    };
    const std::vector<Case> cases = {
        {"plain text", "Internal Server Error", "text/plain"},
        {"an html page", "<html><body>500</body></html>", "text/html"},
        {"no body", "", "text/plain"},
        {"cut-off JSON", R"({"errorCode":10)", "application/json"},
    };
    size_t next = 0;
    // The handler runs while this thread is in the loop below, so the shared counter is locked.
    std::mutex mu;
    host::HttpListener server{host::HttpListenerOptions{}};
    std::string why;
    ASSERT_TRUE(server.bind(&why)) << why;
    server.route("POST", "/api/LoginWithCustomId", [&](const host::HttpRequest&, host::HttpResponse& res) {
        std::lock_guard lk(mu);
        // Requests take the cases in order, one each, which keeps the server in step with the loop
        // below. Further requests get the last case: a fifth has index 4, and min(4, 3) gives 3.
        const Case& c = cases[std::min(next++, cases.size() - 1)];
        res.status = 500;
        res.set(c.body, c.type);
    });
    server.serve();
    // The client goes before the server, so no idle kept-alive connection holds up the stop.
    platform::net::HttpBackendOptions options;
    options.port = server.port();
    options.connectTimeoutSeconds = 2;
    options.readTimeoutSeconds = 5;
    auto client = std::make_unique<platform::net::HttpBackendClient>(options);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so the wait cannot end on the error of the case before.
        std::optional<BackendError> err;
        client->loginWithCustomId("x", true, [](const platform::LoginResult&) { ADD_FAILURE() << "taken as a login"; },
                                  [&](const BackendError& e) { err = e; });
        for (int i = 0; i < 10000 && !err; ++i) {
            client->service();
            if (!err) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(err);
        // The status alone decides: all four bodies must give the same error and code, even the
        // one that starts like a proper error object.
        EXPECT_EQ(err->error, "InternalError");
        EXPECT_EQ(err->code, 1099);
        EXPECT_FALSE(err->message.empty());
        EXPECT_FALSE(client->isLoggedIn());
    }
    client.reset();
    server.stop();
}

class HttpBackendCloseTest : public BackendFixture {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(http.bind(&why)) << why;
        backend::mountBackendRoutes(http, *core);
        http.serve();
    }
    // The read timeout is far longer than the time to wait at close, so a close that waited for a
    // read would show clearly in the measured time.
    std::unique_ptr<platform::net::HttpBackendClient> client(uint16_t port, double closeWait = 5) {
        platform::net::HttpBackendOptions o;
        o.port = port;
        o.closeWaitSeconds = closeWait;
        o.readTimeoutSeconds = 30;
        o.log = log.sink();
        return std::make_unique<platform::net::HttpBackendClient>(o);
    }
    host::HttpListener http{host::HttpListenerOptions{}};
    // Collects what the clients write, also from work that goes on after a client has been
    // destroyed.
    SharedLog log;
};

TEST_F(HttpBackendCloseTest, CallsStillQueuedWhenTheClientGoesReachTheServer) {
    // The game quits right after a match: its last writes are queued, nobody is left to wait for them.
    struct Case {
        const char* what;
        double closeWait;
    };
    // The first client may wait up to five seconds at its close. The second does not wait at all,
    // so its calls depend on the worker that outlives it.
    for (const Case c : {Case{"waited for", 5}, Case{"left to the worker", 0}}) {
        SCOPED_TRACE(c.what);
        auto game = client(http.port(), c.closeWait);
        std::optional<platform::LoginResult> me;
        // The case's name is part of the id, so the second case gets a new player and cannot count
        // keys stored by the first.
        game->loginWithCustomId(std::string("closer-") + c.what, true, [&](const platform::LoginResult& r) { me = r; },
                                [](const BackendError& e) { ADD_FAILURE() << e.message; });
        for (int i = 0; i < 20000 && !me; ++i) {
            game->service();
            if (!me) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_TRUE(me);
        // Each call writes a key of its own, K0 to K49, so the number of stored keys is the number
        // of calls that arrived.
        constexpr int kQueued = 50;
        for (int i = 0; i < kQueued; ++i)
            game->updateUserData({{"K" + std::to_string(i), std::to_string(i)}}, true, nullptr, nullptr);
        // Destroys the client straight after queueing, without a single service() call. The writes
        // have no callbacks, since nobody would be there to receive them.
        game.reset();
        // Left to the worker, the calls land a little later (bounded, so a lost one fails the test).
        backend::StoredData data;
        // Reads the storage directly, because the client is gone. The bound is 4000 rounds of 5
        // ms, about 20 seconds.
        for (int i = 0; i < 4000 && data.size() < size_t(kQueued); ++i) {
            data = storage->getUserData(me->playerId);
            if (data.size() < size_t(kQueued)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(data.size(), size_t(kQueued));
        for (int i = 0; i < kQueued; ++i) EXPECT_EQ(data["K" + std::to_string(i)].value, std::to_string(i)) << i;
        // Timing decides whether any calls were still out at the close. If the log says so, the
        // line that reports them done must follow.
        if (log.has("backend client closed with")) {
            EXPECT_TRUE(log.waitFor("backend client: the calls left at its close are done")) << log.text();
        }
    }
}

TEST_F(HttpBackendCloseTest, AServerThatNeverAnswersDoesNotHoldUpTheClosingThread) {
    // Declared before the client, so it is still there while the client closes.
    SilentServer silent;
    auto game = client(silent.port(), 0.2);  // reads would wait 30 s
    game->loginWithCustomId("x", true, nullptr, nullptr);
    game->updateUserData({{"Coins", "1"}}, true, nullptr, nullptr);
    game->updateUserData({{"Coins", "2"}}, true, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the login is under way
    const auto start = std::chrono::steady_clock::now();
    game.reset();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Half of the 30 second read timeout: a close that waited for the read would fail, while a
    // slow machine still has ample room above the 0.2 seconds.
    EXPECT_LT(took, 15.0) << "the closing thread waited for the read timeout";
    // Three calls: the login under way and the two updates queued behind it.
    EXPECT_TRUE(log.has("backend client closed with 3 calls still going out")) << log.text();

    // The server goes for good: the call under way fails, the rest are given up, all in the log.
    silent.close();
    EXPECT_TRUE(log.waitFor("backend client: the calls left at its close are done")) << log.text();
    EXPECT_TRUE(log.has("backend call LoginWithCustomId left at close got no answer")) << log.text();
    // The two updates were never sent. Once the login has failed they are given up without a try
    // of their own.
    EXPECT_TRUE(log.has("backend client: 2 calls left at close not sent: the server does not answer")) << log.text();
}

// Answers the next call with a canned status and body.
class CannedBackend final : public platform::net::JsonBackendClient {
public:
    CannedBackend() : JsonBackendClient("T") {}
    int status = 200;
    std::string body;

protected:
    void transmit(uint64_t id, const std::string&, const std::string&, const std::string&) override {
        // Answers inside the call itself, under the same id so that the answer finds its
        // callbacks. It is already waiting when loginWithCustomId returns.
        deliver(id, status, body);
    }
};

TEST(BackendAnswerDecodingTest, OddAnswersBecomeErrorsTheGameCanShow) {
    struct Case {
        int status;
        std::string body;
        std::string error;
    };
    // A status of 200 is a login only if data holds PlayerId and SessionTicket as strings and
    // NewlyCreated as a boolean, so a PlayerId of 5 is refused. Status 0 stands for no answer at
    // all. From 500 up the result is InternalError whatever the body, and 413 needs no readable
    // body either. A 400 passes on the server's own error name if the body is a proper error
    // object, which "[1]" is not.
    const Case cases[] = {
        {200, "not json", "InvalidResponse"},
        {200, R"({"code":200})", "InvalidResponse"},
        {200, R"({"data":[]})", "InvalidResponse"},
        {200, R"({"data":{"PlayerId":"P"}})", "InvalidResponse"},
        {200, R"({"data":{"PlayerId":"P","SessionTicket":"t","NewlyCreated":"yes"}})", "InvalidResponse"},
        {200, R"({"data":{"PlayerId":5,"SessionTicket":"t","NewlyCreated":true}})", "InvalidResponse"},
        {0, "", "ServiceUnavailable"},
        {500, "Internal Server Error", "InternalError"},
        {500, "", "InternalError"},
        {500, R"({"message":"boom"})", "InternalError"},
        {502, "<html>Bad Gateway</html>", "InternalError"},
        {503, "Service Unavailable", "InternalError"},
        {500, R"({"errorCode":1099,"error":"InternalError","errorMessage":"Later."})", "InternalError"},
        {413, "Payload Too Large", "RequestTooLarge"},
        {400, R"({"errorCode":1021,"error":"InvalidEmailOrPassword","errorMessage":"Wrong."})",
         "InvalidEmailOrPassword"},
        {400, "[1]", "InvalidResponse"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // A new client for each case, so neither a login nor a waiting answer carries over.
        CannedBackend b;
        b.status = c.status;
        b.body = c.body;
        std::optional<BackendError> err;
        b.loginWithCustomId("x", true, [](const platform::LoginResult&) { ADD_FAILURE() << "taken as a login"; },
                            [&](const BackendError& e) { err = e; });
        // One call is enough, because the answer was delivered during the login call.
        b.service();
        ASSERT_TRUE(err);
        EXPECT_EQ(err->error, c.error);
        // The player is shown this text, so it must not be empty even when the server sent no
        // body.
        EXPECT_FALSE(err->message.empty());
        EXPECT_FALSE(b.isLoggedIn());
    }
}

}  // namespace
}  // namespace ludo::test
