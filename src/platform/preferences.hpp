#pragma once
// The device's local preference store: integers and strings under string keys,
// kept in one file that is replaced atomically on flush. A missing, empty or
// damaged file reads as no keys at all, and the next flush writes a sound one.
#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace ludo {

class PreferenceStore {
public:
    // An empty path keeps the preferences in memory only.
    explicit PreferenceStore(std::string path = {});

    int32_t GetInt(const std::string& key, int32_t fallback = 0) const;
    std::string GetString(const std::string& key, const std::string& fallback = {}) const;
    bool HasKey(const std::string& key) const;
    void SetInt(const std::string& key, int32_t value);
    void SetString(const std::string& key, const std::string& value);
    void DeleteKey(const std::string& key);
    void DeleteAll();
    // Writes to the file; false (and the reason) when it could not.
    bool Save(std::string* error = nullptr);

    const std::string& path() const { return path_; }
    // Whether the file read at start was damaged (it was then taken as empty).
    bool loadedDamaged() const { return damaged_; }

private:
    void load();
    std::string path_;
    std::map<std::string, std::variant<int32_t, std::string>> values_;
    bool dirty_ = false;
    bool damaged_ = false;
};

}  // namespace ludo
