#pragma once
// The social-network stand-in over HTTP, on a worker thread of its own.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/social_json_sdk.hpp"

namespace ludo::platform::net {

struct HttpSocialOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    int timeoutSeconds = 10;
};

class HttpSocialSdk final : public JsonSocialSdk {
public:
    explicit HttpSocialSdk(HttpSocialOptions options);
    ~HttpSocialSdk() override;

protected:
    void transmit(uint64_t id, const std::string& method, const std::string& target, const std::string& body,
                  const std::string& token) override;

private:
    void loop();
    struct Job {
        uint64_t id;
        std::string method, target, body, token;
    };
    HttpSocialOptions options_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// Splits "http://host:port/path?q" into its parts; false for anything else.
bool splitHttpUrl(const std::string& url, std::string* host, uint16_t* port, std::string* target);

}  // namespace ludo::platform::net
