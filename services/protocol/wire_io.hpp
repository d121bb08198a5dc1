#pragma once
// Reading and writing of the compact binary messages of the realtime and chat
// services. The reader never trusts a length: every string and list is checked
// against the bytes that are left and against the caller's bound before
// anything is allocated, and a failed read leaves the reader failed for good,
// so a decoder only has to look at ok() once at the end.
//
// A message is declared once, as a struct with its kind number and a static
// fields(message, io) that names each field in wire order, each with the bound
// that limits it when read (a member of the bounds of its direction). One
// writer and one reader walk that list; nothing else knows a message's form.
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ludo::protocol {

using PropValue = std::variant<int32_t, std::string>;
using Props = std::map<std::string, PropValue>;
using EventContent = std::variant<std::monostate, int32_t, std::string>;

class WireWriter {
public:
    WireWriter() : out_(own_) {}
    // Writes at the end of `out` instead, so a caller that keeps one buffer for every message
    // it writes grows it once rather than for each message.
    explicit WireWriter(std::string& out) : out_(out) {}
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;

    void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void varint(uint32_t v) {
        while (v >= 0x80) {
            u8(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        u8(static_cast<uint8_t>(v));
    }
    void i32(int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(u >> (8 * i)));
    }
    void str(std::string_view s) {
        varint(static_cast<uint32_t>(s.size()));
        out_.append(s.data(), s.size());
    }
    void strings(const std::vector<std::string>& list) {
        varint(static_cast<uint32_t>(list.size()));
        for (const auto& s : list) str(s);
    }
    void props(const Props& p) {
        varint(static_cast<uint32_t>(p.size()));
        for (const auto& [key, value] : p) {
            str(key);
            if (const auto* i = std::get_if<int32_t>(&value)) {
                u8(0);
                i32(*i);
            } else {
                u8(1);
                str(std::get<std::string>(value));
            }
        }
    }
    void content(const EventContent& c) {
        if (const auto* i = std::get_if<int32_t>(&c)) {
            u8(1);
            i32(*i);
        } else if (const auto* s = std::get_if<std::string>(&c)) {
            u8(2);
            str(*s);
        } else {
            u8(0);
        }
    }
    std::string take() { return std::move(out_); }

private:
    std::string own_;
    std::string& out_;
};

class WireReader {
public:
    WireReader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), left_(size) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && left_ == 0; }
    void fail() { ok_ = false; left_ = 0; }

    uint8_t u8() {
        if (left_ < 1) return fail(), 0;
        --left_;
        return *p_++;
    }
    bool boolean() {
        uint8_t v = u8();
        if (v > 1) fail();
        return v == 1;
    }
    uint32_t varint() {
        uint32_t v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            uint8_t b = u8();
            if (!ok_) return 0;
            if (shift == 28 && (b & 0xF0)) return fail(), 0;
            v |= static_cast<uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        return fail(), 0;
    }
    int32_t i32() {
        if (left_ < 4) return fail(), 0;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p_[i]) << (8 * i);
        p_ += 4;
        left_ -= 4;
        return static_cast<int32_t>(u);
    }
    std::string str(size_t maxBytes) {
        std::string s;
        str(s, maxBytes);
        return s;
    }
    // The same into `s`, whatever it held before, keeping its storage when it is large enough.
    void str(std::string& s, size_t maxBytes) {
        uint32_t n = varint();
        if (!ok_ || n > maxBytes || n > left_) {
            s.clear();
            return fail();
        }
        s.assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        left_ -= n;
    }
    // A list count, refused before anything is reserved for it.
    uint32_t count(size_t maxCount) {
        uint32_t n = varint();
        if (!ok_ || n > maxCount || n > left_) return fail(), 0;
        return n;
    }
    std::vector<std::string> strings(size_t maxCount, size_t maxBytes) {
        std::vector<std::string> out;
        uint32_t n = count(maxCount);
        for (uint32_t i = 0; i < n && ok_; ++i) out.push_back(str(maxBytes));
        return out;
    }
    Props props(size_t maxCount, size_t maxKeyBytes, size_t maxValueBytes) {
        Props out;
        uint32_t n = count(maxCount);
        for (uint32_t i = 0; i < n && ok_; ++i) {
            std::string key = str(maxKeyBytes);
            uint8_t tag = u8();
            PropValue value;
            if (tag == 0)
                value = i32();
            else if (tag == 1)
                value = str(maxValueBytes);
            else
                fail();
            // A key twice would make the encoding ambiguous; refuse it.
            if (ok_ && !out.emplace(std::move(key), std::move(value)).second) fail();
        }
        return out;
    }
    EventContent content(size_t maxValueBytes) {
        EventContent c;
        content(c, maxValueBytes);
        return c;
    }
    // The same into `c`; a text read over a text keeps that text's storage. With `spare`, a
    // number or nothing read over a text leaves that text's storage there, and a text read over
    // a number or nothing takes it from there: contents of both forms take turns in a match.
    void content(EventContent& c, size_t maxValueBytes, std::string* spare = nullptr) {
        auto keep = [&] {
            if (std::string* s = std::get_if<std::string>(&c); s && spare) spare->swap(*s);
        };
        switch (u8()) {
            case 0: keep(); c = std::monostate{}; return;
            case 1: {
                const int32_t v = i32();
                keep();
                c = v;
                return;
            }
            case 2: {
                std::string* s = std::get_if<std::string>(&c);
                if (!s) {
                    s = &c.emplace<std::string>();
                    if (spare) s->swap(*spare);
                }
                str(*s, maxValueBytes);
                return;
            }
            default: keep(); c = std::monostate{}; fail(); return;
        }
    }

private:
    const uint8_t* p_;
    size_t left_;
    bool ok_ = true;
};

// A bound names the member of the direction's bounds that limits a field.
template <class Bounds>
using Bound = size_t Bounds::*;

// Walks a message's fields writing them; the bounds are the reader's business.
class FieldWriter {
public:
    explicit FieldWriter(WireWriter& w) : w_(w) {}
    void u8(uint8_t v) { w_.u8(v); }
    void boolean(bool v) { w_.boolean(v); }
    void i32(int32_t v) { w_.i32(v); }
    template <class Enum>
    void enumeration(Enum v, Enum /*last*/) {
        w_.u8(static_cast<uint8_t>(v));
    }
    template <class B>
    void str(const std::string& s, Bound<B>) {
        w_.str(s);
    }
    template <class B>
    void strings(const std::vector<std::string>& list, Bound<B> /*count*/, Bound<B> /*bytes*/) {
        w_.strings(list);
    }
    template <class B>
    void props(const Props& p, Bound<B> /*count*/, Bound<B> /*keyBytes*/, Bound<B> /*valueBytes*/) {
        w_.props(p);
    }
    template <class B>
    void content(const EventContent& c, Bound<B> /*valueBytes*/) {
        w_.content(c);
    }
    // A part with fields of its own, inside a message.
    template <class T>
    void record(const T& part) {
        T::fields(part, *this);
    }
    template <class T, class B>
    void records(const std::vector<T>& list, Bound<B> /*count*/) {
        w_.varint(static_cast<uint32_t>(list.size()));
        for (const auto& part : list) T::fields(part, *this);
    }

private:
    WireWriter& w_;
};

// Walks a message's fields reading them, each within its bound.
template <class Bounds>
class FieldReader {
public:
    FieldReader(WireReader& r, const Bounds& b, std::string* spareText = nullptr) : r_(r), b_(b), spare_(spareText) {}
    void u8(uint8_t& v) { v = r_.u8(); }
    void boolean(bool& v) { v = r_.boolean(); }
    void i32(int32_t& v) { v = r_.i32(); }
    template <class Enum>
    void enumeration(Enum& v, Enum last) {
        uint8_t raw = r_.u8();
        if (raw > static_cast<uint8_t>(last)) r_.fail();
        v = static_cast<Enum>(raw);
    }
    void str(std::string& s, Bound<Bounds> maxBytes) { r_.str(s, b_.*maxBytes); }
    void strings(std::vector<std::string>& list, Bound<Bounds> maxCount, Bound<Bounds> maxBytes) {
        list = r_.strings(b_.*maxCount, b_.*maxBytes);
    }
    void props(Props& p, Bound<Bounds> maxCount, Bound<Bounds> maxKeyBytes, Bound<Bounds> maxValueBytes) {
        p = r_.props(b_.*maxCount, b_.*maxKeyBytes, b_.*maxValueBytes);
    }
    void content(EventContent& c, Bound<Bounds> maxValueBytes) { r_.content(c, b_.*maxValueBytes, spare_); }
    template <class T>
    void record(T& part) {
        T::fields(part, *this);
    }
    template <class T>
    void records(std::vector<T>& list, Bound<Bounds> maxCount) {
        // A message read over an earlier one (decodeMessageInto) starts its list afresh.
        list.clear();
        uint32_t n = r_.count(b_.*maxCount);
        for (uint32_t i = 0; i < n && r_.ok(); ++i) T::fields(list.emplace_back(), *this);
    }

private:
    WireReader& r_;
    const Bounds& b_;
    std::string* spare_;  // see WireReader::content
};

// Messages without a field declare no fields().
template <class M>
concept HasFields = requires(const M& m, FieldWriter& w) { M::fields(m, w); };

// Kinds are bytes of their own, never zero, so a zero byte never decodes.
template <class Variant>
constexpr bool kindsAreDistinct() {
    return []<size_t... I>(std::index_sequence<I...>) {
        const uint8_t kinds[] = {std::variant_alternative_t<I, Variant>::kind...};
        for (size_t i = 0; i < sizeof...(I); ++i) {
            if (kinds[i] == 0) return false;
            for (size_t j = 0; j < i; ++j)
                if (kinds[i] == kinds[j]) return false;
        }
        return true;
    }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// One message of kind M, written from `m`: M itself, or anything with M's fields under the same
// names (references to the caller's values, so nothing is copied just to be written).
template <class M, class Source>
void writeMessage(WireWriter& w, const Source& m) {
    w.u8(M::kind);
    if constexpr (HasFields<M>) {
        FieldWriter fields(w);
        M::fields(m, fields);
    }
}

// Appends the message to `out`.
template <class Variant>
void encodeMessageInto(const Variant& message, std::string& out) {
    WireWriter w(out);
    std::visit([&w](const auto& m) { writeMessage<std::decay_t<decltype(m)>>(w, m); }, message);
}

template <class Variant>
std::string encodeMessage(const Variant& message) {
    std::string out;
    encodeMessageInto(message, out);
    return out;
}

// Where in Variant the message of kind byte `kind` is (variant_size when none is).
template <class Variant>
constexpr size_t indexOfKind(uint8_t kind) {
    return [kind]<size_t... I>(std::index_sequence<I...>) {
        size_t at = sizeof...(I);
        (void)((kind == std::variant_alternative_t<I, Variant>::kind ? (at = I, true) : false) || ...);
        return at;
    }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// One message of each kind of Variant, in the order of the variant: storage for a reader that
// reads each message over the last one of its kind (see decodeMessageInto).
template <class Variant>
auto messageOfEachKind() {
    return []<size_t... I>(std::index_sequence<I...>) {
        return std::array<Variant, sizeof...(I)>{Variant(std::in_place_index<I>)...};
    }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// Reads a message over whatever `out` holds: false with the reason in `error` (and `out` holding
// nothing to be read) when the bytes are no message. A message of the kind `out` already holds
// is read field by field over the old one, every field written afresh, so its texts and lists
// keep their storage: a reader that keeps one message for all it reads allocates only when a
// message is larger than any before it. `spareText`, when given, keeps an event content's text
// storage across contents of other forms (see WireReader::content).
template <class Variant, class Bounds>
bool decodeMessageInto(Variant& out, const void* data, size_t size, const Bounds& bounds, std::string* error,
                       std::string* spareText = nullptr) {
    auto refuse = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (size == 0) return refuse("empty message");
    if (size > bounds.maxMessageBytes) return refuse("message too large");
    WireReader r(data, size);
    const uint8_t kind = r.u8();
    const bool known = [&]<size_t... I>(std::index_sequence<I...>) {
        return ((kind == std::variant_alternative_t<I, Variant>::kind
                     ? (out.index() != I ? (out.template emplace<I>(), true) : true)
                     : false) ||
                ...);
    }(std::make_index_sequence<std::variant_size_v<Variant>>{});
    if (!known) return refuse("unknown message kind");
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (HasFields<M>) {
                FieldReader<Bounds> fields(r, bounds, spareText);
                M::fields(m, fields);
            }
        },
        out);
    if (!r.atEnd()) return refuse(r.ok() ? "trailing bytes" : "malformed message");
    return true;
}

// Any byte string gives a message or nullopt with the reason in `error`.
template <class Variant, class Bounds>
std::optional<Variant> decodeMessage(const void* data, size_t size, const Bounds& bounds, std::string* error) {
    std::optional<Variant> out(std::in_place);
    if (!decodeMessageInto(*out, data, size, bounds, error)) out.reset();
    return out;
}

}  // namespace ludo::protocol
