#pragma once
// Bounds on the work anyone may ask for before logging in: so many accounts
// or recovery mails per hour and key, and login tries that wait longer after
// each failure. Keyed by text (an address, an account), on the caller's clock
// in unix seconds, safe from many threads; each table holds a bounded number
// of keys and forgets the ones whose time has passed.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ludo::backend {

// The settings, each with its default; 0 for a count means "no bound".
struct AbuseLimits {
    size_t accountsPerAddressPerHour = 20;
    size_t recoveryMailsPerAddressPerHour = 10;
    size_t recoveryMailsPerAccountPerHour = 3;
    // Failed logins per account and per address that cost nothing; each one
    // after waits twice as long as the last, from 1 s up to maxLoginDelaySeconds.
    size_t freeLoginFailures = 3;
    int64_t maxLoginDelaySeconds = 30;
    int64_t forgetLoginFailuresSeconds = 15 * 60;
    size_t maxTrackedKeys = 100000;  // per table
};

class HourlyQuota {
public:
    HourlyQuota(size_t perHour, size_t maxKeys) : perHour_(perHour), maxKeys_(maxKeys) {}
    // Counts one for key when it has room; otherwise false with the seconds
    // until it has in *retryAfter. A full table refuses new keys alike.
    bool take(const std::string& key, int64_t now, int64_t* retryAfter);
    void giveBack(const std::string& key);

private:
    size_t perHour_, maxKeys_;
    std::mutex mu_;
    std::unordered_map<std::string, std::vector<int64_t>> used_;
};

class FailureThrottle {
public:
    FailureThrottle(size_t freeFailures, int64_t maxDelay, int64_t forgetAfter, size_t maxKeys)
        : free_(freeFailures), maxDelay_(maxDelay), forgetAfter_(forgetAfter), maxKeys_(maxKeys) {}
    // Seconds until key may try again; 0 when it may now, and the try is then
    // counted as under way until failed(), ended() or succeeded() says how it
    // went: guesses sent together wait as if sent one after another, however
    // long each takes to check.
    int64_t begin(const std::string& key, int64_t now);
    void failed(const std::string& key, int64_t now);
    // A begun try that did not fail (or was never checked).
    void ended(const std::string& key);
    // A begun try that got in: the key's failures are forgiven.
    void succeeded(const std::string& key);

private:
    struct Entry {
        size_t failures = 0, underWay = 0;
        int64_t last = 0, lastBegun = 0, until = 0;  // last: of the last failure
    };
    int64_t delay(size_t failures) const;
    // The wait from the failures and the tries under way, each of which may yet fail.
    void rewait(Entry& e) const;
    Entry& entry(const std::string& key, int64_t now);
    size_t free_;
    int64_t maxDelay_, forgetAfter_;
    size_t maxKeys_;
    std::mutex mu_;
    std::unordered_map<std::string, Entry> entries_;
};

// One login try counted against an account's throttle and, when the caller
// has one, his address's: begun on both or neither, and ended on both when
// it goes out of scope without a verdict (a busy answer, a storage error).
class LoginTry {
public:
    LoginTry(FailureThrottle& byAccount, std::string account, FailureThrottle& byAddress, std::string address,
             int64_t now);
    ~LoginTry();
    LoginTry(const LoginTry&) = delete;
    LoginTry& operator=(const LoginTry&) = delete;
    // Seconds to wait; 0 when the try is under way.
    int64_t wait() const { return wait_; }
    void failed(int64_t now);
    // The owner got in: his account's mistypes are forgiven; the address's
    // record stays, or a guesser would clear it with an account of his own.
    void succeeded();

private:
    FailureThrottle &account_, &address_;
    std::string accountKey_, addressKey_;
    int64_t wait_ = 0;
    bool open_ = false;
};

// One log line per kind of refusal and ten seconds, with how many it stands for.
class RefusalLog {
public:
    // The line to log now, or empty when one was logged lately.
    std::string note(const std::string& line, int64_t now);

private:
    std::mutex mu_;
    int64_t last_ = INT64_MIN;
    uint64_t quiet_ = 0;
};

}  // namespace ludo::backend
