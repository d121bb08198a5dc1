// Every session and in-process service reads its time through a Clock: one that lagged behind
// the value it reads, or called nothing, would stall keep-alives and timeouts.
#include <gtest/gtest.h>

#include "platform/clock.hpp"

namespace ludo::platform {
namespace {

TEST(Clock, ReadsItsSourceAsItStandsEachTime) {
    double kept = 1.5;
    int calls = 0;
    const Clock reading = Clock::Reading(&kept);
    const Clock calling = [&] {
        ++calls;
        return kept * 2;
    };
    struct Case {
        double set;
        double read, called;
    };
    for (const Case c : {Case{1.5, 1.5, 3.0}, Case{0, 0, 0}, Case{42.25, 42.25, 84.5}, Case{-1, -1, -2}}) {
        kept = c.set;
        EXPECT_EQ(reading(), c.read);
        EXPECT_EQ(calling(), c.called);
    }
    EXPECT_EQ(calls, 4);
    // A copy reads the same place or makes the same call.
    const Clock copied = reading, copiedCall = calling;
    kept = 7;
    EXPECT_EQ(copied(), 7);
    EXPECT_EQ(copiedCall(), 14);
    EXPECT_EQ(calls, 5);
}

TEST(Clock, OnlyAnEmptyClockIsNone) {
    double kept = 0;
    EXPECT_FALSE(Clock());
    EXPECT_TRUE(Clock::Reading(&kept));
    EXPECT_TRUE(Clock([] { return 0.0; }));
    EXPECT_FALSE(Clock::Reading(nullptr));
}

}  // namespace
}  // namespace ludo::platform
