#pragma once
// The backend over HTTP. Calls go out in order on one worker thread over a
// kept-alive connection, so the game's loop never waits for the network; the
// calls still queued when the client goes are sent all the same.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/backend_json_client.hpp"
#include "platform/net/http_worker.hpp"

namespace ludo::platform::net {

struct HttpBackendOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    std::string titleId;           // default: the game's own title id
    int connectTimeoutSeconds = 5;
    int readTimeoutSeconds = 15;   // password logins may wait for the hashing pool
    double closeWaitSeconds = 1;   // the destructor waits this long at most for the last calls
    std::function<void(const std::string&)> log;  // from any thread; empty: stderr
};

class HttpBackendClient final : public JsonBackendClient {
public:
    explicit HttpBackendClient(HttpBackendOptions options);
    ~HttpBackendClient() override;

protected:
    void transmit(uint64_t id, const std::string& call, const std::string& body, const std::string& ticket) override;

private:
    HttpWorker worker_;
};

}  // namespace ludo::platform::net
