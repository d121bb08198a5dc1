#include "platform/net/http_worker.hpp"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace ludo::platform::net {

namespace {
std::string calls(size_t n) { return std::to_string(n) + (n == 1 ? " call" : " calls"); }
}  // namespace

// Shared with the thread, which may outlive the worker that started it.
struct HttpWorker::State {
    HttpWorkerOptions options;
    struct Job {
        uint64_t id;
        std::string what;
        Call call;
    };
    std::mutex mu;
    std::condition_variable wake;  // a call queued, or the owner closing
    std::condition_variable idle;  // the thread is done with everything
    std::deque<Job> jobs;
    Deliver deliver;         // cleared when the owner closes
    bool closing = false;
    bool sending = false;    // a call is under way
    bool abandoned = false;  // the owner stopped waiting
    bool done = false;

    void log(const std::string& line) const {
        if (options.log)
            options.log(line);
        else
            std::fprintf(stderr, "ludo: %s\n", line.c_str());
    }
};

HttpWorker::HttpWorker(HttpWorkerOptions options, Deliver deliver) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    state_->deliver = std::move(deliver);
    thread_ = std::thread(&HttpWorker::loop, state_);
}

HttpWorker::~HttpWorker() {
    auto& s = *state_;
    bool finished = false;
    size_t queued = 0, left = 0;
    {
        std::unique_lock lk(s.mu);
        s.closing = true;
        s.deliver = nullptr;
        queued = s.jobs.size() + (s.sending ? 1 : 0);
        s.wake.notify_all();
        auto wait = std::chrono::duration<double>(s.options.closeWaitSeconds < 0 ? 0 : s.options.closeWaitSeconds);
        finished = s.idle.wait_for(lk, wait, [&] { return s.done; });
        if (!finished) {
            s.abandoned = true;
            left = s.jobs.size() + (s.sending ? 1 : 0);
        }
    }
    if (finished) {
        thread_.join();
        if (queued)
            s.log(s.options.name + " client closed after sending the " + calls(queued) + " still queued");
        return;
    }
    // The owner's thread (the game's loop, or the shutdown) must not wait on a slow server.
    thread_.detach();
    s.log(s.options.name + " client closed with " + calls(left) + " still going out; they finish without it");
}

void HttpWorker::post(uint64_t id, std::string what, Call call) {
    {
        std::lock_guard lk(state_->mu);
        state_->jobs.push_back({id, std::move(what), std::move(call)});
    }
    state_->wake.notify_one();
}

void HttpWorker::setUp(httplib::Client& client, const HttpWorkerOptions& options) {
    client.set_keep_alive(true);
    // Without it each small request waits on Nagle's delay.
    client.set_tcp_nodelay(true);
    client.set_connection_timeout(options.connectTimeoutSeconds, 0);
    client.set_read_timeout(options.readTimeoutSeconds, 0);
    client.set_write_timeout(options.readTimeoutSeconds, 0);
}

void HttpWorker::loop(std::shared_ptr<State> state) {
    State& s = *state;
    httplib::Client home(s.options.host, s.options.port);
    setUp(home, s.options);
    for (;;) {
        State::Job job;
        {
            std::unique_lock lk(s.mu);
            s.wake.wait(lk, [&] { return s.closing || !s.jobs.empty(); });
            if (s.jobs.empty()) {
                s.done = true;
                const bool abandoned = s.abandoned;
                s.idle.notify_all();
                lk.unlock();
                if (abandoned) s.log(s.options.name + " client: the calls left at its close are done");
                return;
            }
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
            s.sending = true;
        }
        HttpAnswer a = job.call(home);
        size_t dropped = 0;
        {
            std::lock_guard lk(s.mu);
            s.sending = false;
            if (s.deliver) {
                s.deliver(job.id, a.status, std::move(a.body));
                continue;
            }
            // The owner is gone: nobody hears the answer, so a failure is only logged. A server
            // that did not answer this call would keep the rest waiting as long: give them up.
            if (a.status == 0) {
                dropped = s.jobs.size();
                s.jobs.clear();
            }
        }
        if (a.status == 0)
            s.log(s.options.name + " call " + job.what + " left at close got no answer");
        else if (a.status != 200)
            s.log(s.options.name + " call " + job.what + " left at close was refused with status " +
                  std::to_string(a.status));
        if (dropped)
            s.log(s.options.name + " client: " + calls(dropped) +
                  " left at close not sent: the server does not answer");
    }
}

}  // namespace ludo::platform::net
