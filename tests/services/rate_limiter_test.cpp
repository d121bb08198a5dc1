#include <gtest/gtest.h>

#include "services/common/rate_limiter.hpp"

namespace ludo::testing {
namespace {

using common::Admission;

// Counts what `n` messages at `now` of one class are told.
template <size_t N>
std::array<int, 3> offer(common::RateLimiter<N>& limiter, int n, double now, size_t messageClass = 0) {
    std::array<int, 3> told{};
    for (int i = 0; i < n; ++i) ++told[static_cast<int>(limiter.admit(now, messageClass))];
    return told;
}

TEST(RateLimiter, ABurstOfOneSecondsWorthThenTheSustainedRate) {
    common::RateLimiter<> limiter({5}, 2, 100);
    EXPECT_EQ(offer(limiter, 5, 100), (std::array<int, 3>{5, 0, 0}));
    EXPECT_EQ(offer(limiter, 1, 100), (std::array<int, 3>{0, 1, 0}));
    // Refilled at the rate, never past one second's worth.
    EXPECT_EQ(offer(limiter, 2, 100.4), (std::array<int, 3>{2, 0, 0}));
    EXPECT_EQ(offer(limiter, 8, 110), (std::array<int, 3>{5, 3, 0}));
}

TEST(RateLimiter, RefusalsPastTheMultipleWithinOneSecondAreFlooding) {
    common::RateLimiter<> limiter({5}, 2, 100);
    offer(limiter, 5, 100);
    // Ten refusals (twice the rate) are only refusals; the eleventh floods.
    EXPECT_EQ(offer(limiter, 11, 100), (std::array<int, 3>{0, 10, 1}));
    // The count starts again a second later: a client that paused is not
    // dropped for what it was refused before.
    common::RateLimiter<> patient({5}, 2, 100);
    offer(patient, 5, 100);
    offer(patient, 10, 100);
    EXPECT_EQ(offer(patient, 6, 101), (std::array<int, 3>{5, 1, 0}));
}

TEST(RateLimiter, EachClassHasItsOwnBudget) {
    common::RateLimiter<2> limiter({3, 1}, 4, 0);
    EXPECT_EQ(offer(limiter, 4, 0, 0), (std::array<int, 3>{3, 1, 0}));
    EXPECT_EQ(offer(limiter, 2, 0, 1), (std::array<int, 3>{1, 1, 0}));
}

}  // namespace
}  // namespace ludo::testing
