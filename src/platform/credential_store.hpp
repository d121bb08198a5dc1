#pragma once
// The device's protected credential storage: named secrets (the e-mail account's password),
// each sealed with a key that lives in a file of its own, readable by the user alone. The
// entries file holds only sealed texts, so it is worthless without the key file; both are
// written with mode 0600, the entries atomically (temporary file and rename).
#include <map>
#include <optional>
#include <string>

namespace ludo {

class CredentialStore {
public:
    // `path` is the entries file, and `path` + ".key" the key. Empty: in memory for this run.
    explicit CredentialStore(std::string path = {});

    // False when the secret could not be kept (no key could be read or made, or no write).
    bool Set(const std::string& name, const std::string& secret);
    // Nothing when absent, sealed with another key, or damaged.
    std::optional<std::string> Get(const std::string& name);
    void Delete(const std::string& name);
    void DeleteAll();

    // The sealing itself, for what is kept elsewhere.
    std::string Seal(const std::string& secret);
    std::optional<std::string> Open(const std::string& sealed);

private:
    bool ensureKey();
    void load();
    bool save();
    std::string path_;
    std::string key_;  // empty until read or made
    std::map<std::string, std::string> sealed_;
    bool loaded_ = false;
};

}  // namespace ludo
