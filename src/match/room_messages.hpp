#pragma once
// The messages the devices of a room send each other during a match, each declared
// once: its code, its fields in wire order, and what a well-formed one holds. One
// encoder and one decoder walk those declarations, so the ";" texts on the wire and
// the values the game reads can never disagree. With no room (a match of the local
// player against bots) nothing is sent.
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/enums.hpp"
#include "platform/realtime.hpp"

namespace ludo {

namespace msg {

// How a message's content travels: nothing, one integer, or ";"-separated text fields.
enum class Form : uint8_t { Empty, Integer, Text };

struct DiceRoll {
    static constexpr uint8_t code = EnumGame::DiceRoll;
    static constexpr Form form = Form::Text;
    int32_t value = 0, seat = 0;
    auto fields() { return std::tie(value, seat); }
    bool valid() const { return value >= 1 && value <= 6 && seat >= 0 && seat < 4; }
};
struct PawnMove {
    static constexpr uint8_t code = EnumGame::PawnMove;
    static constexpr Form form = Form::Text;
    int32_t pawn = 0, seat = 0, value = 0;  // the roll, not halved for a blockade
    auto fields() { return std::tie(pawn, seat, value); }
    bool valid() const { return pawn >= 0 && pawn < 4 && seat >= 0 && seat < 4 && value >= 1 && value <= 6; }
};
struct PawnRemove {
    static constexpr uint8_t code = EnumGame::PawnRemove;
    static constexpr Form form = Form::Text;
    int32_t seat = 0, pawn = 0;
    auto fields() { return std::tie(seat, pawn); }
    bool valid() const { return pawn >= 0 && pawn < 4 && seat >= 0 && seat < 4; }
};
struct NextPlayerTurn {
    static constexpr uint8_t code = EnumRoom::NextPlayerTurn;
    static constexpr Form form = Form::Integer;
    int32_t seat = 0;  // the sender's seat
    auto fields() { return std::tie(seat); }
    bool valid() const { return seat >= 0 && seat < 4; }
};
struct ReadyToPlay {
    static constexpr uint8_t code = EnumRoom::ReadyToPlay;
    static constexpr Form form = Form::Integer;
    int32_t zero = 0;
    auto fields() { return std::tie(zero); }
    bool valid() const { return true; }
};
struct FinishedGame {
    static constexpr uint8_t code = EnumRoom::FinishedGame;
    static constexpr Form form = Form::Text;
    std::string member;  // the sender's member name
    auto fields() { return std::tie(member); }
    bool valid() const { return !member.empty(); }
};
// The room-level signals: no content.
struct BeginPrivateGame {
    static constexpr uint8_t code = EnumRoom::BeginPrivateGame;
    static constexpr Form form = Form::Empty;
    auto fields() { return std::tie(); }
    bool valid() const { return true; }
};
struct StartWithBots {
    static constexpr uint8_t code = EnumRoom::StartWithBots;
    static constexpr Form form = Form::Empty;
    auto fields() { return std::tie(); }
    bool valid() const { return true; }
};
struct StartGame {
    static constexpr uint8_t code = EnumRoom::StartGame;
    static constexpr Form form = Form::Empty;
    auto fields() { return std::tie(); }
    bool valid() const { return true; }
};
// A 64-bit value written as exactly 16 lower-case hexadecimal digits, leading zeros and all,
// and read only from such a field.
struct Hex64 {
    uint64_t value = 0;
    friend bool operator==(Hex64, Hex64) = default;
};

// After every turn each device tells the others the state it holds, so a device that has
// drifted from the rest is found: the turn's number (counted from 1), the sender's seat, and
// the digest as 16 hexadecimal digits (a text, since content integers have 32 bits).
inline constexpr uint8_t kMatchDigestCode = 200;
struct MatchDigest {
    static constexpr uint8_t code = kMatchDigestCode;
    static constexpr Form form = Form::Text;
    int32_t turn = 0, seat = 0;
    Hex64 digest;
    auto fields() { return std::tie(turn, seat, digest); }
    bool valid() const { return turn >= 1 && seat >= 0 && seat < 4; }
};

// A chat text's last field is the member and everything before it the phrase, so a phrase
// holding ";" (the ";D" of the emoticons) arrives whole; a two-field sender reads the same.
struct ChatMessage {
    static constexpr uint8_t code = EnumRoom::SendChatMessage;
    static constexpr Form form = Form::Text;
    static constexpr bool leadingFieldsJoined = true;
    std::string phrase, member;
    auto fields() { return std::tie(phrase, member); }
    bool valid() const { return true; }
};
struct ChatEmoji {
    static constexpr uint8_t code = EnumRoom::SendChatEmojiMessage;
    static constexpr Form form = Form::Text;
    static constexpr bool extraFieldsIgnored = true;
    int32_t number = 0;
    std::string member;
    auto fields() { return std::tie(number, member); }
    bool valid() const { return true; }
};
struct AddFriend {
    static constexpr uint8_t code = EnumRoom::AddFriend;
    static constexpr Form form = Form::Text;
    static constexpr bool extraFieldsIgnored = true;
    std::string member, name, target;
    auto fields() { return std::tie(member, name, target); }
    bool valid() const { return true; }
};

// Splits "a;b;c" at every ';'.
std::vector<std::string> SplitFields(const std::string& text);
// A plain decimal integer (optional minus, no grouping), or nothing.
std::optional<int> ParseDecimal(std::string_view text);

namespace detail {
template <class M>
concept IgnoresExtra = M::extraFieldsIgnored;
template <class M>
concept JoinsLeading = M::leadingFieldsJoined;

inline void put(std::string& out, int32_t v) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end);
}
inline void put(std::string& out, const std::string& v) { out += v; }
inline void put(std::string& out, Hex64 v) {
    constexpr char kDigits[] = "0123456789abcdef";
    char text[16];
    for (int i = 15; i >= 0; --i, v.value >>= 4) text[i] = kDigits[v.value & 15];
    out.append(text, 16);
}
inline bool get(std::string_view in, int32_t& v) {
    auto n = ParseDecimal(in);
    if (n) v = *n;
    return n.has_value();
}
inline bool get(std::string_view in, std::string& v) {
    v.assign(in);
    return true;
}
// The value of each lower-case hexadecimal digit, -1 for every other byte.
inline constexpr std::array<int8_t, 256> kHexDigitValue = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = int8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[size_t(c)] = int8_t(c - 'a' + 10);
    return t;
}();
inline bool get(std::string_view in, Hex64& v) {
    if (in.size() != 16) return false;
    uint64_t out = 0;
    for (char c : in) {
        const int8_t d = kHexDigitValue[uint8_t(c)];
        if (d < 0) return false;
        out = out << 4 | uint64_t(d);
    }
    v.value = out;
    return true;
}
}  // namespace detail

// Writes the message into `out`; a text is written over the text `out` already holds, in its
// storage.
template <class M>
void EncodeInto(M m, platform::EventContent& out) {
    if constexpr (M::form == Form::Empty) {
        out = std::monostate{};
    } else if constexpr (M::form == Form::Integer) {
        out = std::get<0>(m.fields());
    } else {
        std::string* text = std::get_if<std::string>(&out);
        if (!text) text = &out.emplace<std::string>();
        text->clear();
        bool first = true;
        std::apply([&](auto&... f) { ((*text += first ? "" : ";", first = false, detail::put(*text, f)), ...); },
                   m.fields());
    }
}

template <class M>
platform::EventContent Encode(M m) {
    platform::EventContent content;
    EncodeInto(std::move(m), content);
    return content;
}

// The message a content holds, when it has this message's form and its values are sound.
template <class M>
std::optional<M> Decode(const platform::EventContent& content) {
    M m;
    if constexpr (M::form == Form::Integer) {
        const auto* v = std::get_if<int32_t>(&content);
        if (!v) return std::nullopt;
        std::get<0>(m.fields()) = *v;
    } else if constexpr (M::form == Form::Text) {
        const auto* text = std::get_if<std::string>(&content);
        if (!text) return std::nullopt;
        constexpr size_t n = std::tuple_size_v<decltype(m.fields())>;
        if constexpr (!detail::JoinsLeading<M>) {
            // Every event of a match comes through here on every device: the fields are read
            // where they lie in the text, and only the count of those past n is kept.
            std::array<std::string_view, n> parts;
            const std::string_view all = *text;
            size_t count = 0, start = 0;
            for (;;) {
                const size_t at = all.find(';', start);
                if (count < n) parts[count] = all.substr(start, at == std::string_view::npos ? at : at - start);
                ++count;
                if (at == std::string_view::npos) break;
                start = at + 1;
            }
            if (count < n || (!detail::IgnoresExtra<M> && count != n)) return std::nullopt;
            size_t i = 0;
            bool ok = true;
            std::apply([&](auto&... f) { ((ok = ok && detail::get(parts[i++], f)), ...); }, m.fields());
            if (!ok) return std::nullopt;
        } else {
            auto parts = SplitFields(*text);
            // The fields before the last one are one field that held the separator.
            while (parts.size() > n) {
                parts[0] += ";" + parts[1];
                parts.erase(parts.begin() + 1);
            }
            if (parts.size() < n || (!detail::IgnoresExtra<M> && parts.size() != n)) return std::nullopt;
            size_t i = 0;
            bool ok = true;
            std::apply([&](auto&... f) { ((ok = ok && detail::get(parts[i++], f)), ...); }, m.fields());
            if (!ok) return std::nullopt;
        }
    }
    if (!m.valid()) return std::nullopt;
    return m;
}

}  // namespace msg

// Raises an event to the other members, reliable and in order; false when not in a room.
bool RaiseRoomEvent(uint8_t code, const platform::EventContent& content);
template <class M>
bool Raise(const M& m) {
    // Each device raises a few of these every turn: each is written over the last one's text.
    thread_local platform::EventContent content;
    msg::EncodeInto(m, content);
    return RaiseRoomEvent(M::code, content);
}

// The local member name (the backend identifier; read in place, valid while the device's
// identity stays) and the member name of a sender number.
const std::string& LocalMemberName();
std::optional<std::string> MemberName(int senderNumber);
// The same, read in place: valid until the room's members change.
const std::string* MemberNameOf(int senderNumber);
std::vector<platform::Member> RoomMembers();

// Says in the log that a message was malformed and dropped, naming its code and sender;
// the content itself never reaches the log. Each code has one listener that logs it.
void LogMalformed(uint8_t code, int sender);

}  // namespace ludo
