/*
 * Keeps the server's folder private and supplies its secret, which is hex text on disk and raw
 * bytes in memory. Failures come back as false or an empty string, with the reason in the caller's
 * error string when one is given. The secret file is opened first, and only if it does not exist
 * is a key made, written and synced under a temporary name, then linked to the real one. If
 * another process linked first, a second round reads that process's key.
 */
#include "services/host/data_files.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ludo::host {

namespace {

std::string why(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// A bare file name has no parent, so "secret" gives "." and "data/secret" gives "data".
std::string parentOf(const std::string& path) {
    auto p = std::filesystem::path(path).parent_path();
    return p.empty() ? "." : p.string();
}

// A new name in the folder's own directory entry survives a crash once the folder is synced.
void syncFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: by now the key is synced and linked, so a folder that cannot be opened does not
    // undo the success.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Returns the decoded bytes, not the text, and leaves closing fd to the caller. Trailing line ends
// and spaces are cut before decoding, because a new key is written with a newline after it.
std::string readSecret(int fd, const std::string& path, std::string* error) {
    std::string hex;
    char buf[512];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = why("the secret file " + path + " is there but cannot be read", errno);
            return {};
        }
        if (n == 0) break;
        hex.append(buf, static_cast<size_t>(n));
        if (hex.size() > 4096) break;
    }
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' ')) hex.pop_back();
    if (hex.empty()) {
        if (error)
            *error = "the secret file " + path +
                     " is empty; put the server's secret back in it, or remove it to make a new one (which logs "
                     "every player out)";
        return {};
    }
    // Two digits make one byte, so 64 digits give 32 bytes and pass, while 62 give 31 and fail.
    // With no end pointer passed, sodium_hex2bin also fails when characters are left over.
    std::string raw(hex.size() / 2, '\0');
    size_t len = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), hex.data(), hex.size(), nullptr,
                       &len, nullptr) != 0 ||
        len < 32) {
        if (error) *error = "the secret file " + path + " is not a hex key of at least 32 bytes";
        return {};
    }
    raw.resize(len);
    return raw;
}

}  // namespace

bool makePrivateFolder(const std::string& path, std::string* error) {
    std::error_code ec;
    std::filesystem::path p(path);
    // The result is ignored because mkdir below fails, with a reason, if the parents are still
    // missing.
    if (!p.parent_path().empty()) std::filesystem::create_directories(p.parent_path(), ec);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = why("cannot make the data folder " + path, errno);
        return false;
    }
    struct stat st {};
    // EEXIST also covers a plain file of that name, so the kind is checked here. stat follows a
    // symbolic link, so a link to a folder is accepted.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = "the data folder " + path + " is not a folder";
        return false;
    }
    // A folder already there with 0755, say, is tightened to 0700; one that is right is not
    // touched.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        if (error) *error = why("cannot make the data folder " + path + " private", errno);
        return false;
    }
    return true;
}

void makeFilePrivate(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link is passed over and its target keeps its
    // mode.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600)
        ::chmod(path.c_str(), 0600);
}

std::string loadOrCreateSecretFile(const std::string& path, std::string* error) {
    if (sodium_init() < 0) {
        if (error) *error = "libsodium failed to start";
        return {};
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::string secret = readSecret(fd, path, error);
            ::close(fd);
            return secret;
        }
        // Only a missing file leads on to a new key; a permission error, for one, must not.
        if (errno != ENOENT) {
            if (error) *error = why("the secret file " + path + " is there but cannot be read", errno);
            return {};
        }

        unsigned char key[32];
        randombytes_buf(key, sizeof key);
        char hex[65];
        sodium_bin2hex(hex, sizeof hex, key, sizeof key);
        std::string text = std::string(hex) + "\n";
        char tag[17];
        unsigned char salt[8];
        randombytes_buf(salt, sizeof salt);
        sodium_bin2hex(tag, sizeof tag, salt, sizeof salt);
        // The temporary file sits in the same folder because link() cannot cross file systems.
        std::string tmp = path + ".new-" + tag;
        int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            if (error) *error = why("cannot write the secret file " + path, errno);
            return {};
        }
        size_t off = 0;
        int err = 0;
        while (off < text.size() && !err) {
            ssize_t n = ::write(out, text.data() + off, text.size() - off);
            if (n < 0 && errno == EINTR) continue;
            // A write that takes nothing counts as a full disk, since trying again could loop for
            // ever.
            if (n <= 0) err = n < 0 ? errno : ENOSPC;
            else off += static_cast<size_t>(n);
        }
        // The contents must be on disk before the real name points at them, or a crash could leave
        // an empty secret file.
        if (!err && ::fsync(out) != 0) err = errno;
        if (::close(out) != 0 && !err) err = errno;
        // link() never replaces: a secret another process made meanwhile wins, and we read it.
        if (!err && ::link(tmp.c_str(), path.c_str()) != 0) err = errno;
        ::unlink(tmp.c_str());
        // Someone else's file now has the name: our key is dropped and the next round reads
        // theirs.
        if (err == EEXIST) continue;
        if (err) {
            if (error) *error = why("cannot write the secret file " + path, err);
            return {};
        }
        syncFolder(parentOf(path));
        return std::string(reinterpret_cast<char*>(key), sizeof key);
    }
    if (error) *error = "the secret file " + path + " keeps changing under us";
    return {};
}

}  // namespace ludo::host
