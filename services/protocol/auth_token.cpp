/*
 * Makes and checks signed tokens shaped head.signature, where the head is base64 of a small JSON
 * object and the signature is an HMAC-SHA256 over the head's text. Issuing and verifying share the
 * secret and the helpers below, and nothing is kept per token. Verifying settles the signature
 * before it decodes or parses anything.
 */
#include "services/protocol/auth_token.hpp"

#include <sodium.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <cstring>
#include <stdexcept>

namespace ludo::protocol {
namespace {

std::string b64(const unsigned char* data, size_t len) {
    // The encoded length counts a closing zero byte, which the resize below cuts off: 32 bytes
    // need a buffer of 44 and leave 43 characters.
    std::string out(sodium_base64_encoded_len(len, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::string> unb64(const std::string& text) {
    // Decoding never grows the text, so its size is room enough; 4 characters give 3 bytes.
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

std::string mac(const std::string& key, const std::string& body) {
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state st;
    // The init/update/final form takes a key of any length, where the one-shot call fixes it at 32
    // bytes.
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    crypto_auth_hmacsha256_final(&st, out);
    return b64(out, sizeof out);
}

}  // namespace

TokenSigner::TokenSigner(std::string secret) : secret_(std::move(secret)) {
    // A repeated sodium_init returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
}

std::string TokenSigner::issue(const std::string& user, const std::string& appId, int64_t ttlSeconds,
                               int64_t nowSeconds) const {
    nlohmann::json claims = {{"u", user}, {"a", appId}, {"e", nowSeconds + ttlSeconds}};
    std::string body = claims.dump();
    std::string head = b64(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    // The signature covers the encoded head, so verify need not rebuild the same JSON text.
    return head + "." + mac(secret_, head);
}

std::optional<TokenClaims> TokenSigner::verify(const std::string& token, int64_t nowSeconds) const {
    if (token.size() > 4096) return std::nullopt;
    // The base64 alphabet has no dot, so a second one lands in the signature and fails the
    // comparison.
    auto dot = token.find('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string head = token.substr(0, dot);
    std::string sig = token.substr(dot + 1);
    std::string want = mac(secret_, head);
    // Sizes come first because sodium_memcmp reads want.size() bytes from both; it takes the same
    // time wherever they differ.
    if (sig.size() != want.size() || sodium_memcmp(sig.data(), want.data(), want.size()) != 0) return std::nullopt;
    auto body = unb64(head);
    if (!body) return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is_object turns away.
    auto j = nlohmann::json::parse(*body, nullptr, false);
    if (!j.is_object() || !j.contains("u") || !j.contains("a") || !j.contains("e")) return std::nullopt;
    if (!j["u"].is_string() || !j["a"].is_string() || !j["e"].is_number_integer()) return std::nullopt;
    TokenClaims c{j["u"].get<std::string>(), j["a"].get<std::string>(), j["e"].get<int64_t>()};
    // The expiry second itself is too late: issued at 1000 for 60 seconds, a token passes at 1059
    // and fails at 1060.
    if (c.expiresAt <= nowSeconds) return std::nullopt;
    return c;
}

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace ludo::protocol
