/*
 * Draws, writes and reads the text form of a bot move list. generateBotMoves writes its random
 * draws straight to text, formatBotMoves turns a BotMoves back into that form, and parseBotMoves
 * checks each piece before handing a list over. Both writers put delays through appendDelay, so
 * the two produce numbers of the same shape.
 */
#include "online/bot_moves.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "match/rules/random.hpp"

namespace ludo {

namespace {
// Up to 7 significant digits with a full stop, whatever language the device is set to:
// printf's "%g" would write the locale's decimal mark, and another device could not read it.
void appendDelay(std::string& out, float v) {
    char buf[32];
    // The value is widened to double and then cut to 7 significant digits, so 0.1f comes out as
    // 0.1 without the extra digits the widening exposes.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::general, 7);
    if (ec == std::errc()) out.append(buf, end);
}
}  // namespace

std::string generateBotMoves(Random& random, float playerTime) {
    std::string out;
    out.reserve(1200);
    for (int i = 0; i < 100; ++i) {
        if (i) out += ',';
        // Adding to '0' gives one character, which is right only while a draw is a single digit.
        out += char('0' + random.range(1, 7));
    }
    out += ';';
    // With a playerTime of 20 the delays are drawn between 2 and 2.5 seconds. The 1.5 floor
    // applies once a tenth of playerTime falls below it.
    const float lower = std::max(playerTime / 10.0f, 1.5f);
    const float upper = playerTime * 0.125f;
    for (int i = 0; i < 100; ++i) {
        if (i) out += ',';
        appendDelay(out, random.rangef(lower, upper));
    }
    return out;
}

std::string formatBotMoves(const BotMoves& moves) {
    std::string out;
    for (size_t i = 0; i < moves.diceValues.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(moves.diceValues[i]);
    }
    out += ';';
    for (size_t i = 0; i < moves.delays.size(); ++i) {
        if (i) out += ',';
        appendDelay(out, moves.delays[i]);
    }
    return out;
}

namespace {
std::vector<std::string> splitAt(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        // Empty pieces are kept: "1,,2" gives three parts and an empty string gives one. The
        // parser refuses them, since an empty piece is no number.
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}
}  // namespace

bool parseBotMoves(const std::string& data, BotMoves& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    auto sections = splitAt(data, ';');
    if (sections.size() != 2) return fail("expected two sections separated by ';'");
    BotMoves moves;
    for (auto& piece : splitAt(sections[0], ',')) {
        int v = 0;
        auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
        if (ec != std::errc() || p != piece.data() + piece.size() || v < 1 || v > 6)
            return fail("dice value '" + piece + "' is not 1 to 6");
        moves.diceValues.push_back(v);
    }
    for (auto& piece : splitAt(sections[1], ',')) {
        float v = 0;
        auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
        // from_chars also reads "inf" and "nan", hence the isfinite test. Comparing p with the end
        // refuses leftovers such as "2.5s".
        if (ec != std::errc() || p != piece.data() + piece.size() || !std::isfinite(v) || v < 0 || v > 3600)
            return fail("delay '" + piece + "' is not a number of seconds");
        moves.delays.push_back(v);
    }
    // Handed over only after the last piece has passed, so the early returns above leave the
    // caller's list as it was.
    out = std::move(moves);
    return true;
}

}  // namespace ludo
