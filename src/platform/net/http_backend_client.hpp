#pragma once
// The backend over HTTP. Calls go out in order on one worker thread over a
// kept-alive connection, so the game's loop never waits for the network.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/backend_json_client.hpp"

namespace ludo::platform::net {

struct HttpBackendOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    std::string titleId;           // default: the game's own title id
    int connectTimeoutSeconds = 5;
    int readTimeoutSeconds = 15;   // password logins may wait for the hashing pool
};

class HttpBackendClient final : public JsonBackendClient {
public:
    explicit HttpBackendClient(HttpBackendOptions options);
    ~HttpBackendClient() override;

protected:
    void transmit(uint64_t id, const std::string& call, const std::string& body, const std::string& ticket) override;

private:
    void loop();
    struct Job {
        uint64_t id;
        std::string call, body, ticket;
    };
    HttpBackendOptions options_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ludo::platform::net
