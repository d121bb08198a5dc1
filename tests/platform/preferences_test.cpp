// The preference store keeps the player's switches and login across restarts. A
// half-written or hand-edited file must never stop the game from starting: it reads
// as no keys at all and the next flush replaces it with a sound one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device.hpp"
#include "platform/preferences.hpp"

namespace fs = std::filesystem;

namespace ludo {
namespace {

// Gives each test a folder of its own with the store's path inside it. The path is only a name at
// first: no file exists until a test writes one or a store saves.
class PreferencesFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test runs at the same time from sharing a
        // folder. It is removed before it is created, so files from an earlier run that broke off
        // cannot leak in.
        dir_ = fs::temp_directory_path() /
               ("ludo-prefs-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "prefs").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& bytes) {
        // Binary mode keeps the bytes as given. The damage cases depend on exact CR and newline
        // characters, which a text stream may translate on some platforms.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Lists whatever lies in the folder besides the store's own file, which is how the tests
    // notice a temporary left behind.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != "prefs") out.push_back(e.path().filename().string());
        return out;
    }

    fs::path dir_;
    std::string path_;
};

// A file that does not exist is the normal first start, not damage, and every read gives back the
// default it was passed.
TEST_F(PreferencesFile, MissingFileReadsAsDefaults) {
    PreferenceStore p(path_);
    EXPECT_FALSE(p.loadedDamaged());
    EXPECT_FALSE(p.HasKey("EnableSounds"));
    EXPECT_EQ(p.GetInt("GamesPlayed", 1), 1);
    EXPECT_EQ(p.GetString("LoggedType", "none"), "none");
}

// Each of these files is what a crash mid-write, a full disk or a curious player could leave.
TEST_F(PreferencesFile, DamagedFilesReadAsDefaultsAndAreRewrittenSoundly) {
    // A sound file has a header with a version, then one line per key made of type, key and value
    // with tabs between them, and a closing "end". That last line is what shows that the file was
    // written to its end.
    const std::string good = "ludo-preferences 1\ni\tBoard\t3\ns\tLoggedType\tGuest\nend\n";
    struct Case {
        const char* what;
        std::string bytes;
        bool damaged;
    };
    // Cutting 4 bytes from good removes just "end" and its newline. The first 30 bytes hold the
    // header (19), the Board line (10) and the single letter "s" of the next. 2147483648 is one
    // more than an int32_t can hold. An empty file is the one case that does not count as damaged.
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"garbage", "\x7f\x45LF\x01\x02\x00\xff garbage", true},
        {"only a newline", "\n", true},
        {"wrong header", "ludo-preferences 2\ni\tBoard\t3\nend\n", true},
        {"header with CR", "ludo-preferences 1\r\ni\tBoard\t3\r\nend\r\n", true},
        {"header only", "ludo-preferences 1\n", true},
        {"truncated before end", good.substr(0, good.size() - 4), true},
        {"truncated mid-line", good.substr(0, 30), true},
        {"not a number", "ludo-preferences 1\ni\tBoard\tthree\nend\n", true},
        {"empty number", "ludo-preferences 1\ni\tBoard\t\nend\n", true},
        {"number too large", "ludo-preferences 1\ni\tBoard\t2147483648\nend\n", true},
        {"trailing junk after number", "ludo-preferences 1\ni\tBoard\t3x\nend\n", true},
        {"unknown type", "ludo-preferences 1\nf\tBoard\t3.5\nend\n", true},
        {"missing value tab", "ludo-preferences 1\ni\tBoard\nend\n", true},
        {"long type tag", "ludo-preferences 1\nint\tBoard\t3\nend\n", true},
        {"bad escape", "ludo-preferences 1\ns\tLoggedType\tGu\\qest\nend\n", true},
        {"escape at end", "ludo-preferences 1\ns\tLoggedType\tGuest\\\nend\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.bytes);
        {
            PreferenceStore p(path_);
            EXPECT_EQ(p.loadedDamaged(), c.damaged);
            // A damaged file is not trusted at all, not even the lines before the damage.
            EXPECT_FALSE(p.HasKey("Board"));
            EXPECT_FALSE(p.HasKey("LoggedType"));
            EXPECT_EQ(p.GetInt("Board", 0), 0);
            std::string error;
            // Save has to write even though no key was set, because the broken file is still on
            // disk. Once it succeeds, the store no longer reports damage.
            ASSERT_TRUE(p.Save(&error)) << error;
            EXPECT_FALSE(p.loadedDamaged());
        }
        if (c.damaged) {
            EXPECT_EQ(read(), "ludo-preferences 1\nend\n");  // rewritten though nothing was set
        }
        PreferenceStore again(path_);
        EXPECT_FALSE(again.loadedDamaged());
        // The rewritten file must also be usable: a value set through a second store has to reach
        // a third.
        again.SetInt("Board", 2);
        ASSERT_TRUE(again.Save());
        PreferenceStore third(path_);
        EXPECT_FALSE(third.loadedDamaged());
        EXPECT_EQ(third.GetInt("Board"), 2);
    }
}

// The keys and values hold the characters the format itself uses: tabs, newlines, backslashes and
// the word "end". Without escaping, any of them could split a line or close the file early. The
// path is the reverse trap, since its backslash followed by n must not come back as a newline.
TEST_F(PreferencesFile, ValuesSurviveARestartExactly) {
    struct Str {
        std::string key, value;
    };
    const std::vector<Str> strings = {
        {"LoggedType", "EmailAccount"},
        {"email_account", "a.b@example.org"},
        {"empty", ""},
        {"with newline", "line one\nline two"},
        {"with tab\tin key", "tab\there"},
        {"backslashes", "C:\\path\\n not a newline"},
        {"carriage", "a\rb"},
        {"end", "end"},
        {"unicode", "Zo\xc3\xab \xe2\x9c\x93"},
        {"", "empty key"},
    };
    struct Int {
        std::string key;
        int32_t value;
    };
    const std::vector<Int> ints = {{"EnableSounds", 1}, {"zero", 0}, {"min", INT32_MIN}, {"max", INT32_MAX}, {"neg", -8}};
    {
        // This store goes away before the next one is made, so the values below can only come from
        // the file.
        PreferenceStore p(path_);
        for (auto& s : strings) p.SetString(s.key, s.value);
        for (auto& i : ints) p.SetInt(i.key, i.value);
        ASSERT_TRUE(p.Save());
    }
    PreferenceStore p(path_);
    ASSERT_FALSE(p.loadedDamaged());
    // The defaults "absent" and 12345 occur in neither table, so a lost key cannot pass for a
    // stored value.
    for (auto& s : strings) EXPECT_EQ(p.GetString(s.key, "absent"), s.value) << s.key;
    for (auto& i : ints) EXPECT_EQ(p.GetInt(i.key, 12345), i.value) << i.key;
}

TEST_F(PreferencesFile, SetGetDeleteAndDeleteAll) {
    PreferenceStore p(path_);
    p.SetInt("PP", 1);
    p.SetString("LoggedType", "Guest");
    EXPECT_TRUE(p.HasKey("PP"));
    EXPECT_EQ(p.GetInt("PP"), 1);

    // A key holds one value of one kind; asking for the other kind gives the default.
    EXPECT_EQ(p.GetString("PP", "dflt"), "dflt");
    EXPECT_EQ(p.GetInt("LoggedType", 7), 7);
    // Setting a key with the other kind replaces the old value. The number is gone and GetInt
    // falls back to its default.
    p.SetString("PP", "now text");
    EXPECT_EQ(p.GetInt("PP", 9), 9);
    EXPECT_EQ(p.GetString("PP"), "now text");

    p.DeleteKey("PP");
    EXPECT_FALSE(p.HasKey("PP"));
    EXPECT_TRUE(p.HasKey("LoggedType"));
    p.DeleteKey("never there");  // nothing happens
    ASSERT_TRUE(p.Save());
    // Each of these short-lived stores reads the file anew, so they check what was saved and not
    // what p holds in memory.
    EXPECT_FALSE(PreferenceStore(path_).HasKey("PP"));
    EXPECT_EQ(PreferenceStore(path_).GetString("LoggedType"), "Guest");

    p.DeleteAll();
    EXPECT_FALSE(p.HasKey("LoggedType"));
    // DeleteAll empties the store in memory at once, but the file follows only with this Save.
    ASSERT_TRUE(p.Save());
    PreferenceStore cleared(path_);
    EXPECT_FALSE(cleared.HasKey("LoggedType"));
    EXPECT_EQ(cleared.GetInt("GamesPlayed", 1), 1);
}

TEST_F(PreferencesFile, SaveReplacesTheFileAndLeavesNoTemporary) {
    PreferenceStore p(path_);
    // Saving again and again over an existing file must work each time, with the new value
    // readable and no temporary beside it after every round.
    for (int i = 0; i < 5; ++i) {
        p.SetInt("Board", i);
        ASSERT_TRUE(p.Save());
        EXPECT_TRUE(leftovers().empty());
        EXPECT_EQ(PreferenceStore(path_).GetInt("Board", -1), i);
    }
}

TEST_F(PreferencesFile, AStaleTemporaryFromACrashIsIgnoredAndReplaced) {
    write("ludo-preferences 1\ni\tBoard\t4\nend\n");
    {
        // This temporary holds a different value, 9 against 4, and lacks its "end" line. Loading
        // must take the real file only, and the next Save must cope with a name that is already in
        // use.
        std::ofstream tmp(path_ + ".tmp");
        tmp << "ludo-preferences 1\ni\tBoard\t9\n";  // the crash came before the rename
    }
    PreferenceStore p(path_);
    EXPECT_EQ(p.GetInt("Board"), 4);
    p.SetInt("Board", 5);
    ASSERT_TRUE(p.Save());
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(PreferenceStore(path_).GetInt("Board"), 5);
}

TEST_F(PreferencesFile, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    write("ludo-preferences 1\ni\tBoard\t4\nend\n");
    PreferenceStore p(path_);
    p.SetInt("Board", 6);
    // A folder stands where the temporary file should go, so opening it for writing fails even
    // with full rights.
    fs::create_directories(path_ + ".tmp");  // the temporary cannot be written, whoever we run as
    std::string error;
    EXPECT_FALSE(p.Save(&error));
    EXPECT_FALSE(error.empty());
    // The old value is still readable, so the failed Save did not touch the real file before its
    // temporary was complete.
    EXPECT_EQ(PreferenceStore(path_).GetInt("Board"), 4);
    EXPECT_EQ(p.GetInt("Board"), 6);  // the running game keeps the new value
    fs::remove_all(path_ + ".tmp");
    ASSERT_TRUE(p.Save(&error)) << error;  // and writes it once it can
    EXPECT_EQ(PreferenceStore(path_).GetInt("Board"), 6);
}

// Here the folder stands at the store's own path. Loading must give a store without keys, and Save
// must answer false with a reason.
TEST_F(PreferencesFile, APathThatIsAFolderDoesNotCrash) {
    fs::create_directories(path_);
    PreferenceStore p(path_);
    EXPECT_FALSE(p.HasKey("Board"));
    p.SetInt("Board", 1);
    std::string error;
    EXPECT_FALSE(p.Save(&error));
    EXPECT_FALSE(error.empty());
}

TEST_F(PreferencesFile, TheDeviceFlushesItsPreferencesWhenItStops) {
    {
        // No Save is called here. The device goes out of scope at the closing brace, and its end
        // alone has to bring the value to disk.
        Device d(Engine::Options{.seed = 0, .preferencesPath = path_, .logPath = {}}, "phone");
        d.engine().prefs().SetInt("GameRated", 1);
    }
    EXPECT_EQ(PreferenceStore(path_).GetInt("GameRated"), 1);
}

// A store made without a path has no file that could fail, so Save answers true and the values
// stay readable from memory.
TEST(PreferencesInMemory, WorksWithoutAFile) {
    PreferenceStore p;
    p.SetInt("EnableVibrations", 1);
    EXPECT_TRUE(p.Save());
    EXPECT_EQ(p.GetInt("EnableVibrations"), 1);
}

}  // namespace
}  // namespace ludo
