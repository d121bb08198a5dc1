#include "services/backend/limiter.hpp"

#include <algorithm>

namespace ludo::backend {

namespace {
constexpr int64_t kHour = 3600;
}

bool HourlyQuota::take(const std::string& key, int64_t now, int64_t* retryAfter) {
    if (perHour_ == 0) return true;
    std::lock_guard lk(mu_);
    auto prune = [&](std::vector<int64_t>& v) {
        v.erase(std::remove_if(v.begin(), v.end(), [&](int64_t t) { return t <= now - kHour; }), v.end());
    };
    auto it = used_.find(key);
    if (it == used_.end()) {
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

int64_t FailureThrottle::wait(const std::string& key, int64_t now) {
    std::lock_guard lk(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return 0;
    if (now - it->second.last >= forgetAfter_) {
        entries_.erase(it);
        return 0;
    }
    return std::max<int64_t>(0, it->second.until - now);
}

void FailureThrottle::failed(const std::string& key, int64_t now) {
    std::lock_guard lk(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= maxKeys_)
            for (auto i = entries_.begin(); i != entries_.end();)
                i = now - i->second.last >= forgetAfter_ ? entries_.erase(i) : std::next(i);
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
    if (now - e.last >= forgetAfter_) e = Entry{};
    ++e.failures;
    e.last = now;
    if (e.failures > free_) {
        size_t step = std::min<size_t>(e.failures - free_ - 1, 30);
        e.until = now + std::min<int64_t>(maxDelay_, int64_t{1} << step);
    }
}

void FailureThrottle::succeeded(const std::string& key) {
    std::lock_guard lk(mu_);
    entries_.erase(key);
}

std::string RefusalLog::note(const std::string& line, int64_t now) {
    std::lock_guard lk(mu_);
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
