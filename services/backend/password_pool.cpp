#include "services/backend/password_pool.hpp"

#include <sodium.h>

#include <future>
#include <stdexcept>

namespace ludo::backend {

PasswordPool::PasswordPool(size_t threads, size_t maxQueued, PasswordCost cost)
    : cost_(cost), maxQueued_(maxQueued) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    for (size_t i = 0; i < std::max<size_t>(1, threads); ++i) threads_.emplace_back([this] { loop(); });
}

PasswordPool::~PasswordPool() {
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

bool PasswordPool::run(std::function<void()> work) {
    std::promise<void> done;
    auto f = done.get_future();
    {
        std::lock_guard lk(mu_);
        if (stopping_ || queue_.size() >= maxQueued_) return false;
        queue_.push_back([&] {
            try {
                work();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
    }
    cv_.notify_one();
    f.get();
    return true;
}

void PasswordPool::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lk(mu_);
            cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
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
            ok = hashText.size() < crypto_pwhash_STRBYTES &&
                 crypto_pwhash_str_verify(hashText.c_str(), password.data(), password.size()) == 0;
        }))
        return std::nullopt;
    return ok;
}

}  // namespace ludo::backend
