#pragma once
// Whether a text is an e-mail address the registration takes: the part before the at sign
// quoted, or starting and ending with a lower-case letter or digit; the domain a bracketed
// IPv4 address or lower-case labels ending in one of 2 to 24 characters.
#include <string_view>

namespace ludo {

bool IsValidEmail(std::string_view text);

}  // namespace ludo
