/*
 * Answers a request at once from the social core in the same process and queues the reply through
 * deliver.
 */
#include "platform/local/local_social_sdk.hpp"

namespace ludo::platform::local {

void LocalSocialSdk::transmit(uint64_t id, const std::string& method, const std::string& target,
                              const std::string& body, const std::string& token) {
    std::string path = target;
    if (path.rfind("http://", 0) == 0) {
        // A picture address: only its path matters in-process.
        size_t slash = path.find('/', 7);
        // The prefix has seven characters, so the search starts after its slashes; an address
        // without a path becomes "/".
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    social::SocialReply r = core_.handle(method, path, body, token);
    deliver(id, r.status, std::move(r.body));
}

}  // namespace ludo::platform::local
