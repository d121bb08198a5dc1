/*
 * Builds a SocialCore from identities written as JSON and read back through parseIdentities(), so
 * fixtures take the same path as a real file. Tests rely on the ids, the order of friends and the
 * plays flags.
 */
#pragma once
// A small social network: Ana (friends Bo, who plays, and two who do not) and
// Bo. Passwords are hashed at libsodium's lowest cost to keep tests quick.
#include <sodium.h>

#include <memory>
#include <string>

#include "services/backend_fixture.hpp"
#include "services/social/identities.hpp"
#include "services/social/social_core.hpp"

namespace ludo::test {

inline std::string cheapHash(const std::string& password) {
    // sodium_init() returns 1 when the library is already set up, so just a negative result is a
    // failure. On failure the hash is empty.
    if (sodium_init() < 0) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

inline std::string smallIdentitiesJson() {
    json j = {{"identities",
               {{{"id", "1001"},
                 {"name", "Ana Petrova"},
                 {"password_hash", cheapHash("ana-pw")},
                 {"friends",
                  {{{"id", "1002"}, {"name", "Bo Kemal"}, {"plays", true}},
                   {{"id", "2001"}, {"name", "Cyrano de Bergerac"}, {"plays", false}},
                   {{"id", "2002"}, {"name", "Dee"}, {"plays", false}}}}},
                {{"id", "1002"},
                 {"name", "Bo Kemal"},
                 {"password_hash", cheapHash("bo-pw")},
                 {"friends", {{{"id", "1001"}, {"name", "Ana Petrova"}, {"plays", true}}}}}}}};
    return j.dump();
}

// A different secret gives a core with the same people whose tokens the default core does not
// accept.
inline std::unique_ptr<social::SocialCore> smallSocialCore(const std::string& secret = kSecret) {
    social::SocialOptions o;
    o.baseUrl = "http://social.test";
    return std::make_unique<social::SocialCore>(o, social::parseIdentities(smallIdentitiesJson()), secret);
}

}  // namespace ludo::test
