/*
 * Keeps named secrets as libsodium secretbox texts in one small file. Set and Get load that file
 * on first use and then work on the map in memory; Set seals the value and rewrites the whole
 * file, while Get decrypts the stored text afresh. Both sealing and opening first go through
 * ensureKey, which reads or makes the key once and holds it in key_.
 */
#include "platform/credential_store.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace ludo {

namespace {

bool readWhole(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[256];
    ssize_t n;
    out.clear();
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(fd);
    // Only a zero from read means the end was reached; after an error the bytes so far don't
    // count.
    return n == 0;
}

// Made with O_EXCL and mode 0600 so that no other user ever sees the key, not even briefly.
bool writeNew(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The data is flushed before success is reported, because save then renames the file into
    // place and a crash must not leave an empty one there. A partial file is removed, or O_EXCL
    // would refuse the next attempt.
    bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

CredentialStore::CredentialStore(std::string path) : path_(std::move(path)) {}

bool CredentialStore::ensureKey() {
    if (!key_.empty()) return true;
    if (sodium_init() < 0) return false;
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    const std::string keyPath = path_.empty() ? std::string() : path_ + ".key";
    // Without a path the random key lasts as long as this object, and so do the texts it sealed.
    if (keyPath.empty()) {
        randombytes_buf(key.data(), key.size());
        key_ = key;
        return true;
    }
    std::string stored;
    if (readWhole(keyPath, stored)) {
        if (stored.size() != key.size()) return false;  // someone else's file: never overwrite it
        key_ = stored;
        return true;
    }
    randombytes_buf(key.data(), key.size());
    if (!writeNew(keyPath, key)) {
        // Another device of this folder may have made it a moment ago.
        if (readWhole(keyPath, stored) && stored.size() == key.size()) {
            key_ = stored;
            return true;
        }
        return false;
    }
    key_ = key;
    return true;
}

std::string CredentialStore::Seal(const std::string& secret) {
    if (!ensureKey()) return {};
    // Layout: 24-byte nonce, then 16-byte tag and ciphertext. An empty secret still gives 40
    // bytes, or 54 base64 characters, so an empty result can only mean failure. The nonce must be
    // new for each call: repeating one under the same key breaks the encryption.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key_.data()));
    std::string text(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The encoded length counts the closing zero byte, which must not stay in the string.
    text.resize(text.find('\0'));
    return text;
}

std::optional<std::string> CredentialStore::Open(const std::string& sealed) {
    if (!ensureKey()) return std::nullopt;
    std::vector<unsigned char> box(sealed.size());
    size_t len = 0;
    // Decoding yields fewer bytes than there are characters, so the buffer suffices. The length
    // check must precede the subtraction below, which would wrap round on a short text.
    if (sodium_base642bin(box.data(), box.size(), sealed.data(), sealed.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   box.data() + crypto_secretbox_NONCEBYTES, len - crypto_secretbox_NONCEBYTES,
                                   box.data(), reinterpret_cast<const unsigned char*>(key_.data())) != 0)
        return std::nullopt;
    return plain;
}

// One entry a line: its name, a blank, its sealed text (names hold no blank or line break).
void CredentialStore::load() {
    if (loaded_) return;
    loaded_ = true;
    std::string text;
    if (path_.empty() || !readWhole(path_, text)) return;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a break still counts: at then lands past the end and stops the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0) continue;
        sealed_[line.substr(0, blank)] = line.substr(blank + 1);
    }
}

bool CredentialStore::save() {
    if (path_.empty()) return true;
    std::string text;
    for (const auto& [name, box] : sealed_) text += name + " " + box + "\n";
    // A leftover from an interrupted save has to go first, since writeNew refuses an existing
    // file.
    const std::string tmp = path_ + ".tmp";
    ::unlink(tmp.c_str());
    if (!writeNew(tmp, text)) return false;
    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool CredentialStore::Set(const std::string& name, const std::string& secret) {
    // These are the file's own separators, so a name holding one would be read back wrongly.
    if (name.empty() || name.find_first_of(" \n") != std::string::npos) return false;
    load();
    std::string box = Seal(secret);
    if (box.empty()) return false;
    sealed_[name] = box;
    return save();
}

std::optional<std::string> CredentialStore::Get(const std::string& name) {
    load();
    auto it = sealed_.find(name);
    if (it == sealed_.end()) return std::nullopt;
    return Open(it->second);
}

void CredentialStore::Delete(const std::string& name) {
    load();
    if (sealed_.erase(name)) save();
}

void CredentialStore::DeleteAll() {
    load();
    sealed_.clear();
    save();
}

}  // namespace ludo
