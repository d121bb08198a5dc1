// The game's social SDKs, in-process and over HTTP, against the stand-in, and
// the readers of graph answers the game's scripts use.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/local/local_social_sdk.hpp"
#include "platform/net/graph_answer.hpp"
#include "platform/net/http_social_sdk.hpp"
#include "services/host/http_listener.hpp"
#include "services/http_close_fixture.hpp"
#include "services/social/http_routes.hpp"
#include "services/social_fixture.hpp"

namespace ludo::test {
namespace {

using platform::net::JsonSocialSdk;
using platform::net::SocialCredentials;

enum class Transport { Local, Http };

// Runs each test below against both SDKs through their common JsonSocialSdk interface. Answers
// arrive in callbacks during service(), so tests store them in an optional and hand it to wait().
class SocialSdkTest : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        if (GetParam() == Transport::Local) {
            sdk = std::make_unique<platform::local::LocalSocialSdk>(*core);
            return;
        }
        // The order matters: bind() settles the port the SDK is given below, and the routes are
        // mounted before serve() starts taking requests.
        http = std::make_unique<host::HttpListener>(host::HttpListenerOptions{});
        std::string why;
        ASSERT_TRUE(http->bind(&why)) << why;
        social::mountSocialRoutes(*http, *core);
        http->serve();
        platform::net::HttpSocialOptions options;
        options.port = http->port();
        sdk = std::make_unique<platform::net::HttpSocialSdk>(options);
    }
    void TearDown() override {
        // The SDK goes first, while the listener still runs, so calls it has left at its close
        // still find a server.
        sdk.reset();
        if (http) http->stop();
    }

    template <class R>
    R wait(std::optional<R>& slot) {
        // Services until the callback has filled the slot, for at most 20000 rounds of 0.5 ms, so
        // ten seconds or a little more. A slot that is already full returns at once, so one used
        // before has to be reset.
        for (int i = 0; i < 20000 && !slot; ++i) {
            sdk->service();
            if (!slot) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_TRUE(slot) << "no answer";
        // After a timeout the caller gets a default value and the failure is already recorded, so
        // the test carries on without reading an empty optional.
        return slot.value_or(R{});
    }
    platform::SocialResult login(std::optional<SocialCredentials> who,
                                 std::vector<std::string> perms = {"public_profile", "email", "user_friends"}) {
        // Set before the login starts, since this stands for what the player enters in the dialog;
        // nullopt is the player closing it.
        sdk->setLoginAnswer(std::move(who));
        std::optional<platform::SocialResult> r;
        sdk->logInWithReadPermissions(perms, [&](const platform::SocialResult& x) { r = x; });
        return wait(r);
    }
    platform::SocialResult api(const std::string& path) {
        std::optional<platform::SocialResult> r;
        sdk->api(path, [&](const platform::SocialResult& x) { r = x; });
        return wait(r);
    }

    // Declared first so that it is destroyed last: the local SDK and the mounted routes both refer
    // to this core.
    std::unique_ptr<social::SocialCore> core = smallSocialCore();
    std::unique_ptr<host::HttpListener> http;
    std::unique_ptr<JsonSocialSdk> sdk;
};

TEST_P(SocialSdkTest, ACancelledOrRefusedLoginLeavesNoToken) {
    auto cancelled = login(std::nullopt);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(sdk->isLoggedIn());
    auto refused = login(SocialCredentials{"1001", "wrong"});
    // A wrong password is reported as an error and not as a cancellation, so the game can tell the
    // two apart. Neither leaves a token behind.
    EXPECT_FALSE(refused.cancelled);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_FALSE(sdk->isLoggedIn());
    EXPECT_EQ(sdk->currentAccessToken(), nullptr);
    auto e = api("me?fields=name");
    // Without a login the call still reaches its callback, carrying the server's message as the
    // error.
    EXPECT_EQ(e.error, "Invalid OAuth access token.");
}

TEST_P(SocialSdkTest, TheGamesRequestsGetTheAnswersItReads) {
    bool initDone = false;
    sdk->init([&] { initDone = true; });
    // init() must not call back before it returns. The flag turns true during the login below,
    // whose wait() services the SDK.
    EXPECT_FALSE(initDone) << "init answers on the loop too";
    auto in = login(SocialCredentials{"1001", "ana-pw"});
    EXPECT_TRUE(initDone);
    ASSERT_TRUE(in.error.empty()) << in.error;
    ASSERT_TRUE(sdk->isLoggedIn());
    const auto* token = sdk->currentAccessToken();
    EXPECT_EQ(token->userId, "1001");
    EXPECT_EQ(token->permissions, (std::vector<std::string>{"public_profile", "email", "user_friends"}));

    // The path is written without a leading slash here and with one below; both forms have to
    // work.
    auto name = platform::parseGraphProfile(api("me?fields=name").rawResult);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->name, "Ana Petrova");

    auto pic = platform::parseGraphProfile(api("/me?fields=picture.width(200).height(200)").rawResult);
    ASSERT_TRUE(pic);
    ASSERT_FALSE(pic->pictureUrl.empty());
    std::optional<std::string> bytes;
    // Follows the address the server gave in its answer, so this also checks that the address can
    // be fetched over the transport in use.
    sdk->downloadPicture(pic->pictureUrl, [&](const std::string& b) { bytes = b; });
    std::string png = wait(bytes);
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");

    auto list = platform::parseGraphList(
        api("/me/invitable_friends?limit=5000&fields=id,name,picture.width(100).height(100)").rawResult);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // Friends keep the order of the identities file, so Dee comes after Cyrano.
    EXPECT_EQ((*list)[1].name, "Dee");
    EXPECT_FALSE((*list)[1].pictureUrl.empty());

    std::optional<platform::SocialResult> req;
    sdk->appRequest("Come play", {"2001"}, [&](const platform::SocialResult& r) { req = r; });
    auto sent = wait(req);
    EXPECT_FALSE(sent.cancelled);
    EXPECT_TRUE(sent.error.empty()) << sent.error;
    EXPECT_NE(sent.rawResult.find("request"), std::string::npos);

    std::optional<platform::ShareResult> share;
    sdk->shareLink("https://store.example/ludo", "Ludo", [&](const platform::ShareResult& r) { share = r; });
    auto shared = wait(share);
    EXPECT_FALSE(shared.cancelled);
    EXPECT_TRUE(shared.error.empty());
    // The login asked for no publish_actions, so the server answers the share with an empty
    // object. That has to read as success without an id.
    EXPECT_TRUE(shared.postId.empty()) << "read permissions alone give no post id";
}

TEST_P(SocialSdkTest, DialogsThePlayerDismissesAnswerCancelled) {
    login(SocialCredentials{"1001", "ana-pw"});
    // Affects the request and share dialogs that follow, until it is switched off again below.
    sdk->setDialogsCancelled(true);
    std::optional<platform::SocialResult> req;
    sdk->appRequest("Come play", {"2001"}, [&](const platform::SocialResult& r) { req = r; });
    EXPECT_TRUE(wait(req).cancelled);
    std::optional<platform::ShareResult> share;
    sdk->shareLink("https://store.example/ludo", "Ludo", [&](const platform::ShareResult& r) { share = r; });
    EXPECT_TRUE(wait(share).cancelled);

    sdk->setDialogsCancelled(false);
    // Without this wait() would return the cancelled answer from before at once, and the refusal
    // would not be tested.
    req.reset();
    sdk->appRequest("Come play", {"9999"}, [&](const platform::SocialResult& r) { req = r; });
    auto notFriend = wait(req);
    // 9999 is not a friend, so the server refuses the request. That shows as an error, since the
    // player dismissed nothing.
    EXPECT_FALSE(notFriend.cancelled);
    EXPECT_FALSE(notFriend.error.empty());
}

TEST_P(SocialSdkTest, APublishingLoginSeesThePostId) {
    login(SocialCredentials{"1001", "ana-pw"}, {"public_profile", "publish_actions"});
    std::optional<platform::ShareResult> share;
    sdk->shareLink("https://store.example/ludo", "Ludo", [&](const platform::ShareResult& r) { share = r; });
    EXPECT_FALSE(wait(share).postId.empty());
}

TEST_P(SocialSdkTest, AMissingPictureDownloadsAsNothing) {
    std::optional<std::string> bytes;
    // With a listener the address needs its actual port; the in-process SDK takes the base address
    // the core was built with.
    std::string base = http ? "http://127.0.0.1:" + std::to_string(http->port()) : "http://social.test";
    sdk->downloadPicture(base + "/picture/nobody", [&](const std::string& b) { bytes = b; });
    // The callback still runs, with an empty string. wait() tests whether the slot is filled and
    // not what it holds, so this differs from no answer.
    EXPECT_TRUE(wait(bytes).empty());
}

// The generator puts Local or Http at the end of the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(BothTransports, SocialSdkTest, ::testing::Values(Transport::Local, Transport::Http),
                         [](const auto& info) { return info.param == Transport::Local ? "Local" : "Http"; });

// The 30 second timeout is far longer than the close waits the tests use, so a close that waited
// for it would show.
platform::net::HttpSocialOptions closingOptions(uint16_t port, double closeWait, const SharedLog& log) {
    platform::net::HttpSocialOptions o;
    o.port = port;
    o.timeoutSeconds = 30;
    o.closeWaitSeconds = closeWait;
    o.log = log.sink();
    return o;
}

TEST(HttpSocialCloseTest, RequestsStillQueuedWhenTheSdkGoesReachTheServer) {
    // Atomic because the route handler counts on the listener's side while the test thread reads.
    std::atomic<int> received{0};
    host::HttpListener server{host::HttpListenerOptions{}};
    std::string why;
    ASSERT_TRUE(server.bind(&why)) << why;
    server.route("POST", "/me/apprequests", [&](const host::HttpRequest&, host::HttpResponse& res) {
        ++received;
        res.set(R"({"request":"1","to":[]})", "application/json");
    });
    server.serve();
    // The calls must arrive in both cases: when closing may wait up to five seconds for them, and
    // when it does not wait and they go out after the SDK object is gone.
    for (double closeWait : {5.0, 0.0}) {
        SCOPED_TRACE(closeWait > 0 ? "waited for" : "left to the worker");
        SharedLog log;
        received = 0;
        auto sdk = std::make_unique<platform::net::HttpSocialSdk>(closingOptions(server.port(), closeWait, log));
        constexpr int kQueued = 20;
        // Queues 20 calls without a callback and without servicing the SDK, so their sending
        // cannot depend on service().
        for (int i = 0; i < kQueued; ++i) sdk->appRequest("Come play", {"1002"}, nullptr);
        sdk.reset();
        // Polls for at most 4000 times 5 ms, 20 seconds, and stops as soon as all 20 have arrived.
        for (int i = 0; i < 4000 && received < kQueued; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(received.load(), kQueued);
        // Whether calls were left at close depends on timing, so the line may be absent. If it is
        // there, the matching line that ends the work has to follow.
        if (log.has("social client closed with")) {
            EXPECT_TRUE(log.waitFor("social client: the calls left at its close are done")) << log.text();
        }
    }
    server.stop();
}

TEST(HttpSocialCloseTest, AServerThatNeverAnswersDoesNotHoldUpTheClosingThread) {
    SilentServer silent;
    SharedLog log;
    // Closing may wait 0.2 seconds, while the calls themselves would time out after 30.
    auto sdk = std::make_unique<platform::net::HttpSocialSdk>(closingOptions(silent.port(), 0.2, log));
    sdk->api("me?fields=name,picture", nullptr);
    sdk->api("me/friends", nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the first is under way
    const auto start = std::chrono::steady_clock::now();
    sdk.reset();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bound lies between those two: well above 0.2 seconds to allow for a slow machine, and
    // half of the 30 second timeout.
    EXPECT_LT(took, 15.0) << "the closing thread waited for the read timeout";
    // Two calls: the one under way and the one still queued behind it.
    EXPECT_TRUE(log.has("social client closed with 2 calls still going out")) << log.text();
    // Ends the connection the first call is waiting on, so the worker can finish before its
    // timeout. The first call is then logged as unanswered and the second as not sent.
    silent.close();
    EXPECT_TRUE(log.waitFor("social client: the calls left at its close are done")) << log.text();
    // The log names the call by its path: a query may hold what the player typed.
    EXPECT_TRUE(log.has("social call GET /me left at close got no answer")) << log.text();
    EXPECT_TRUE(log.has("social client: 1 call left at close not sent")) << log.text();
}

TEST(GraphAnswerTest, ProfilesReadWhatIsThereAndNothingElse) {
    struct Case {
        std::string raw;
        // Whether the text is a JSON object at all. If not, no profile comes back; an object with
        // missing or wrongly typed fields still gives one, with those fields empty.
        bool object;
        std::string id, name, url;
    };
    const Case cases[] = {
        {"", false, "", "", ""},
        {"null", false, "", "", ""},
        {"[]", false, "", "", ""},
        {"\"text\"", false, "", "", ""},
        {"{\"name\":", false, "", "", ""},
        {"{}", true, "", "", ""},
        {R"({"name":"Ana","id":"7"})", true, "7", "Ana", ""},
        {R"({"id":12345678901})", true, "12345678901", "", ""},
        {R"({"name":5,"picture":"x"})", true, "", "5", ""},  // numbers read as their text
        {R"({"picture":{"data":"x"}})", true, "", "", ""},
        {R"({"picture":{"data":{"url":"http://p/1"}}})", true, "", "", "http://p/1"},
        {R"({"picture":{"data":{"url":["http://p/1"]}}})", true, "", "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.raw);
        auto p = platform::parseGraphProfile(c.raw);
        // Fatal, because a profile missing where one is expected would be dereferenced below. The
        // id 12345678901 in the table does not fit in 32 bits and has to come through in full.
        ASSERT_EQ(p.has_value(), c.object);
        if (!p) continue;
        EXPECT_EQ(p->id, c.id);
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->pictureUrl, c.url);
    }
}

TEST(GraphAnswerTest, ListsAndErrors) {
    // A "data" that is absent or not a list gives no result, while an empty list is a valid answer
    // of size 0.
    EXPECT_FALSE(platform::parseGraphList(R"({"data":{}})"));
    EXPECT_FALSE(platform::parseGraphList(R"({"summary":{}})"));
    EXPECT_EQ(platform::parseGraphList(R"({"data":[]})")->size(), 0u);
    auto l = platform::parseGraphList(R"({"data":[{"name":"A"},3,null,{"name":"B"}]})");
    ASSERT_TRUE(l);
    // The number and the null are skipped, so four entries become two and B moves to index 1.
    ASSERT_EQ(l->size(), 2u);
    EXPECT_EQ((*l)[1].name, "B");

    const std::pair<std::string, std::string> errors[] = {
        {R"({"error":{"message":"Bad token","code":190}})", "Bad token"},
        {R"({"error":"denied"})", "denied"},
        {R"({"error":{}})", "Unknown error"},
        {R"({"data":[]})", ""},
        {"not json", ""},
    };
    // An empty result means no error was found, also for text that is not JSON, so it does not
    // show that an answer is well formed. An error object without a message still gives a text.
    for (auto& [raw, want] : errors) EXPECT_EQ(platform::graphErrorMessage(raw), want) << raw;
}

}  // namespace
}  // namespace ludo::test
