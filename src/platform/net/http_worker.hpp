#pragma once
// The worker thread of an HTTP client: calls go out one after another, in the
// order they were asked, over one kept-alive connection. When the client goes,
// what it asked for still goes out (a player's last coins must reach the
// server), but its owner waits only a moment for that: the rest goes on
// without it, and the log says so.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Client;
}

namespace ludo::platform::net {

struct HttpAnswer {
    int status = 0;  // 0: no answer (unreachable, timed out)
    std::string body;
};

struct HttpWorkerOptions {
    std::string name;               // "backend", "social": starts its log lines
    std::string host;
    uint16_t port = 0;
    int connectTimeoutSeconds = 5;
    int readTimeoutSeconds = 15;
    double closeWaitSeconds = 1;    // how long the owner's thread waits for the last calls
    std::function<void(const std::string&)> log;  // any thread; empty: stderr
};

class HttpWorker {
public:
    // Runs on the worker thread with its kept-alive connection.
    using Call = std::function<HttpAnswer(httplib::Client& home)>;
    // Answers while the owner lives; from the worker thread, never after the destructor began.
    using Deliver = std::function<void(uint64_t id, int status, std::string body)>;

    HttpWorker(HttpWorkerOptions options, Deliver deliver);
    // Sends what is queued, waiting at most closeWaitSeconds; whatever is left then is sent
    // (or, once the server stops answering, given up) on the worker thread, logged either way.
    ~HttpWorker();
    HttpWorker(const HttpWorker&) = delete;
    HttpWorker& operator=(const HttpWorker&) = delete;

    // `what` names the call in log lines; never a token or a body.
    void post(uint64_t id, std::string what, Call call);
    // Sets the timeouts and the socket options of a connection the way the worker's own are.
    static void setUp(httplib::Client& client, const HttpWorkerOptions& options);

private:
    struct State;
    static void loop(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace ludo::platform::net
