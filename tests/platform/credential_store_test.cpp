// The credential store: a secret comes back to the next run from the same files, never sits
// in them in the clear, and is lost (not misread) when the key or the entry is not its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/credential_store.hpp"

namespace ludo {
namespace {

// Each test drives a CredentialStore on a path in its own temporary directory, then opens another
// on the same path to stand for the next run. The helpers read the files directly, past the store,
// to check their content and permissions. The damage test repeats set, spoil and reopen for each
// kind of harm. The memory test needs no fixture because it gives no path.
class CredentialFiles : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("ludo-cred-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path() const { return (dir / "credentials").string(); }
    // A file that can't be opened reads as an empty string, in which no secret is found; the mode
    // checks are what show that the files exist.
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The mask drops the file type, so a regular file's 0100600 gives 0600. A failed stat gives 0,
    // which can't pass for 0600.
    static unsigned mode(const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
    }
};

TEST_F(CredentialFiles, ASecretComesBackNextRunSealedAndReadableByTheUserAlone) {
    {
        CredentialStore store(path());
        ASSERT_TRUE(store.Set("password", "open sesame"));
        ASSERT_TRUE(store.Set("other", "x"));
        EXPECT_EQ(store.Get("password"), "open sesame");
    }
    EXPECT_EQ(read(path()).find("open sesame"), std::string::npos);
    EXPECT_EQ(mode(path()), 0600u);
    EXPECT_EQ(mode(path() + ".key"), 0600u);
    CredentialStore again(path());
    EXPECT_EQ(again.Get("password"), "open sesame");
    again.Delete("password");
    // `again` is still alive here, so the deletion must be in the file by the time Delete returns.
    EXPECT_FALSE(CredentialStore(path()).Get("password").has_value());
    EXPECT_EQ(CredentialStore(path()).Get("other"), "x");
}

TEST_F(CredentialFiles, AForeignKeyOrADamagedEntryGivesNothingRatherThanAWrongSecret) {
    {
        CredentialStore store(path());
        ASSERT_TRUE(store.Set("password", "open sesame"));
    }
    const std::string entries = read(path());
    struct Case {
        const char* why;
        std::function<void()> spoil;
    };
    // The key of the wrong size stays last: the check after the loop reads the key file as that
    // row left it.
    const Case cases[] = {
        {"another key", [&] { std::ofstream(path() + ".key", std::ios::binary) << std::string(32, 'k'); }},
        {"a flipped character", [&] {
             std::string e = entries;
             e[e.size() - 3] = e[e.size() - 3] == 'A' ? 'B' : 'A';
             std::ofstream(path(), std::ios::binary) << e;
         }},
        {"a cut entry", [&] { std::ofstream(path(), std::ios::binary) << entries.substr(0, 20) << "\n"; }},
        {"a key of the wrong size", [&] { std::ofstream(path() + ".key", std::ios::binary) << "short"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CredentialStore(path()).DeleteAll();
        // Otherwise the key file written by an earlier row would still be there when the store is
        // set up again.
        std::filesystem::remove(path() + ".key");
        {
            CredentialStore store(path());
            ASSERT_TRUE(store.Set("password", "open sesame"));
        }
        c.spoil();
        EXPECT_FALSE(CredentialStore(path()).Get("password").has_value());
    }
    // A key file of the wrong size is never overwritten: it may be someone else's.
    EXPECT_EQ(read(path() + ".key"), "short");
}

TEST(CredentialMemory, WithoutAPathSecretsLastForTheRunOnly) {
    CredentialStore store;
    ASSERT_TRUE(store.Set("password", "p"));
    EXPECT_EQ(store.Get("password"), "p");
    EXPECT_FALSE(store.Set("a name with blanks", "p"));
    // A second store without a path starts empty while the first still holds its password.
    EXPECT_FALSE(CredentialStore().Get("password").has_value());
}

}  // namespace
}  // namespace ludo
