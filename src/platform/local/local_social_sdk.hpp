#pragma once
// The social-network stand-in in the same process: requests go straight to the
// real core; answers wait for the device's next service().
#include "platform/net/social_json_sdk.hpp"
#include "services/social/social_core.hpp"

namespace ludo::platform::local {

class LocalSocialSdk final : public net::JsonSocialSdk {
public:
    explicit LocalSocialSdk(social::SocialCore& core) : core_(core) {}

protected:
    void transmit(uint64_t id, const std::string& method, const std::string& target, const std::string& body,
                  const std::string& token) override;

private:
    social::SocialCore& core_;
};

}  // namespace ludo::platform::local
