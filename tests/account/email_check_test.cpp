// The registration's address check, case by case: what the pattern takes and refuses in
// the engine it was written for, Unicode classes and the final line break included.
#include <gtest/gtest.h>

#include <string>

#include "account/email_check.hpp"

namespace ludo {
namespace {

struct EmailCase {
    const char* why;
    std::string text;
    bool valid;
};

const EmailCase kCases[] = {
    {"plain address", "david.jones@proseware.com", true},
    {"dots in the local part and the domain", "d.j@server1.proseware.com", true},
    {"last label may hold digits", "js@proseware.com9", true},
    {"bracket class character inside", "js#internal@proseware.com", true},
    {"bracketed IPv4 domain", "j_9@[129.126.118.1]", true},
    {"quoted local part with escaped quotes", R"("j\"s\""@proseware.com)", true},
    {"quoted local part, plain", R"("ab cd"@example.com)", true},
    {"inner upper-case letter through the word class", "jSa@proseware.com", true},
    {"inner hyphen in the last label", "a@b.c-o", true},
    {"last label of two characters", "a@b.co", true},
    {"last label of 24 characters", "a@b." + std::string(24, 'x'), true},
    {"upper-case letter inside a domain label", "a@bB.com", true},
    // Unicode: letters, non-spacing marks and connector punctuation are word characters,
    // and other decimal digits are digits.
    {"accented letter inside the local part", "j\xC3\xB6sa@example.com", true},
    {"accented letter inside a domain label", "a@ex\xC3\xA4mple.com", true},
    {"combining mark inside the local part", "jo\xCC\x81" "a@example.com", true},
    {"connector punctuation inside the local part", "j\xE2\x80\xBF" "a@example.com", true},
    {"Arabic-Indic digits in the bracketed address", "a@[\xD9\xA1.\xD9\xA2.\xD9\xA3.\xD9\xA4]", true},
    {"superscript two is a number but no decimal digit", "j\xC2\xB2" "a@example.com", false},
    {"local part ends in an accented letter", "j\xC3\xB6s\xC3\xA9@example.com", false},
    {"non-ASCII last label", "js@contoso.\xE4\xB8\xAD\xE5\x9B\xBD", false},
    // Anchors: the whole text, with one final line break allowed as that engine's $ allows.
    {"one final line break", "a@b.co\n", true},
    {"two final line breaks", "a@b.co\n\n", false},
    {"leading blank", " a@b.co", false},
    {"trailing text", "a@b.co x", false},
    {"text after the bracketed address", "a@[1.2.3.4]x", false},
    // Refusals.
    {"empty", "", false},
    {"first character upper-case", "Js@proseware.com", false},
    {"local part ends in an upper-case letter", "jS@proseware.com", false},
    {"dot before the at sign", "j.@server1.proseware.com", false},
    {"two dots in a row", "j..s@proseware.com", false},
    {"class character before the at sign", "js*@proseware.com", false},
    {"two dots in the domain", "js@proseware..com", false},
    {"last label of one character", "a@b.c", false},
    {"last label of 25 characters", "a@b." + std::string(25, 'x'), false},
    {"domain without a dot", "a@bb", false},
    {"domain label starting with a hyphen", "a@-b.com", false},
    {"last label ending in a hyphen", "a@b.co-", false},
    {"upper-case first letter of the domain", "a@B.com", false},
    {"three parts in brackets", "a@[1.2.3]", false},
    {"four digits in a bracketed part", "a@[1234.2.3.4]", false},
    {"quote escaped before the at sign", R"("a\"@example.com)", false},
    {"line break inside the quotes", "\"a\nb\"@example.com", false},
    {"no at sign", "david.jones.proseware.com", false},
    {"bytes that are not UTF-8", "\xFF" "a@b.co", false},
    // Longer than any address may be; the backend refuses these too.
    {"254 bytes", std::string(240, 'a') + "@example.com9a", true},
    {"255 bytes", std::string(241, 'a') + "@example.com9a", false},
};

TEST(EmailCheck, TakesExactlyTheAddressesOfThePattern) {
    for (const auto& c : kCases) EXPECT_EQ(IsValidEmail(c.text), c.valid) << c.why << ": " << c.text;
}

TEST(EmailCheck, ALongNearMissIsRefusedWithoutRunningAway) {
    // Many labels that never reach a valid last one: the label groups' backtracking is bounded.
    std::string s = "a@";
    for (int i = 0; i < 60; ++i) s += "a-a.";
    s += "-";
    EXPECT_FALSE(IsValidEmail(s));
}

}  // namespace
}  // namespace ludo
