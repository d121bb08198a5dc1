#pragma once
// The social-network stand-in over HTTP, on a worker thread of its own; the
// calls still queued when the SDK goes are sent all the same.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/http_worker.hpp"
#include "platform/net/social_json_sdk.hpp"

namespace ludo::platform::net {

struct HttpSocialOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    int timeoutSeconds = 10;
    double closeWaitSeconds = 1;  // the destructor waits this long at most for the last calls
    std::function<void(const std::string&)> log;  // from any thread; empty: stderr
    CredentialStore* session = nullptr;  // where the login outlives the process (keepSessionIn)
};

class HttpSocialSdk final : public JsonSocialSdk {
public:
    explicit HttpSocialSdk(HttpSocialOptions options);
    ~HttpSocialSdk() override;

protected:
    void transmit(uint64_t id, const std::string& method, const std::string& target, const std::string& body,
                  const std::string& token) override;

private:
    HttpWorkerOptions options_;
    HttpWorker worker_;
};

// Splits "http://host:port/path?q" into its parts; false for anything else.
bool splitHttpUrl(const std::string& url, std::string* host, uint16_t* port, std::string* target);

}  // namespace ludo::platform::net
