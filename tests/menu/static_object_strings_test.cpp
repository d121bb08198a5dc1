// The fixed values are the same on every device: room keys, chat messages and the
// bought-item indexes rely on that, so a changed phrase or price splits the players.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "base/static_object_strings.hpp"

namespace ludo {
namespace {

using S = StaticObjectStrings;

// The expected values are written out as literals, so a constant cannot change without this table
// being changed too. Each row carries the member's name because the loop shares one EXPECT line,
// and a failure would otherwise not say which constant differs.
TEST(GameConstants, TextsAndAmounts) {
    struct Text {
        const char* member;
        const std::string& value;
        const char* expected;
    };
    const std::vector<Text> texts = {
        {"notificationMessage", S::notificationMessage, "Get your FREE fortune spin!"},
        {"facebookShareLinkTitle", S::facebookShareLinkTitle, "I'm playing Ludo Korvane!. Available on Android and iOS."},
        {"SharePrivateLinkMessage", S::SharePrivateLinkMessage, "Join me in Ludo Korvane. My PRIVATE ROOM CODE is:"},
        {"SharePrivateLinkMessage2", S::SharePrivateLinkMessage2, "Download Ludo Korvane from:"},
        {"ShareScreenShotText", S::ShareScreenShotText,
         "I finished game in Ludo Korvane. It's my score :-) Join me and download Ludo Korvane:"},
        {"facebookInviteMessage", S::facebookInviteMessage, "Come play this great game!"},
        {"waitingForOpponent", S::waitingForOpponent, "Waiting for your opponent"},
    };
    for (auto& t : texts) EXPECT_EQ(t.value, t.expected) << t.member;

    struct Amount {
        const char* member;
        int32_t value, expected;
    };
    // The first three amounts belong together: a guest's 5000 plus the 15000 for linking gives the
    // 20000 that a Facebook player starts with. Changing one of them alone breaks that sum.
    const std::vector<Amount> amounts = {
        {"initCoinsCountGuest", S::initCoinsCountGuest, 5000},
        {"initCoinsCountFacebook", S::initCoinsCountFacebook, 20000},
        {"CoinsForLinkToFacebook", S::CoinsForLinkToFacebook, 15000},
        {"rewardForVideoAd", S::rewardForVideoAd, 250},
        {"rewardCoinsForFriendInvite", S::rewardCoinsForFriendInvite, 250},
        {"rewardCoinsForShareViaFacebook", S::rewardCoinsForShareViaFacebook, 50},
    };
    for (auto& a : amounts) EXPECT_EQ(a.value, a.expected) << a.member;
    EXPECT_FALSE(S::hideCoinsTabInShop);
    EXPECT_TRUE(S::isFourPlayerModeEnabled);
    // EXPECT_FLOAT_EQ allows a few units in the last place, which suits values such as 0.2 that
    // have no exact binary form.
    EXPECT_FLOAT_EQ(S::WaitTimeUntilStartWithBots, 5.0f);
    EXPECT_FLOAT_EQ(S::realtimeDisconnectTimeout, 0.2f);
    EXPECT_FLOAT_EQ(S::realtimeDisconnectTimeoutLong, 300.0f);
}

// Amounts and labels live in two separate lists joined only by their index, so each position is
// checked in both. The labels are not a plain conversion: 2000 stays "2000", 10000 becomes "10k"
// and 1000000 becomes "1M".
TEST(GameConstants, BetTable) {
    const std::vector<std::pair<int32_t, std::string>> table = {
        {500, "500"},   {2000, "2000"}, {10000, "10k"}, {50000, "50k"},
        {250000, "250k"}, {1000000, "1M"}, {2000000, "2M"}, {5000000, "5M"}};
    // The sizes are asserted, not just expected, because the loop indexes both lists by the length
    // of this table and would read past the end of a shorter one.
    ASSERT_EQ(S::bidValues.size(), table.size());
    ASSERT_EQ(S::bidValuesStrings.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(S::bidValues[i], table[i].first) << i;
        EXPECT_EQ(S::bidValuesStrings[i], table[i].second) << i;
    }
}

// Positions are compared as well as contents, so swapping two phrases fails even though the set of
// phrases is unchanged.
TEST(GameConstants, ChatTables) {
    const std::vector<std::string> free = {
        "Please don't kill", "Play Fast", "I will eat you", "You are good", "Well played", "Today is your day",
        "Hehehe", "Unlucky", "Thanks", "Yeah", "Remove Blockade", "Good Game", "Oops", "Today is my day",
        "All the best", "Hi", "Hello", "Nice move"};
    ASSERT_EQ(S::chatMessages.size(), free.size());
    for (size_t i = 0; i < free.size(); ++i) EXPECT_EQ(S::chatMessages[i], free[i]) << i;

    // One row gathers what the constants keep in three parallel tables: the name, the price and
    // the phrases of a pack share the index i. A pack inserted or moved in just one of them would
    // be sold under another pack's name or price.
    struct Pack {
        std::string name;
        int32_t price;
        std::vector<std::string> phrases;
    };
    const std::vector<Pack> packs = {
        {"Motivate", 1000,
         {"Never give up", "You can do it", "I know you have it in you!", "You play like a pro!", "You can win now!",
          "You're great!"}},
        {"Emoticons", 5000, {":)", ":(", ":o", ";D", ":P", ":|"}},
        {"Cheers", 10000,
         {"Keep it going", "Go opponents!", "Fabulastic", "You're awesome", "Best shot ever", "That was amazing"}},
        {"Gags", 50000, {"OMG", "LOL", "ROFL", "O'RLY?!", "CYA", "YOLO"}},
        {"Laughing", 100000, {"Hahaha!!!", "Ho ho ho!!!", "Mwhahahaa", "Jejeje", "Booooo!", "Muuuuuuuhhh!"}},
        {"Talking", 250000, {"Yes", "No", "I don't know", "Maybe", "Definitely", "Of course"}},
    };
    ASSERT_EQ(S::chatNames.size(), packs.size());
    ASSERT_EQ(S::chatPrices.size(), packs.size());
    ASSERT_EQ(S::chatMessagesExtended.size(), packs.size());
    for (size_t i = 0; i < packs.size(); ++i) {
        EXPECT_EQ(S::chatNames[i], packs[i].name);
        EXPECT_EQ(S::chatPrices[i], packs[i].price) << packs[i].name;
        // The bound is fixed at six, so each row above has to list six phrases; a shorter row
        // would be read past its end.
        for (size_t k = 0; k < 6; ++k) EXPECT_EQ(S::chatMessagesExtended[i][k], packs[i].phrases[k]) << packs[i].name;
    }
    // The five emoji prices equal the first five chat pack prices. The length is part of the
    // std::array type, so a table of another size would not compile here.
    EXPECT_EQ(S::emojisPrices, (std::array<int32_t, 5>{1000, 5000, 10000, 50000, 100000}));
}

// Preferences are looked up by these exact strings. A renamed key would not find a value saved
// under the old name, and the player's choice or login would seem to be gone. The member name is
// no guide to the string: EmailAccount is stored as "email_account" and SoundsKey as
// "EnableSounds", so both are listed.
TEST(GameConstants, PreferenceKeyNames) {
    struct Key {
        const char* member;
        const std::string& value;
        const char* expected;
    };
    const std::vector<Key> keys = {
        {"SoundsKey", S::SoundsKey, "EnableSounds"},
        {"VibrationsKey", S::VibrationsKey, "EnableVibrations"},
        {"NotificationsKey", S::NotificationsKey, "EnableNotifications"},
        {"FriendsRequestesKey", S::FriendsRequestesKey, "EnableFriendsRequestes"},
        {"PrivateRoomKey", S::PrivateRoomKey, "EnablePrivateRoomRequestes"},
        {"Board", prefkeys::Board, "Board"},
        {"LastFreeTurnTimeTicks", prefkeys::LastFreeTurnTimeTicks, "LastFreeTurnTimeTicks"},
        {"LoggedType", prefkeys::LoggedType, "LoggedType"},
        {"EmailAccount", prefkeys::EmailAccount, "email_account"},
        {"Password", prefkeys::Password, "password"},
        {"UniqueIdentifier", prefkeys::UniqueIdentifier, "unique_identifier"},
        {"GamesPlayed", prefkeys::GamesPlayed, "GamesPlayed"},
        {"GameRated", prefkeys::GameRated, "GameRated"},
        {"PP", prefkeys::PP, "PP"},
    };
    for (auto& k : keys) EXPECT_EQ(k.value, k.expected) << k.member;
}

// ------------------------------------------------------------------ deployment settings

class DeploymentSettings : public ::testing::Test {
protected:
    // The settings are static and shared by the whole test process, so a value loaded in one test
    // would leak into the others. They are copied here before each test and put back afterwards.
    // The process id in the file name keeps test processes running at the same time from
    // overwriting each other's file.
    void SetUp() override {
        saved_ = {S::AndroidPackageName, S::BackendTitleID, S::RealtimeAppID,     S::ChatServiceAppID,
                  S::notificationTitle,  S::addCoinsHackString, S::storePageLink, S::privacyPolicyLink};
        path_ = (std::filesystem::temp_directory_path() / ("ludo-settings-" + std::to_string(::getpid()) + ".json"))
                    .string();
    }
    // Restores by position, so the indexes must follow the order in which SetUp() filled the list;
    // a new setting has to be added in both places and in current(). Removing the file is no error
    // when a test did not write one.
    void TearDown() override {
        S::AndroidPackageName = saved_[0];
        S::BackendTitleID = saved_[1];
        S::RealtimeAppID = saved_[2];
        S::ChatServiceAppID = saved_[3];
        S::notificationTitle = saved_[4];
        S::addCoinsHackString = saved_[5];
        S::storePageLink = saved_[6];
        S::privacyPolicyLink = saved_[7];
        std::filesystem::remove(path_);
    }
    // The stream is a temporary that is closed at the end of the statement, so the text is on disk
    // before LoadSettings() opens the file. Opening it this way also empties the file, so nothing
    // of an earlier, longer text remains.
    void write(const std::string& json) { std::ofstream(path_) << json; }
    // A snapshot of all eight settings by value. Two snapshots can be compared as a whole, which
    // is how a refused file is shown to have changed none of them.
    std::vector<std::string> current() const {
        return {S::AndroidPackageName, S::BackendTitleID, S::RealtimeAppID,     S::ChatServiceAppID,
                S::notificationTitle,  S::addCoinsHackString, S::storePageLink, S::privacyPolicyLink};
    }
    std::vector<std::string> saved_;
    std::string path_;
};

// CheckSettings() returns an empty string when it has no complaint. The forms are also checked
// here independently of it: an app id is 32 hex digits in groups of 8, 4, 4, 4 and 12 with dashes
// between them, and the title id is exactly five hex digits.
TEST_F(DeploymentSettings, TheDefaultsHaveTheirForms) {
    EXPECT_EQ(S::CheckSettings(), "");
    const std::regex guid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    EXPECT_TRUE(std::regex_match(S::RealtimeAppID, guid));
    EXPECT_TRUE(std::regex_match(S::ChatServiceAppID, guid));
    EXPECT_TRUE(std::regex_match(S::BackendTitleID, std::regex("^[0-9a-fA-F]{5}$")));
    EXPECT_EQ(S::RatingUrl(), "market://details?id=" + S::AndroidPackageName);
    EXPECT_EQ(S::StorePageUrl(), S::storePageLink + S::AndroidPackageName);
    // The package name is appended directly to the link, so the link has to end in "id=" for the
    // address to work. If it had fewer than three characters, the subtraction would wrap around
    // and substr() would throw.
    EXPECT_EQ(S::storePageLink.substr(S::storePageLink.size() - 3), "id=");
}

TEST_F(DeploymentSettings, AGoodFileReplacesTheSettings) {
    // Every setting the file names takes effect, whatever its place in the file or the list.
    struct Field {
        // The setting is held by reference, so the same row sees the default before loading and
        // the new value after it.
        const char* key;
        const std::string& setting;
        const char* value;
    };
    const std::vector<Field> fields = {
        {"AndroidPackageName", S::AndroidPackageName, "org.example.ludo"},
        {"BackendTitleID", S::BackendTitleID, "AB12f"},
        {"RealtimeAppID", S::RealtimeAppID, "01234567-89ab-cdef-0123-456789ABCDEF"},
        {"ChatServiceAppID", S::ChatServiceAppID, "fedcba98-7654-3210-fedc-ba9876543210"},
        {"notificationTitle", S::notificationTitle, "Ludo Night"},
        {"addCoinsHackString", S::addCoinsHackString, "secret"},
        {"storePageLink", S::storePageLink, "https://store.example/app?id="},
        {"privacyPolicyLink", S::privacyPolicyLink, "https://example.org/p"},
    };
    // A json object keeps its keys sorted, so the file lists ChatServiceAppID before RealtimeAppID
    // while the table has them the other way round. Loading must not depend on either order.
    nlohmann::json file = nlohmann::json::object();
    for (auto& f : fields) {
        // If a default already equalled the new value, the check after loading would pass even for
        // a setting that was ignored.
        ASSERT_NE(f.setting, f.value) << f.key << ": the default must differ for the test to see the change";
        file[f.key] = f.value;
    }
    write(file.dump());
    std::string error;
    ASSERT_TRUE(S::LoadSettings(path_, &error)) << error;
    for (auto& f : fields) EXPECT_EQ(f.setting, f.value) << f.key;
    // Both addresses are put together from the current settings: the new link followed by the new
    // package name, with no trace of the defaults.
    EXPECT_EQ(S::StorePageUrl(), "https://store.example/app?id=org.example.ludo");
    EXPECT_EQ(S::RatingUrl(), "market://details?id=org.example.ludo");

    // An identifier pasted with a line end is kept without it.
    write(R"({"RealtimeAppID": " 01234567-89ab-cdef-0123-456789abcdef\n"})");
    ASSERT_TRUE(S::LoadSettings(path_, &error)) << error;
    EXPECT_EQ(S::RealtimeAppID, "01234567-89ab-cdef-0123-456789abcdef");

    write(R"({"notificationTitle": "Only this"})");  // a file may name only some settings
    ASSERT_TRUE(S::LoadSettings(path_, &error)) << error;
    EXPECT_EQ(S::notificationTitle, "Only this");
    // Still the package name from the first file in this test: a setting that the file does not
    // name keeps its current value and does not return to the default.
    EXPECT_EQ(S::AndroidPackageName, "org.example.ludo");
}

// Most rows pair a good notificationTitle with one bad entry. If settings were stored as they were
// read, the title could become "X" before the bad entry was found, so everything has to be checked
// before anything is assigned. The bad values miss by little: "ABCD" is one digit short, "ABCDG"
// has the right length but a G, and the bad GUID has 11 digits in its last group.
TEST_F(DeploymentSettings, BadFilesAreRefusedWithTheReasonAndChangeNothing) {
    struct Case {
        const char* what;
        std::string json;  // empty: no file at all
    };
    const std::vector<Case> cases = {
        {"no file", ""},
        {"not JSON", "{ this is not json"},
        {"not an object", R"(["AndroidPackageName"])"},
        {"unknown setting", R"({"notificationTitle": "X", "Colour": "red"})"},
        {"not a string", R"({"notificationTitle": "X", "BackendTitleID": 12345})"},
        {"title id too short", R"({"notificationTitle": "X", "BackendTitleID": "ABCD"})"},
        {"title id not hex", R"({"notificationTitle": "X", "BackendTitleID": "ABCDG"})"},
        {"bad GUID", R"({"notificationTitle": "X", "RealtimeAppID": "01234567-89ab-cdef-0123-456789ABCDE"})"},
        {"GUID without dashes", R"({"notificationTitle": "X", "ChatServiceAppID": "0123456789abcdef0123456789abcdef"})"},
        {"package not reverse-domain", R"({"notificationTitle": "X", "AndroidPackageName": "ludo"})"},
        {"package with a space", R"({"notificationTitle": "X", "AndroidPackageName": "com.ex ample.ludo"})"},
        {"store link without id=", R"({"notificationTitle": "X", "storePageLink": "https://store.example/app"})"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous round wrote, so that the row with empty text really runs
        // without a file wherever it stands in the table.
        std::filesystem::remove(path_);
        if (!c.json.empty()) write(c.json);
        const auto before = current();
        std::string error;
        EXPECT_FALSE(S::LoadSettings(path_, &error));
        // The reason must be filled in for each kind of refusal, from a missing file to a badly
        // formed value.
        EXPECT_FALSE(error.empty());
        // A refused file is refused as a whole: no half of it takes effect.
        EXPECT_EQ(current(), before);
        // The settings left in force must also still pass the check by themselves.
        EXPECT_EQ(S::CheckSettings(), "");
    }
}

}  // namespace
}  // namespace ludo
