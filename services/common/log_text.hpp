#pragma once
// Text a client chose (a room name, a game version, a user name) on its way
// into a log line: cut to a bound and with every byte outside printable ASCII
// written as \xNN, so that no client can break a line, forge the next one or
// fill the log with one name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ludo::common {

inline constexpr size_t kLogTextBytes = 64;

inline std::string logText(std::string_view text, size_t maxBytes = kLogTextBytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 8);
    size_t i = 0;
    for (; i < text.size() && i < maxBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (i < text.size()) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace ludo::common

namespace ludo::common {

// Lines an outsider can cause at will (refusals) are held to a few a second;
// the ones left out are counted in the next one that is written.
class LogThrottle {
public:
    explicit LogThrottle(double perSecond = 10) : perSecond_(perSecond) {}
    // The line to write now, or empty when it is left out.
    std::string pass(double now, const std::string& line) {
        if (now - windowStart_ >= 1) {
            windowStart_ = now;
            inWindow_ = 0;
        }
        if (++inWindow_ > perSecond_) {
            ++skipped_;
            return {};
        }
        if (skipped_ == 0) return line;
        std::string out = line + " (and " + std::to_string(skipped_) + " more like it left out of the log)";
        skipped_ = 0;
        return out;
    }

private:
    double perSecond_;
    double windowStart_ = -1e18, inWindow_ = 0;
    uint64_t skipped_ = 0;
};

}  // namespace ludo::common
