#pragma once
// Profile pictures of the stand-in: a plain head-and-shoulders figure on a
// background whose colour comes from the user id, as PNG bytes.
#include <string>

namespace ludo::social {
std::string profilePicturePng(const std::string& userId, int width, int height);
}
