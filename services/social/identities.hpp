#pragma once
// The people of the social-network stand-in, as its identities file lists them:
// {"identities": [{"id", "name", "password_hash", "friends": [{"id", "name", "plays"}]}]}
// Passwords are kept as Argon2id hash texts (ludo-server --hash-password makes one).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ludo::social {

struct Friend {
    std::string id;
    std::string name;
    bool plays = false;  // has the game: a "friend", else an "invitable friend"
};

struct Identity {
    std::string id;
    std::string name;
    std::string passwordHash;
    std::vector<Friend> friends;
};

struct IdentityLimits {
    size_t maxIdentities = 100000;
    size_t maxFriends = 5000;
    size_t maxTextBytes = 256;
    size_t maxFileBytes = 64u * 1024u * 1024u;
};

// Throws std::runtime_error naming what is wrong and where.
std::vector<Identity> parseIdentities(std::string_view text, const IdentityLimits& limits = {});
std::vector<Identity> loadIdentitiesFile(const std::string& path, const IdentityLimits& limits = {});

}  // namespace ludo::social
