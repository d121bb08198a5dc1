#pragma once
// The social-network stand-in without sockets: logins answering access tokens,
// graph answers in the network's usual JSON shape, app requests, link shares
// and profile pictures. The HTTP server and the in-process SDK both call
// handle(); the backend checks tokens through the SocialVerifier face.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/backend/backend_core.hpp"
#include "services/protocol/auth_token.hpp"
#include "services/social/identities.hpp"

namespace ludo::social {

struct SocialReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    int64_t retryAfter = 0;  // seconds, for a login refused as too many
};

struct SocialOptions {
    std::string baseUrl = "http://127.0.0.1";  // where pictures are served; set once bound
    int64_t tokenTtlSeconds = 60 * 24 * 3600;
    // Failed logins per identity and per address: the same growing waits as the backend's.
    size_t freeLoginFailures = 3;
    int64_t maxLoginDelaySeconds = 30;
    std::function<int64_t()> clock;
    std::function<void(const std::string&)> log;
};

class SocialCore final : public backend::SocialVerifier {
public:
    // secret: the server secret; access tokens are signed with a key drawn from it.
    SocialCore(SocialOptions options, std::vector<Identity> identities, const std::string& secret);

    void setBaseUrl(std::string url);
    std::string baseUrl() const;

    // method "GET" or "POST"; target a path with its query ("/me?fields=name").
    // baseUrl: where this caller reached us ("http://host:port"), so picture
    // addresses work for players on other machines; empty for the set one.
    // peer: the caller's address, for the bounds per address; empty in-process.
    SocialReply handle(std::string_view method, std::string_view target, std::string_view body,
                       std::string_view accessToken, std::string_view baseUrl = {}, std::string_view peer = {});

    std::optional<backend::SocialIdentity> verifyAccessToken(const std::string& token) override;
    std::vector<std::string> friendsWhoPlay(const std::string& userId) override;

private:
    struct Session {
        std::string userId;
        std::vector<std::string> permissions;
    };
    std::optional<Session> session(std::string_view token) const;
    int64_t now() const;
    std::string pictureUrl(std::string_view base, const std::string& id, int w, int h) const;
    bool checkPassword(const Identity& who, const std::string& password);

    SocialOptions options_;
    std::map<std::string, Identity> identities_;
    std::set<std::string> pictureIds_;  // identities and their friends
    // Each check holds ~19 MiB for tens of milliseconds: a few at a time.
    std::counting_semaphore<1024> passwordSlots_;
    protocol::TokenSigner signer_;
    backend::FailureThrottle loginsByUser_, loginsByAddress_;
    backend::RefusalLog loginRefusals_;
    mutable std::mutex mu_;
    std::string baseUrl_;
    uint64_t counter_ = 0;
};

}  // namespace ludo::social
