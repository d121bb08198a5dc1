/*
 * Decides whether a key may act now, from the times and counts kept for it in memory. The quota
 * keeps a sliding hour of timestamps, while the throttle turns failures and tries still running
 * into a moment before which new tries are refused. A login try joins two throttles, one by
 * account and one by address, and reports one outcome to both. Each table has its own mutex, and
 * the caller passes in the time.
 */
#include "services/backend/limiter.hpp"

#include <algorithm>

namespace ludo::backend {

namespace {
constexpr int64_t kHour = 3600;
}

// The hour slides rather than restarting on the clock. With perHour_ 3 and entries at 0, 100 and
// 200, a call at 300 is refused with a wait of 3300, when the oldest entry leaves the window.
// Refused calls are not recorded, so asking again does not lengthen the wait.
bool HourlyQuota::take(const std::string& key, int64_t now, int64_t* retryAfter) {
    if (perHour_ == 0) return true;
    std::lock_guard lk(mu_);
    auto prune = [&](std::vector<int64_t>& v) {
        v.erase(std::remove_if(v.begin(), v.end(), [&](int64_t t) { return t <= now - kHour; }), v.end());
    };
    auto it = used_.find(key);
    if (it == used_.end()) {
        // Sweeping the whole table is put off until a new key finds it full. Keys already present
        // skip this and are still served.
        if (used_.size() >= maxKeys_) {
            for (auto i = used_.begin(); i != used_.end();) {
                prune(i->second);
                i = i->second.empty() ? used_.erase(i) : std::next(i);
            }
            if (used_.size() >= maxKeys_) {
                if (retryAfter) *retryAfter = 60;
                return false;
            }
        }
        it = used_.emplace(key, std::vector<int64_t>{}).first;
    }
    prune(it->second);
    if (it->second.size() >= perHour_) {
        if (retryAfter) *retryAfter = std::max<int64_t>(1, it->second.front() + kHour - now);
        return false;
    }
    it->second.push_back(now);
    return true;
}

void HourlyQuota::giveBack(const std::string& key) {
    if (perHour_ == 0) return;
    std::lock_guard lk(mu_);
    if (auto it = used_.find(key); it != used_.end() && !it->second.empty()) it->second.pop_back();
}

// With 3 free failures and a maximum of 30, the 4th failure gives 1 second, the 5th 2, the 6th 4,
// and the 9th 30 instead of 32. Capping step at 30 keeps the shift within range however many
// failures pile up.
int64_t FailureThrottle::delay(size_t failures) const {
    if (failures <= free_) return 0;
    size_t step = std::min<size_t>(failures - free_ - 1, 30);
    return std::min<int64_t>(maxDelay_, int64_t{1} << step);
}

// Finds or creates the key's record; the caller must hold mu_ for as long as it uses the
// reference. Old failures are forgotten here, on access, but not while a try is under way, since
// its count would be lost.
FailureThrottle::Entry& FailureThrottle::entry(const std::string& key, int64_t now) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= maxKeys_)
            for (auto i = entries_.begin(); i != entries_.end();)
                i = !i->second.underWay && now - i->second.last >= forgetAfter_ ? entries_.erase(i) : std::next(i);
        // Still full: the oldest failures make room, so a flood of new keys
        // cannot wipe the record of the account being guessed at right now.
        if (entries_.size() >= maxKeys_) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](auto& a, auto& b) { return a.second.last < b.second.last; });
            entries_.erase(oldest);
        }
        it = entries_.emplace(key, Entry{}).first;
    }
    Entry& e = it->second;
    if (!e.underWay && e.failures && now - e.last >= forgetAfter_) e = Entry{};
    return e;
}

// Recomputes the wait from scratch, so it can shrink as well as grow. With 3 free failures, 3
// failures on record and one try begun at 50, the count is 4 and until becomes 51; if that try
// ends without failing, the count falls back to 3 and until to 0.
void FailureThrottle::rewait(Entry& e) const {
    int64_t from = e.failures ? e.last : 0;
    if (e.underWay) from = std::max(from, e.lastBegun);
    int64_t d = delay(e.failures + e.underWay);
    e.until = d ? from + d : 0;
}

int64_t FailureThrottle::begin(const std::string& key, int64_t now) {
    std::lock_guard lk(mu_);
    Entry& e = entry(key, now);
    if (e.until > now) return e.until - now;
    // Counted as failing until it is known not to, so the tries sent beside
    // it see the wait it would bring.
    ++e.underWay;
    e.lastBegun = now;
    rewait(e);
    return 0;
}

void FailureThrottle::failed(const std::string& key, int64_t now) {
    std::lock_guard lk(mu_);
    Entry& e = entry(key, now);
    if (e.underWay) --e.underWay;
    ++e.failures;
    e.last = now;
    rewait(e);
}

void FailureThrottle::ended(const std::string& key) {
    std::lock_guard lk(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    Entry& e = it->second;
    if (e.underWay) --e.underWay;
    if (!e.failures && !e.underWay) {
        entries_.erase(it);
        return;
    }
    rewait(e);
}

void FailureThrottle::succeeded(const std::string& key) {
    std::lock_guard lk(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    Entry& e = it->second;
    if (e.underWay) --e.underWay;
    e.failures = 0;
    if (!e.underWay) {
        entries_.erase(it);
        return;
    }
    rewait(e);
}

LoginTry::LoginTry(FailureThrottle& byAccount, std::string account, FailureThrottle& byAddress, std::string address,
                   int64_t now)
    : account_(byAccount), address_(byAddress), accountKey_(std::move(account)), addressKey_(std::move(address)) {
    wait_ = account_.begin(accountKey_, now);
    if (wait_ == 0 && !addressKey_.empty()) {
        wait_ = address_.begin(addressKey_, now);
        // The account's try was already begun, so it is taken back when the address refuses;
        // otherwise it would count as under way for good.
        if (wait_ > 0) account_.ended(accountKey_);
    }
    open_ = wait_ == 0;
}

LoginTry::~LoginTry() {
    if (!open_) return;
    account_.ended(accountKey_);
    if (!addressKey_.empty()) address_.ended(addressKey_);
}

void LoginTry::failed(int64_t now) {
    if (!open_) return;
    open_ = false;
    account_.failed(accountKey_, now);
    if (!addressKey_.empty()) address_.failed(addressKey_, now);
}

void LoginTry::succeeded() {
    if (!open_) return;
    // Cleared before reporting, so that the destructor does not end the same try a second time.
    open_ = false;
    account_.succeeded(accountKey_);
    if (!addressKey_.empty()) address_.ended(addressKey_);
}

std::string RefusalLog::note(const std::string& line, int64_t now) {
    std::lock_guard lk(mu_);
    // INT64_MIN marks that nothing was logged yet and must be tested first, because subtracting it
    // would overflow. For notes at 100, 103, 107 and 111, the middle two return empty and the last
    // one mentions 2 more.
    if (last_ != INT64_MIN && now - last_ < 10) {
        ++quiet_;
        return {};
    }
    last_ = now;
    std::string out = quiet_ ? line + " (and " + std::to_string(quiet_) + " more refusals like it before)" : line;
    quiet_ = 0;
    return out;
}

}  // namespace ludo::backend
