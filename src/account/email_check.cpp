#include "account/email_check.hpp"

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <memory>

namespace ludo {

namespace {

// The address pattern the game has always used, written for an engine whose conditional
// groups take an implied look-ahead ("(?(")") and whose \w and \d are Unicode classes. Here
// the conditions are explicit look-aheads, and \w and \d are spelt out as that engine's
// classes (letters, non-spacing marks, decimal digits, connector punctuation; decimal
// digits), so the same texts pass whichever Unicode tables this PCRE2 carries. Its $ also
// matches before one final line break, as that engine's does.
constexpr const char* kPattern =
    R"re(^(?(?=")(".+?(?<!\\)"@)|(([0-9a-z]((\.(?!\.))|[-!#\$%&'\*\+/=\?\^`\{\}\|~\p{L}\p{Mn}\p{Nd}\p{Pc}])*)(?<=[0-9a-z])@))(?(?=\[)(\[(\p{Nd}{1,3}\.){3}\p{Nd}{1,3}\])|(([0-9a-z][-\p{L}\p{Mn}\p{Nd}\p{Pc}]*[0-9a-z]*\.)+[a-z0-9][\-a-z0-9]{0,22}[a-z0-9]))$)re";

// No address is longer (the backend refuses longer ones too), and the label groups of the
// pattern backtrack a great deal on long texts that almost match.
constexpr size_t kMaxAddressBytes = 254;
constexpr uint32_t kMatchLimit = 200000;

struct Compiled {
    pcre2_code* code = nullptr;
    Compiled() {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                             &error, &offset, cc);
        pcre2_compile_context_free(cc);
    }
    ~Compiled() { pcre2_code_free(code); }
};

const Compiled& compiled() {
    static const Compiled c;
    return c;
}

}  // namespace

bool IsValidEmail(std::string_view text) {
    const Compiled& c = compiled();
    if (!c.code || text.size() > kMaxAddressBytes) return false;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(c.code, nullptr), pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> mc(pcre2_match_context_create(nullptr),
                                                                                 pcre2_match_context_free);
    if (!md || !mc) return false;
    pcre2_set_match_limit(mc.get(), kMatchLimit);
    // Text that is not UTF-8 is refused by the match itself and counts as no address.
    int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md.get(), mc.get());
    return rc >= 0;
}

}  // namespace ludo
