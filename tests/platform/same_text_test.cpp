// The match compares names, ids and sentences with SameText every frame; a wrong answer
// would show the wrong banner, seat a player wrongly or count a sound under another's name.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/same_text.hpp"

namespace ludo {
namespace {

// Every length around the loads' widths (4, 8, 16), with the texts differing in one byte
// at every place: first, last, and each byte the overlapping loads share or leave out.
TEST(SameText, AgreesWithStringEqualityAtEveryLengthAndPlace) {
    // Inside a larger buffer, so a load reading past either text would see bytes that differ.
    std::string left(80, 'x'), right(80, 'y');
    for (size_t n = 0; n <= 40; ++n) {
        std::string base;
        for (size_t i = 0; i < n; ++i) base.push_back(char('a' + (i * 7) % 26));
        left.replace(20, n, base);
        right.replace(20, n, base);
        const std::string_view a(left.data() + 20, n), b(right.data() + 20, n);
        EXPECT_TRUE(SameText(a, b)) << n;
        for (size_t at = 0; at < n; ++at) {
            const char was = right[20 + at];
            right[20 + at] = char(was ^ 0x20);
            EXPECT_FALSE(SameText(a, std::string_view(right.data() + 20, n))) << "length " << n << " at " << at;
            right[20 + at] = was;
        }
        // Same beginning, one byte more or less.
        if (n > 0) {
            EXPECT_FALSE(SameText(a, std::string_view(right.data() + 20, n - 1))) << n;
        }
        EXPECT_FALSE(SameText(a, std::string_view(right.data() + 20, n + 1))) << n;
        left.assign(80, 'x');
        right.assign(80, 'y');
    }
}

TEST(SameText, ReadsTheTextsTheMatchCompares) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    const Case cases[] = {
        {"", "", true},
        {"player_left", "player_left", true},
        {"player_left", "player_lefT", false},
        {"Guest104233", "Guest104234", false},
        {" is playing", " is playing", true},
        {"Your turn", "Your turn: click your dice or press Space", false},
        {"Pick a lit pawn: click it or press its number", "Pick a lit pawn: click it or press its numbex", false},
        {"Pick a lit pawn: click it or press its number", "Pick a lit pawn: click it or press its number", true},
    };
    for (const Case& c : cases) EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace ludo
