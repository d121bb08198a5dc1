/*
 * Runs password hashing and checking on a job pool while the calling thread waits for the result.
 * Both operations go through run(), which reports a full queue as false; hash() and verify() pass
 * that on as nullopt, distinct from a failed hash or a wrong password.
 */
#include "services/backend/password_pool.hpp"

#include <sodium.h>

#include <future>
#include <stdexcept>

namespace ludo::backend {

namespace {
// libsodium must be started before the first job can run on a pool thread.
size_t afterSodium(size_t threads) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    return threads;
}
}  // namespace

PasswordPool::PasswordPool(size_t threads, size_t maxQueued, PasswordCost cost)
    : cost_(cost), jobs_(afterSodium(threads), maxQueued) {}

PasswordPool::~PasswordPool() = default;

bool PasswordPool::run(std::function<void()> work) {
    std::promise<void> done;
    auto f = done.get_future();
    // The job refers to work and done on this stack frame, so run() must not return before an
    // admitted job has finished; f.get() ensures that and rethrows what the work threw.
    const bool admitted = jobs_.post([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    if (!admitted) return false;
    f.get();
    return true;
}

std::optional<std::string> PasswordPool::hash(const std::string& password) {
    std::string out;
    bool ok = false;
    if (!run([&] {
            char buf[crypto_pwhash_STRBYTES];
            ok = crypto_pwhash_str_alg(buf, password.data(), password.size(), cost_.opslimit, cost_.memlimit,
                                       crypto_pwhash_ALG_ARGON2ID13) == 0;
            if (ok) out = buf;
            sodium_memzero(buf, sizeof buf);
        }))
        return std::nullopt;
    if (!ok) throw std::runtime_error("password hashing ran out of memory");
    return out;
}

std::optional<bool> PasswordPool::verify(const std::string& hashText, const std::string& password) {
    bool ok = false;
    if (!run([&] {
            // The length is tested first, as a valid hash text fits in crypto_pwhash_STRBYTES with
            // its terminator. The cost is read from the text itself, so hashes made under another
            // cost_ still verify.
            ok = hashText.size() < crypto_pwhash_STRBYTES &&
                 crypto_pwhash_str_verify(hashText.c_str(), password.data(), password.size()) == 0;
        }))
        return std::nullopt;
    return ok;
}

}  // namespace ludo::backend
