#include "platform/net/http_backend_client.hpp"

#include <httplib.h>

#include "services/protocol/defaults.hpp"

namespace ludo::platform::net {

HttpBackendClient::HttpBackendClient(HttpBackendOptions options)
    : JsonBackendClient(options.titleId.empty() ? protocol::kDefaultBackendTitleId : options.titleId),
      options_(std::move(options)) {
    thread_ = std::thread([this] { loop(); });
}

HttpBackendClient::~HttpBackendClient() {
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void HttpBackendClient::transmit(uint64_t id, const std::string& call, const std::string& body,
                                 const std::string& ticket) {
    {
        std::lock_guard lk(mu_);
        jobs_.push_back({id, call, body, ticket});
    }
    cv_.notify_one();
}

void HttpBackendClient::loop() {
    httplib::Client http(options_.host, options_.port);
    http.set_keep_alive(true);
    // Without it each small request waits on Nagle's delay.
    http.set_tcp_nodelay(true);
    http.set_connection_timeout(options_.connectTimeoutSeconds, 0);
    http.set_read_timeout(options_.readTimeoutSeconds, 0);
    http.set_write_timeout(options_.readTimeoutSeconds, 0);
    for (;;) {
        Job job;
        {
            std::unique_lock lk(mu_);
            cv_.wait(lk, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        httplib::Headers headers;
        if (!job.ticket.empty()) headers.emplace("X-SessionTicket", job.ticket);
        auto res = http.Post(("/api/" + job.call).c_str(), headers, job.body, "application/json");
        if (res)
            deliver(job.id, res->status, res->body);
        else
            deliver(job.id, 0, {});
    }
}

}  // namespace ludo::platform::net
