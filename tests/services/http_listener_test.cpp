// The HTTP listener's two ways of running a call: on a worker (whatever may
// block) or, when its route says the call is quick, on the I/O thread that
// read it. With every worker held and the queue full, each row's call must
// get the answer its way gives.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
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

}  // namespace
}  // namespace ludo::test
