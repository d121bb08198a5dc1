// The identities file of the social-network stand-in: any text either loads
// or is refused with a reason, never a crash.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "services/social/identities.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ludo::social::IdentityLimits limits;
    limits.maxIdentities = 64;
    limits.maxFriends = 64;
    try {
        auto people = ludo::social::parseIdentities(std::string_view(reinterpret_cast<const char*>(data), size), limits);
        for (auto& p : people)
            if (p.id.empty() || p.friends.size() > limits.maxFriends) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
