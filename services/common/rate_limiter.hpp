#pragma once
// What one client may send: a token bucket for each class of message (a
// burst of one second's worth, then the sustained rate), and one count of the
// messages refused within the current second. A client that is refused and
// keeps on, past dropAfterExcess times the rate within one second, is
// flooding and goes; a client that merely bursts is only told no.
#include <algorithm>
#include <array>
#include <cstddef>

namespace ludo::common {

enum class Admission { kAllowed, kRefused, kFlooding };

template <size_t Classes = 1>
class RateLimiter {
public:
    RateLimiter() = default;
    RateLimiter(const std::array<double, Classes>& perSecond, double dropAfterExcess, double now)
        : dropAfterExcess_(dropAfterExcess), windowStart_(now) {
        for (size_t i = 0; i < Classes; ++i) buckets_[i] = {perSecond[i], perSecond[i], now};
    }

    Admission admit(double now, size_t messageClass = 0) {
        Bucket& b = buckets_[messageClass];
        b.tokens = std::min(b.rate, b.tokens + std::max(0.0, now - b.last) * b.rate);
        b.last = now;
        if (b.tokens >= 1) {
            b.tokens -= 1;
            return Admission::kAllowed;
        }
        if (now - windowStart_ >= 1) {
            windowStart_ = now;
            excess_ = 0;
        }
        return ++excess_ > dropAfterExcess_ * b.rate ? Admission::kFlooding : Admission::kRefused;
    }

private:
    struct Bucket {
        double rate = 0, tokens = 0, last = 0;
    };
    std::array<Bucket, Classes> buckets_{};
    double dropAfterExcess_ = 0;
    double windowStart_ = 0, excess_ = 0;
};

}  // namespace ludo::common
