// Requests to the social-network stand-in with arbitrary targets, bodies and
// tokens: nothing may crash, and every JSON answer must be JSON.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "services/social/identities.hpp"
#include "services/social/social_core.hpp"

namespace {

using nlohmann::json;

// Uses libsodium's lowest cost settings. The cost is stored inside the hash string, so each later
// password check against it is just as cheap, which keeps logins from slowing the fuzzing.
std::string cheapHash(const char* pw) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, pw, std::strlen(pw), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        std::abort();  // out of memory: no identities to fuzz against
    return out;
}

struct Harness {
    std::unique_ptr<ludo::social::SocialCore> core;
    std::string token;
    Harness() {
        // Has to come before the hashing below. A result of 1 means already initialised, so only a
        // negative one is a failure.
        if (sodium_init() < 0) std::abort();
        json people = {{"identities",
                        {{{"id", "1"},
                          {"name", "Ana"},
                          {"password_hash", cheapHash("pw")},
                          {"friends", {{{"id", "2"}, {"name", "Bo"}, {"plays", true}}, {{"id", "3"}, {"name", "Cy"}}}}}}}};
        core = std::make_unique<ludo::social::SocialCore>(ludo::social::SocialOptions{},
                                                          ludo::social::parseIdentities(people.dump()),
                                                          std::string(32, 's'));
        // User and password must match the identity built above, or there is no access token to
        // read from the answer.
        auto r = core->handle("POST", "/oauth/login",
                              R"({"user":"1","password":"pw","permissions":["user_friends","publish_actions"]})", "");
        token = json::parse(r.body)["access_token"];
    }
};

// One core serves every input, so changes made by one request can be seen by later ones.
Harness& harness() {
    static Harness h;
    return h;
}

}  // namespace

// Input: flags byte, then "target\nbody\ntoken".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto& h = harness();
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // Takes the text up to the next newline and moves rest past it; with no newline left it takes
    // everything and leaves rest empty.
    auto cut = [&rest] {
        auto nl = rest.find('\n');
        std::string part(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        return part;
    };
    // The declarators run left to right, so target is cut before body. Byte 0x02 followed by
    // "/me\nx" is a POST to /me with body "x" and an empty token. The token may itself contain
    // newlines.
    std::string target = cut(), body = cut(), token = std::string(rest);
    // Replaces the input's token with the one from the login, so that requests also get past the
    // token check.
    if (data[0] & 1) token = h.token;
    auto r = h.core->handle((data[0] & 2) ? "POST" : "GET", target, body, token,
                            (data[0] & 4) ? std::string_view("http://10.1.2.3:99") : std::string_view());
    // Other content types are not parsed.
    if (r.contentType == "application/json" && json::parse(r.body, nullptr, false).is_discarded()) std::abort();
    return 0;
}
