#pragma once
// Tokens that the backend hands out and the realtime and chat services check.
// A token names one user and one application and expires; it is signed with the
// server secret, so any process holding the same secret can verify it.
#include <cstdint>
#include <optional>
#include <string>

namespace ludo::protocol {

struct TokenClaims {
    std::string user;    // backend account identifier
    std::string appId;   // application the token is for
    int64_t expiresAt = 0;  // unix seconds
};

class TokenSigner {
public:
    // secret: raw key bytes (at least 32).
    explicit TokenSigner(std::string secret);

    std::string issue(const std::string& user, const std::string& appId, int64_t ttlSeconds,
                      int64_t nowSeconds) const;
    // The claims when the signature holds and the token has not expired.
    std::optional<TokenClaims> verify(const std::string& token, int64_t nowSeconds) const;

private:
    std::string secret_;
};


int64_t unixNow();

}  // namespace ludo::protocol
