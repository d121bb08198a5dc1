#include "platform/net/http_social_sdk.hpp"

#include <httplib.h>

namespace ludo::platform::net {

bool splitHttpUrl(const std::string& url, std::string* host, uint16_t* port, std::string* target) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return false;
    size_t start = scheme.size();
    size_t slash = url.find('/', start);
    std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    *target = slash == std::string::npos ? "/" : url.substr(slash);
    size_t colon = authority.rfind(':');
    *port = 80;
    if (colon != std::string::npos) {
        std::string p = authority.substr(colon + 1);
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
        int v = std::stoi(p);
        if (v < 1 || v > 65535) return false;
        *port = static_cast<uint16_t>(v);
        authority.resize(colon);
    }
    *host = authority;
    return !host->empty();
}

HttpSocialSdk::HttpSocialSdk(HttpSocialOptions options) : options_(std::move(options)) {
    thread_ = std::thread([this] { loop(); });
}

HttpSocialSdk::~HttpSocialSdk() {
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void HttpSocialSdk::transmit(uint64_t id, const std::string& method, const std::string& target,
                             const std::string& body, const std::string& token) {
    {
        std::lock_guard lk(mu_);
        jobs_.push_back({id, method, target, body, token});
    }
    cv_.notify_one();
}

void HttpSocialSdk::loop() {
    auto setup = [this](httplib::Client& c) {
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        c.set_connection_timeout(options_.timeoutSeconds, 0);
        c.set_read_timeout(options_.timeoutSeconds, 0);
    };
    httplib::Client home(options_.host, options_.port);
    setup(home);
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
        if (!job.token.empty()) headers.emplace("Authorization", "Bearer " + job.token);
        httplib::Result res{nullptr, httplib::Error::Unknown};
        if (job.target.rfind("http://", 0) == 0) {
            // Pictures come by whole address, maybe from elsewhere; they need no token.
            std::string host, target;
            uint16_t port = 0;
            if (!splitHttpUrl(job.target, &host, &port, &target)) {
                deliver(job.id, 0, {});
                continue;
            }
            httplib::Client other(host, port);
            setup(other);
            res = other.Get(target.c_str());
        } else if (job.method == "POST") {
            res = home.Post(job.target.c_str(), headers, job.body, "application/json");
        } else {
            res = home.Get(job.target.c_str(), headers);
        }
        if (res)
            deliver(job.id, res->status, res->body);
        else
            deliver(job.id, 0, {});
    }
}

}  // namespace ludo::platform::net
