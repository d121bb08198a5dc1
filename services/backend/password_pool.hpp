#pragma once
// Argon2id hashing on a few worker threads of its own. Hashing is slow by
// design; keeping it off the request threads and bounding its queue means a
// burst of logins waits for the pool (or is told to come back) while every
// other call goes on at its usual pace.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "services/common/job_pool.hpp"

namespace ludo::backend {

struct PasswordCost {
    unsigned long long opslimit = 2;          // OWASP's minimum for Argon2id: t=2,
    size_t memlimit = 19u * 1024u * 1024u;    // m=19 MiB, p=1
};

class PasswordPool {
public:
    PasswordPool(size_t threads, size_t maxQueued, PasswordCost cost = {});
    ~PasswordPool();
    PasswordPool(const PasswordPool&) = delete;
    PasswordPool& operator=(const PasswordPool&) = delete;

    // Empty when the queue is full (the caller answers "busy"); the hash text
    // otherwise. Blocks the calling thread until the pool has done it.
    std::optional<std::string> hash(const std::string& password);
    // nullopt when the queue is full.
    std::optional<bool> verify(const std::string& hashText, const std::string& password);

    // Runs work on a pool thread and waits for it; false when the queue is full. What the
    // work throws is thrown here, to its caller, and the pool thread goes on.
    bool run(std::function<void()> work);

private:
    PasswordCost cost_;
    common::JobPool jobs_;
};

}  // namespace ludo::backend
