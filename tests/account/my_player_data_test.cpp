// The player's record is the one place coins, statistics and purchases live. The
// client computes every new value from its local copy, so a getter that reads a
// value wrongly, or a write that leaves the copy stale, loses a player's coins.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "base/my_player_data.hpp"
#include "account/recording_backend.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/headless/world.hpp"
#include "platform/node.hpp"
#include "match/rules/random.hpp"

namespace ludo {
namespace {

// The fixture's clock starts at this value, so a test can compare a stored time with
// std::to_string(kTicks) exactly instead of allowing for real time passing.
constexpr int64_t kTicks = 639012345678901234;  // some afternoon in 2025, in 100 ns ticks

// A key given twice keeps its later value, since each pair is assigned through d[k].
platform::UserData userData(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    platform::UserData d;
    for (auto& [k, v] : pairs) d[k].value = v;
    return d;
}

// Sets data directly instead of using the two-argument constructor, so building a record leaves
// gc.nameMy, gc.avatarMy and the log alone. An empty list still makes a loaded record, unlike a
// default MyPlayerData, which has no map.
MyPlayerData record(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    MyPlayerData r;
    r.data = userData(pairs);
    return r;
}

// Members are initialised in the order they are declared, so gc is looked up while scope is
// already in force on dev. Keep world first and gc after scope.
struct RecordFixture : ::testing::Test {
    headless::World world;
    Device& dev = world.addDevice(Engine::Options{.seed = 3, .preferencesPath = {}, .logPath = {}}, "phone");
    test::RecordingBackend backend;
    Device::Scope scope{dev};
    GameController& gc = GameController::Instance();

    RecordFixture() {
        dev.backend = &backend;
        // The lambda reads ticks at each call, so a test moves the clock just by changing the
        // member. It is declared further down but is initialised before this body runs.
        dev.engine().localTicksSource = [this] { return ticks; };
    }
    // backend is declared after world and so is destroyed before it. Clearing the pointer first
    // keeps the device from holding a backend that is already gone.
    ~RecordFixture() override { dev.backend = nullptr; }
    int64_t ticks = kTicks;
    std::vector<std::string> log() const { return dev.engine().logLines(); }
    // Each call adds another node with its own script, so a test calls this once and keeps the
    // reference.
    BackendGameManager& manager() {
        Node& n = dev.engine().root().addChild("BackendGameManager");
        return n.addScript<BackendGameManager>();
    }
};

// ------------------------------------------------------------------ reading

TEST(RecordEncoding, StoredStringsReadBackAsTheGameWroteThem) {
    using Get = std::function<int32_t(const MyPlayerData&)>;
    const Get coins = [](const MyPlayerData& r) { return r.GetCoins(); };
    const Get games = [](const MyPlayerData& r) { return r.GetPlayedGamesCount(); };
    const Get earnings = [](const MyPlayerData& r) { return r.GetTotalEarnings(); };
    const Get two = [](const MyPlayerData& r) { return r.GetTwoPlayerWins(); };
    const Get four = [](const MyPlayerData& r) { return r.GetFourPlayerWins(); };
    struct Case {
        std::string key, stored;
        Get get;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"Coins", "5000", coins, 5000},
        {"Coins", "-200", coins, -200},  // balances may go below zero
        {"Coins", "0", coins, 0},
        {"Coins", "2147483647", coins, INT32_MAX},
        {"Coins", "-2147483648", coins, INT32_MIN},
        // Not a 32-bit decimal: read as nothing rather than as a wrapped or partial number.
        {"Coins", "2147483648", coins, 0},
        {"Coins", "12abc", coins, 0},
        {"Coins", "1 000", coins, 0},
        {"Coins", "", coins, 0},
        {"Coins", "1e3", coins, 0},
        {"GamesPlayed", "17", games, 17},
        {"GamesPlayed", "x", games, 0},
        {"TotalEarnings", "4999900", earnings, 4999900},
        {"TwoPlayerWins", "3", two, 3},
        {"FourPlayerWins", "249", four, 249},
    };
    for (auto& c : cases) {
        // The record holds only the key under test. A getter that reads some other key gets its
        // default 0 and fails the rows that expect another number.
        MyPlayerData r;
        r.data = platform::UserData{};
        (*r.data)[c.key].value = c.stored;
        EXPECT_EQ(c.get(r), c.expected) << c.key << " = \"" << c.stored << "\"";
    }
}

// Two kinds of absence are told apart: no map at all, and a map that lacks the key. In this table
// only GetPlayedGamesCount answers them differently, with -1 for a record not loaded and 0 for a
// player without games.
TEST(RecordEncoding, MissingValuesReadAsTheirDefaults) {
    MyPlayerData notLoaded;
    MyPlayerData empty = record({});
    EXPECT_FALSE(notLoaded.loaded());
    EXPECT_TRUE(empty.loaded());
    struct Case {
        const char* getter;
        std::function<std::string(const MyPlayerData&)> get;
        std::string withoutMap, withoutKey;
    };
    // Turns an integer getter into one that returns text, so numbers and strings fit the same
    // table; the -1 is then compared as "-1".
    auto num = [](auto f) { return [f](const MyPlayerData& r) { return std::to_string(f(r)); }; };
    const std::vector<Case> cases = {
        {"GetCoins", num([](auto& r) { return r.GetCoins(); }), "0", "0"},
        {"GetPlayedGamesCount", num([](auto& r) { return r.GetPlayedGamesCount(); }), "-1", "0"},
        {"GetTotalEarnings", num([](auto& r) { return r.GetTotalEarnings(); }), "0", "0"},
        {"GetTwoPlayerWins", num([](auto& r) { return r.GetTwoPlayerWins(); }), "0", "0"},
        {"GetFourPlayerWins", num([](auto& r) { return r.GetFourPlayerWins(); }), "0", "0"},
        {"GetAvatarIndex", [](auto& r) { return r.GetAvatarIndex(); }, "0", "0"},
        {"GetChats", [](auto& r) { return r.GetChats(); }, "", ""},
        {"GetEmoji", [](auto& r) { return r.GetEmoji(); }, "error", "error"},
        {"GetPlayerName", [](auto& r) { return r.GetPlayerName(); }, "Error", "Error"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.get(notLoaded), c.withoutMap) << c.getter << " without a map";
        EXPECT_EQ(c.get(empty), c.withoutKey) << c.getter << " without the key";
    }
}

// An index counts only as a whole quoted entry. In ;'3';'11' neither 1, a part of 11, nor 31, the
// end of one entry and the start of the next, is owned. The word error, which GetEmoji gives for a
// missing key, may stand in front without hiding the entries after it: error;'2' owns 2.
TEST(RecordEncoding, BoughtItemListsOwnExactlyTheirIndexes) {
    EXPECT_EQ(MyPlayerData::BoughtItem(3) + MyPlayerData::BoughtItem(11), ";'3';'11'");
    struct Case {
        std::string list;
        int index;
        bool owned;
    };
    const std::vector<Case> cases = {
        {";'3';'11'", 3, true},   {";'3';'11'", 11, true}, {";'3';'11'", 1, false}, {";'3';'11'", 13, false},
        {";'3';'11'", 31, false}, {";'11'", 1, false},     {";'1'", 11, false},     {";'0'", 0, true},
        {"", 0, false},           {"error", 2, false},     {"error;'2'", 2, true},  {";'5';'4'", 4, true},
        {";'10'", 0, false},      {";'10'", 10, true},
    };
    for (auto& c : cases) EXPECT_EQ(MyPlayerData::Owns(c.list, c.index), c.owned) << c.list << " has " << c.index;
}

// ------------------------------------------------------------------ new accounts and bots

using NewRecords = RecordFixture;

TEST_F(NewRecords, InitialDataOfGuestAndSocialAccounts) {
    const std::string now = std::to_string(kTicks);
    const ChangeMap guest = {{"TotalEarnings", "0"}, {"Chats", ""},          {"Emoji", ""},
                             {"Coins", "5000"},      {"AvatarIndex", "0"},   {"GamesPlayed", "0"},
                             {"TwoPlayerWins", "0"}, {"FourPlayerWins", "0"}, {"TitleFirstLogin", "1"},
                             {"FortuneWheelLastFreeTime", now}};
    // ChangeMap is indexed by position here, not by key: 3 is Coins and 4 is AvatarIndex in the
    // list above. Reordering that list would change the wrong entries.
    ChangeMap social = guest;
    social[3].second = "20000";
    social[4].second = "fb";
    EXPECT_EQ(MyPlayerData::InitialUserData(false), guest);
    EXPECT_EQ(MyPlayerData::InitialUserData(true), social);

    // A record built from it reads as a fresh account.
    MyPlayerData r;
    r.data = platform::UserData{};
    for (auto& [k, v] : guest) (*r.data)[k].value = v;
    EXPECT_EQ(r.GetCoins(), StaticObjectStrings::initCoinsCountGuest);
    EXPECT_EQ(r.GetPlayedGamesCount(), 0);
    EXPECT_EQ(r.GetEmoji(), "");
    EXPECT_EQ(r.GetLastFortuneTime(), now);
    // Neither making the list nor reading it back sends anything. GetLastFortuneTime writes when
    // its key is missing, so FortuneWheelLastFreeTime has to be part of the starting data for this
    // to hold.
    EXPECT_TRUE(backend.updates.empty());
}

TEST_F(NewRecords, BotRecordsStayInsideTheirRanges) {
    // Alphabetical, the order in which walking the bot's map must yield the keys. The lists are
    // compared whole, so an additional key in a bot record fails as well as a missing one.
    const std::vector<std::string> keys = {"Coins", "FourPlayerWins", "GamesPlayed", "TotalEarnings", "TwoPlayerWins"};
    for (uint64_t seed = 0; seed < 300; ++seed) {
        // Each round has its own generator, so a failure can be repeated from its seed alone.
        Random random(seed);
        MyPlayerData bot = MyPlayerData::BotRecord(random);
        ASSERT_TRUE(bot.loaded());
        std::vector<std::string> have;
        for (auto& [k, v] : *bot.data) have.push_back(k);
        EXPECT_EQ(have, keys);
        EXPECT_GE(bot.GetPlayedGamesCount(), 500);
        EXPECT_LT(bot.GetPlayedGamesCount(), 1000);
        for (int32_t wins : {bot.GetTwoPlayerWins(), bot.GetFourPlayerWins()}) {
            EXPECT_GE(wins, 1);
            EXPECT_LT(wins, 250);
        }
        // Money comes in whole hundreds, so with the limits below the earnings run from 1000000 to
        // at most 4999900 and the coins from 100 to at most 999900.
        EXPECT_EQ(bot.GetTotalEarnings() % 100, 0);
        EXPECT_GE(bot.GetTotalEarnings(), 1000000);
        EXPECT_LT(bot.GetTotalEarnings(), 5000000);
        EXPECT_EQ(bot.GetCoins() % 100, 0);
        EXPECT_GE(bot.GetCoins(), 100);
        EXPECT_LT(bot.GetCoins(), 1000000);
    }
    EXPECT_TRUE(backend.updates.empty());
    EXPECT_TRUE(backend.userDataReads.empty());
}

TEST_F(NewRecords, TheOwnRecordSetsTheLocalPlayersNameAndAvatar) {
    gc.facebookAvatar = "fb-picture";
    struct Case {
        std::string stored;
        std::string avatar;
    };
    // An index that is no built-in avatar shows the first one.
    const std::vector<Case> cases = {{"fb", "fb-picture"}, {"0", "avatar_0"},  {"7", "avatar_7"},
                                     {"19", "avatar_19"},  {"20", "avatar_0"}, {"-1", "avatar_0"},
                                     {"seven", "avatar_0"}, {"", "avatar_0"}};
    for (auto& c : cases) {
        // Without this a value left by the previous row could pass for the current one: the last
        // four rows all expect avatar_0.
        gc.avatarMy.clear();
        dev.engine().clearLog();
        // The second argument marks the record as the player's own. With true the constructor
        // copies name and avatar into gc and logs the line checked below; with false, as for the
        // opponent further down, the name in gc stays.
        MyPlayerData own(userData({{"AvatarIndex", c.stored}, {"PlayerName", "Zoe"}}), true);
        EXPECT_EQ(gc.avatarMy, c.avatar) << c.stored;
        EXPECT_EQ(gc.nameMy, "Zoe");
        EXPECT_EQ(log(), std::vector<std::string>{"MY DATA LOADED"});
    }
    gc.nameMy = "Zoe";
    MyPlayerData other(userData({{"AvatarIndex", "3"}, {"PlayerName", "Opponent"}}), false);
    EXPECT_EQ(gc.nameMy, "Zoe");
    EXPECT_EQ(other.GetPlayerName(), "Opponent");
    // An own record without a name does not keep the earlier "Zoe": the getter's default is
    // written over it.
    MyPlayerData nameless(userData({{"AvatarIndex", "1"}}), true);
    EXPECT_EQ(gc.nameMy, "Error");
}

// ------------------------------------------------------------------ writing

using RecordWrites = RecordFixture;

TEST_F(RecordWrites, UpdatesTheLocalCopyAndSendsTheWholeChangeOnce) {
    MyPlayerData r = record({{"Coins", "300"}, {"GamesPlayed", "4"}, {"PlayerName", "Zoe"}});
    r.UpdateUserData({{"Coins", "-200"}, {"GamesPlayed", "5"}});
    // Read before backend.answerAll, so the local copy has to change at once and not when the
    // answer arrives.
    EXPECT_EQ(r.GetCoins(), -200);
    EXPECT_EQ(r.GetPlayedGamesCount(), 5);
    EXPECT_EQ(r.GetPlayerName(), "Zoe");
    ASSERT_EQ(backend.updates.size(), 1u);
    EXPECT_EQ(backend.updates[0].changes, (std::map<std::string, std::string>{{"Coins", "-200"}, {"GamesPlayed", "5"}}));
    EXPECT_TRUE(backend.updates[0].publicVisibility);
    // Each key logs a SAVE line, and "AA" follows it because both keys were already in the map.
    // The exact comparison also shows that nothing about the answer is logged before there is one.
    EXPECT_EQ(log(), (std::vector<std::string>{"SAVE: Coins", "AA", "SAVE: GamesPlayed", "AA"}));

    backend.answerAll(true);
    EXPECT_EQ(log().back(), "Data updated successfull ");
}

// There is no rollback. The balance goes from 300 to 800 locally and stays there after the
// failure, so the next coin change is computed from 800.
TEST_F(RecordWrites, AFailedWriteIsOnlyLoggedAndTheLocalValueStays) {
    MyPlayerData r = record({{"Coins", "300"}});
    r.UpdateUserData({{"Coins", "800"}});
    backend.answerAll(false, "The service is down");
    EXPECT_EQ(log().back(), "Data updated error The service is down");
    EXPECT_EQ(r.GetCoins(), 800);
    EXPECT_EQ(backend.updates.size(), 1u);  // no second try
}

TEST_F(RecordWrites, ARecordWithoutAMapOnlySends) {
    MyPlayerData r;
    r.UpdateUserData({{"LoggedType", "Guest"}, {"Coins", "5000"}});
    // The write must not create a map. If it did, a record that was never fetched would pass for a
    // loaded one holding just these two keys.
    EXPECT_FALSE(r.loaded());
    EXPECT_EQ(r.GetCoins(), 0);
    ASSERT_EQ(backend.updates.size(), 1u);
    EXPECT_EQ(backend.updates[0].changes.at("LoggedType"), "Guest");
    EXPECT_TRUE(log().empty());
}

// Deliberate: a key the loaded record lacked is taken into the local copy. Otherwise every
// later read-modify-write of it starts again from the getter's default and the backend keeps
// only the last purchase.
TEST_F(RecordWrites, AKeyTheRecordLackedIsTakenIn) {
    MyPlayerData r = record({{"Coins", "1"}});
    r.UpdateUserData({{"LoggedType", "Facebook"}});
    EXPECT_EQ(r.value("LoggedType"), "Facebook");
    EXPECT_EQ(log(), std::vector<std::string>{"SAVE: LoggedType"});  // no "AA": it was not there before
}

// GetEmoji answers "error" for the missing key, so the first purchase makes error;'2'. That text
// goes into the local copy, and the second purchase extends it to error;'2';'5'. Were the key not
// taken in, the second write would be error;'5' and item 2 would be lost.
TEST_F(RecordWrites, TwoEmojiPurchasesOnARecordWithoutEmojiBothSurvive) {
    gc.myPlayerData = record({{"Coins", "60000"}});
    auto& m = manager();
    EXPECT_FALSE(MyPlayerData::Owns(gc.myPlayerData.GetEmoji(), 2));
    m.UpdateBoughtEmojis(2);
    m.UpdateBoughtEmojis(5);
    ASSERT_EQ(backend.updates.size(), 2u);
    EXPECT_EQ(backend.updates[0].changes.at("Emoji"), "error;'2'");
    EXPECT_EQ(backend.updates[1].changes.at("Emoji"), "error;'2';'5'");  // the first purchase is kept
    EXPECT_TRUE(MyPlayerData::Owns(gc.myPlayerData.GetEmoji(), 2));
    EXPECT_TRUE(MyPlayerData::Owns(gc.myPlayerData.GetEmoji(), 5));
}

// The change list can hold a key twice, but the map sent to the backend has one value per key.
// Both sides must let the last pair win. A map filled with insert would keep the first, 50, while
// the local copy ended at 75.
TEST_F(RecordWrites, TheSameKeyTwiceInOneChangeEndsTheSameLocallyAndInTheBackend) {
    MyPlayerData r = record({{"Coins", "100"}});
    r.UpdateUserData({{"Coins", "50"}, {"Coins", "75"}});
    ASSERT_EQ(backend.updates.size(), 1u);
    EXPECT_EQ(r.GetCoins(), 75);
    EXPECT_EQ(backend.updates[0].changes.at("Coins"), "75");
}

TEST_F(RecordWrites, WithoutABackendTheLocalCopyStillChanges) {
    // Taking the backend off leaves a null pointer, so sending has to be skipped while the local
    // half of the write still runs.
    dev.backend = nullptr;
    MyPlayerData r = record({{"Coins", "100"}});
    r.UpdateUserData({{"Coins", "150"}});
    EXPECT_EQ(r.GetCoins(), 150);
}

// addCoinsRequest takes a difference but sends the sum: 300 with -500 goes out as -200. The two
// rows at the limits need the sum made without signed overflow, which C++ leaves undefined:
// 2147483647 plus 1 has to come out as -2147483648.
TEST_F(RecordWrites, CoinRequestsWriteTheNewAbsoluteBalance) {
    struct Case {
        std::string stored;  // empty: no record loaded
        int32_t count;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"300", -500, "-200"},
        {"5000", 250, "5250"},
        {"-200", 50, "-150"},
        {"0", 0, "0"},
        {"", 15000, "15000"},                    // before the record is fetched the balance reads 0
        {"2147483647", 1, "-2147483648"},        // a 32-bit balance wraps, it does not overflow
        {"-2147483648", -1, "2147483647"},
    };
    auto& m = manager();
    for (auto& c : cases) {
        gc.myPlayerData = c.stored.empty() ? MyPlayerData() : record({{"Coins", c.stored}});
        // One manager and one backend serve all rows, so without this updates[0] would still be
        // the first row's write.
        backend.updates.clear();
        m.addCoinsRequest(c.count);
        ASSERT_EQ(backend.updates.size(), 1u);
        EXPECT_EQ(backend.updates[0].changes, (std::map<std::string, std::string>{{"Coins", c.sent}}))
            << c.stored << " + " << c.count;
        // A record that was never loaded has no copy to take the new balance, so only the sent
        // value can be checked for that row.
        if (!c.stored.empty()) {
            EXPECT_EQ(std::to_string(gc.myPlayerData.GetCoins()), c.sent);
        }
    }
}

TEST_F(RecordWrites, AChatPackPurchaseAppendsItsItem) {
    gc.myPlayerData = record({{"Chats", ";'11'"}});
    auto& m = manager();
    // Pack 11 is owned and its entry contains the digit 1, so a plain search for the digit would
    // call pack 1 already bought.
    EXPECT_FALSE(MyPlayerData::Owns(gc.myPlayerData.GetChats(), 1));
    m.updateBoughtChats(1);
    EXPECT_EQ(gc.myPlayerData.GetChats(), ";'11';'1'");
    EXPECT_TRUE(MyPlayerData::Owns(gc.myPlayerData.GetChats(), 1));
    ASSERT_EQ(backend.updates.size(), 1u);
    EXPECT_EQ(backend.updates[0].changes, (std::map<std::string, std::string>{{"Chats", ";'11';'1'"}}));

    // A purchase then reads back at once: the shop lowers the coins, then adds the pack.
    gc.myPlayerData = record({{"Coins", "6000"}, {"Chats", ""}});
    // Both steps write different keys of the same local copy, so the second must leave the first
    // alone: 6000 - 5000 = 1000 coins remain, with the pack added.
    m.addCoinsRequest(-5000);
    m.updateBoughtChats(1);
    EXPECT_EQ(gc.myPlayerData.GetCoins(), 1000);
    EXPECT_EQ(gc.myPlayerData.GetChats(), ";'1'");
}

TEST_F(RecordWrites, TheManagerIsPublishedAndSurvivesSceneLoads) {
    auto& m = manager();
    EXPECT_EQ(gc.backendManager, &m);
    EXPECT_TRUE(m.node().keepAcrossLoads);
    m.node().Destroy();
    // The world moves on a little before the check, so the pointer need not be cleared inside
    // Destroy itself. It must be cleared by then, or gc would keep the address of a script that is
    // gone.
    world.advance(0.01);
    EXPECT_EQ(gc.backendManager, nullptr);
}

// ------------------------------------------------------------------ the free spin's time

using FortuneTime = RecordFixture;

TEST_F(FortuneTime, AStoredTimeIsReturnedAsItIs) {
    MyPlayerData r = record({{"FortuneWheelLastFreeTime", "638000000000000000"}});
    EXPECT_EQ(r.GetLastFortuneTime(), "638000000000000000");
    EXPECT_TRUE(backend.updates.empty());
    // This line is logged on the path for a missing time, so its absence, like the empty update
    // list, shows that a stored time is only read.
    EXPECT_FALSE(dev.engine().logged("kkkkkkkk"));
}

TEST_F(FortuneTime, AMissingTimeBecomesNowAndStaysSo) {
    MyPlayerData r = record({{"Coins", "10"}});
    // This getter also writes: with the key missing it takes the current ticks, keeps them in the
    // record and sends them to the backend.
    const std::string first = r.GetLastFortuneTime();
    EXPECT_EQ(first, std::to_string(kTicks));
    EXPECT_TRUE(dev.engine().logged("kkkkkkkk"));
    ASSERT_EQ(backend.updates.size(), 1u);
    EXPECT_EQ(backend.updates[0].changes,
              (std::map<std::string, std::string>{{"FortuneWheelLastFreeTime", first}}));

    // Taken into the local copy: the wheel's waiting time does not restart at every look.
    ticks += 600000000;  // a minute later
    EXPECT_EQ(r.GetLastFortuneTime(), first);
    EXPECT_EQ(backend.updates.size(), 1u);
}

// Without a map there is nowhere to keep the time, so each call reads the clock and sends again.
// Two calls 10 ticks apart give two different answers and two updates.
TEST_F(FortuneTime, ARecordWithoutAMapAnswersNowEveryTime) {
    MyPlayerData r;
    EXPECT_EQ(r.GetLastFortuneTime(), std::to_string(kTicks));
    ticks += 10;
    EXPECT_EQ(r.GetLastFortuneTime(), std::to_string(kTicks + 10));
    EXPECT_EQ(backend.updates.size(), 2u);
}

}  // namespace
}  // namespace ludo
