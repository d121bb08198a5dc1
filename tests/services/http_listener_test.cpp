// The HTTP listener's two ways of running a call: on a worker (whatever may
// block) or, when its route says the call is quick, on the I/O thread that
// read it. With every worker held and the queue full, each row's call must
// get the answer its way gives.
#include <gtest/gtest.h>
#include <httplib.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "services/host/http_listener.hpp"

namespace ludo::test {
namespace {

TEST(HttpListenerTest, QuickCallsAreAnsweredWhileEveryWorkerIsHeld) {
    host::HttpListenerOptions o;
    o.workers = 1;
    o.maxQueuedCalls = 1;
    host::HttpListener server(o);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto answer = [](const char* text) {
        return [text](const host::HttpRequest&, host::HttpResponse& res) { res.set(text, "text/plain"); };
    };
    std::atomic<int> holding{0};
    server.route("POST", "/hold", [released, &holding](const host::HttpRequest&, host::HttpResponse& res) {
        ++holding;
        released.wait();
        res.set("held", "text/plain");
    });
    server.route("POST", "/read", answer("read"), [](const host::HttpRequest&) { return true; });
    server.route("POST", "/write", answer("write"), [](const host::HttpRequest&) { return false; });
    server.route("POST", "/odd", answer("odd"),
                 [](const host::HttpRequest&) -> bool { throw std::runtime_error("cannot tell"); });
    std::string why;
    ASSERT_TRUE(server.bind(&why)) << why;
    server.serve();

    // One call holds the only worker, then one more fills the queue.
    std::vector<std::thread> holders;
    auto hold = [&] {
        holders.emplace_back([&] {
            httplib::Client c("127.0.0.1", server.port());
            c.set_read_timeout(10, 0);
            auto r = c.Post("/hold", "", "text/plain");
            EXPECT_TRUE(r && r->status == 200);
        });
    };
    hold();
    for (int i = 0; i < 500 && holding == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(holding, 1);
    hold();
    // The second needs only to cross loopback into the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    httplib::Client probe("127.0.0.1", server.port());
    probe.set_read_timeout(5, 0);

    struct Case {
        const char* path;
        int status;
        const char* why;
    } cases[] = {
        {"/read", 200, "a quick call needs no worker"},
        {"/write", 503, "a call that may block waits for a worker, and the queue is full"},
        {"/odd", 503, "a quick test that throws sends the call the safe way"},
        {"/nowhere", 404, "no route needs no worker"},
    };
    for (const auto& c : cases) {
        auto r = probe.Post(c.path, "", "text/plain");
        ASSERT_TRUE(r) << c.path << ": no answer";
        EXPECT_EQ(r->status, c.status) << c.path << ": " << c.why;
    }
    release.set_value();
    for (auto& t : holders) t.join();
    auto after = probe.Post("/write", "", "text/plain");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200) << "once the workers are free the calls that may block run again";
    server.stop();
}

// A call started on its I/O thread's loop answers later from that loop; one
// that declines goes the ordinary way; a second answer, or an answer to a call
// that is over, never reaches the connection's next call.
TEST(HttpListenerTest, CallsOnTheLoopAnswerOnceAndOnlyTheirOwnCall) {
    host::HttpListenerOptions o;
    o.ioThreads = 2;
    host::HttpListener server(o);
    auto text = [](const char* t) {
        host::HttpResponse r;
        r.set(t, "text/plain");
        return r;
    };
    auto ordinary = [](const host::HttpRequest&, host::HttpResponse& res) { res.set("ordinary", "text/plain"); };
    host::HttpReply kept;  // an answer held back past its call
    server.route("POST", "/later", ordinary, {}, [&](const host::HttpRequest&, boost::asio::io_context& loop,
                                                     const host::HttpReply& reply) {
        boost::asio::post(loop, [reply, text] { reply(text("later")); });
        return true;
    });
    server.route("POST", "/now", ordinary, {}, [&](const host::HttpRequest&, boost::asio::io_context&,
                                                   const host::HttpReply& reply) {
        reply(text("now"));
        reply(text("twice"));
        return true;
    });
    server.route("POST", "/declines", ordinary, {}, [](const host::HttpRequest&, boost::asio::io_context&,
                                                        const host::HttpReply&) { return false; });
    server.route("POST", "/throws", ordinary, {}, [](const host::HttpRequest&, boost::asio::io_context&,
                                                      const host::HttpReply&) -> bool {
        throw std::runtime_error("cannot start");
    });
    server.route("POST", "/keeps", ordinary, {}, [&](const host::HttpRequest&, boost::asio::io_context& loop,
                                                     const host::HttpReply& reply) {
        kept = reply;
        boost::asio::post(loop, [reply, text] { reply(text("kept")); });
        return true;
    });
    std::mutex waitingMu;
    host::HttpReply waiting;
    std::atomic<bool> waitingStarted{false};
    server.route("POST", "/waits", ordinary, {}, [&](const host::HttpRequest&, boost::asio::io_context&,
                                                     const host::HttpReply& reply) {
        std::lock_guard lk(waitingMu);
        waiting = reply;
        waitingStarted = true;
        return true;
    });
    std::string why;
    ASSERT_TRUE(server.bind(&why)) << why;
    server.serve();

    httplib::Client c("127.0.0.1", server.port());
    c.set_keep_alive(true);
    c.set_read_timeout(5, 0);
    struct Case {
        const char* path;
        const char* body;
        const char* why;
    } cases[] = {
        {"/later", "later", "answered from the loop after the call returned"},
        {"/now", "now", "answered at once; the second answer goes nowhere"},
        {"/declines", "ordinary", "a call that declines the loop runs its handler"},
        {"/throws", "ordinary", "a call that throws before answering goes the ordinary way"},
        {"/keeps", "kept", "answered once"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path);
        auto r = c.Post(k.path, "", "text/plain");
        ASSERT_TRUE(r) << k.why;
        EXPECT_EQ(r->status, 200) << k.why;
        EXPECT_EQ(r->body, k.body) << k.why;
    }

    // The next call on the same connection waits on the loop; the answer held
    // back from the call before reaches the loop first, and must be dropped.
    std::thread caller([&] {
        auto r = c.Post("/waits", "", "text/plain");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "waited") << "the answer of an earlier call reached this one";
    });
    for (int i = 0; i < 500 && !waitingStarted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(waitingStarted);
    {
        std::lock_guard lk(waitingMu);
        kept(text("stale"));
        waiting(text("waited"));
    }
    caller.join();
    // A reply holds its connection; stop() would wait for it.
    kept = nullptr;
    waiting = nullptr;
    server.stop();
}

}  // namespace
}  // namespace ludo::test
