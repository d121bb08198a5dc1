// A bot match is set up only from options it can play to the end.
#include <gtest/gtest.h>

#include "scenes/headless_match.hpp"

namespace ludo::test {
namespace {

HeadlessMatchResult Custom(std::array<int32_t, 3> rules) {
    HeadlessMatchOptions o;
    o.seed = 3;
    o.eventFrames = true;
    o.match.mode = MyGameMode::custom;
    o.match.rules = rules;
    return RunHeadlessMatch(o);
}

TEST(BotMatchOptions, EachRuleChoiceIsZeroOrOne) {
    for (std::array<int32_t, 3> rules : {std::array<int32_t, 3>{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {-1, 0, 0}, {0, 0, 9}}) {
        HeadlessMatchResult r = Custom(rules);
        EXPECT_FALSE(r.ended);
        EXPECT_TRUE(r.seats.empty()) << "a match was set up with " << rules[0] << rules[1] << rules[2];
        EXPECT_NE(r.error.find("0 or 1"), std::string::npos) << r.error;
    }
    HeadlessMatchResult r = Custom({1, 1, 1});
    EXPECT_TRUE(r.ended) << r.error;
}

}  // namespace
}  // namespace ludo::test
