/*
 * Keeps typed preferences in a map and mirrors them to a line-based text file. The constructor
 * reads the file once; the getters and setters then touch just the map, and setters mark it dirty.
 * Save writes the whole map to a temporary file and renames it over the old one, so changes reach
 * the disk only through a Save call. The dirty flag decides whether Save does any work, and load
 * raises it too when it rejects a file.
 */
#include "platform/preferences.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ludo {
namespace {

constexpr const char* kHeader = "ludo-preferences 1";

// Keys and strings are written with the few characters that would break a line escaped.
std::string escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            // The backslash itself is doubled so the two characters backslash and n in a string
            // come back as those two, not as a line break.
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out;
}

// Reverses escape. False means a lone backslash at the end or an unknown escape; out then holds a
// partial result that must not be used.
bool unescape(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) return false;
        switch (s[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: return false;
        }
    }
    return true;
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path) : path_(std::move(path)) { load(); }

void PreferenceStore::load() {
    if (path_.empty()) return;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;  // first start: no file yet
    std::string line;
    if (!std::getline(in, line)) return;  // empty file
    // The comparison is exact, so a different format number or a carriage return before the line
    // break also rejects the file.
    if (line != kHeader) {
        damaged_ = true;
        dirty_ = true;
        return;
    }
    std::map<std::string, std::variant<int32_t, std::string>> read;
    // Line form: "i<TAB>key<TAB>value" or "s<TAB>key<TAB>value"; the file ends with "end".
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        auto t1 = line.find('\t');
        // For "i<TAB>coins<TAB>250", t1 is 1 and t2 is 7, so the key is the 5 characters from 2
        // and the value starts at 8. Escaped keys hold no raw tab, which makes the second tab a
        // sure boundary.
        auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t1 != 1 || t2 == std::string::npos) {
            damaged_ = true;
            break;
        }
        std::string key, value;
        if (!unescape(line.substr(2, t2 - 2), key) || !unescape(line.substr(t2 + 1), value)) {
            damaged_ = true;
            break;
        }
        if (line[0] == 'i') {
            char* end = nullptr;
            errno = 0;
            long long v = std::strtoll(value.c_str(), &end, 10);
            // strtoll reports overflow only through errno, hence the reset before it. The end
            // pointer catches trailing text such as "12x", and the range test catches values like
            // 3000000000 that fit long long but not int32_t.
            if (value.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) {
                damaged_ = true;
                break;
            }
            read[key] = int32_t(v);
        } else if (line[0] == 's') {
            read[key] = value;
        } else {
            damaged_ = true;
            break;
        }
    }
    if (!ended) damaged_ = true;
    if (damaged_) {
        // A half-written or edited file is not trusted at all: defaults, rewritten on the next flush.
        dirty_ = true;
        return;
    }
    // Entries are collected in a local map and moved in only here, so a file that fails halfway
    // leaves no keys behind.
    values_ = std::move(read);
}

int32_t PreferenceStore::GetInt(const std::string& key, int32_t fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    // A key holding the other type gives the fallback, although HasKey answers true for it.
    if (auto* v = std::get_if<int32_t>(&it->second)) return *v;
    return fallback;
}

std::string PreferenceStore::GetString(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    return fallback;
}

bool PreferenceStore::HasKey(const std::string& key) const { return values_.count(key) != 0; }

void PreferenceStore::SetInt(const std::string& key, int32_t value) {
    values_[key] = value;
    dirty_ = true;
}

void PreferenceStore::SetString(const std::string& key, const std::string& value) {
    values_[key] = value;
    dirty_ = true;
}

void PreferenceStore::DeleteKey(const std::string& key) {
    // Deleting an absent key changes nothing and so causes no write.
    if (values_.erase(key)) dirty_ = true;
}

void PreferenceStore::DeleteAll() {
    values_.clear();
    dirty_ = true;
}

bool PreferenceStore::Save(std::string* error) {
    if (path_.empty() || !dirty_) return true;
    std::ostringstream out;
    out << kHeader << '\n';
    for (auto& [key, value] : values_) {
        if (auto* i = std::get_if<int32_t>(&value))
            out << "i\t" << escape(key) << '\t' << *i << '\n';
        else
            out << "s\t" << escape(key) << '\t' << escape(std::get<std::string>(value)) << '\n';
    }
    out << "end\n";
    std::string text = out.str();
    std::string tmp = path_ + ".tmp";
    // The temporary name is next to the target, keeping the rename within one directory. O_TRUNC
    // clears leftovers of an interrupted save, and 0600 gives a new file to its owner alone.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        if (error) *error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The reason is taken before close and unlink, which may overwrite errno.
            if (error) *error = "cannot write " + tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        // write may accept only part of the text; the loop goes on from the first unwritten byte.
        done += size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
        if (error) *error = "cannot replace " + path_ + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    // Reached only after the rename, so a failed save stays dirty and the next call tries again.
    dirty_ = false;
    damaged_ = false;
    return true;
}

}  // namespace ludo
