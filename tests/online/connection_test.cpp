// The online manager's life: the token and the connection, the lobby, a lost connection
// returning to the login splash, the background keep-alive, and game versions kept apart.
#include <gtest/gtest.h>

#include <clocale>

#include "base/static_object_strings.hpp"
#include "match/game_ui_controller_script.hpp"
#include "online/backend_game_manager.hpp"
#include "online/bot_moves.hpp"
#include "online/online_fixture.hpp"

namespace ludo::test {

using online::OnlineWorld;

TEST(Connection, ALoginConnectsReachesTheLobbyAndOpensTheMenuWithoutLoggingTheToken) {
    // Blanks around the application id, as a hand-edited setting may have them.
    const std::string appId = StaticObjectStrings::RealtimeAppID;
    StaticObjectStrings::RealtimeAppID = "  " + appId + " \n";
    OnlineWorld w(Opts(1));
    auto& a = w.addDevice("alice");
    EXPECT_EQ(a.device->engine().sceneName(), "LoginSplash");
    EXPECT_TRUE(Logged(a, "PORT: 8472"));
    const bool in = w.login(a);
    StaticObjectStrings::RealtimeAppID = appId;
    ASSERT_TRUE(in);
    BackendGameManager* m = w.manager(a);
    EXPECT_TRUE(m->isInMaster && m->isInLobby);
    EXPECT_FALSE(m->authToken.empty());
    EXPECT_EQ(m->BackendId, a.device->backend->playerId());
    EXPECT_TRUE(GC(a).myPlayerData.loaded());
    EXPECT_FLOAT_EQ(a.device->realtime->backgroundKeepAlive(), 300.0f);
    for (const auto& line : a.device->engine().logLines())
        EXPECT_EQ(line.find(m->authToken), std::string::npos) << line;
    // Entering a room leaves the lobby, and coming back sets both flags again.
    w.searchRandom(a, MyGameType::TwoPlayer, MyGameMode::Classic, 500);
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    EXPECT_FALSE(m->isInMaster || m->isInLobby);
    {
        Device::Scope scope(*a.device);
        a.device->realtime->leaveRoom();
    }
    ASSERT_TRUE(w.runUntil([&] { return m->isInMaster && m->isInLobby; }, 5));
    EXPECT_FALSE(GC(a).roomOwner);
    EXPECT_FALSE(m->roomOwner);
    w.advance(20);  // what was delayed for that room does nothing now
    EXPECT_FALSE(w.inRoom(a));
    EXPECT_EQ(GC(a).opponentsIDs[0], "");
}

// The chat signs in with the realtime token, which lasts a day: a player who keeps the game open
// longer and then loses the chat gets back on it with a fresh token, not a refusal at each try.
TEST(Connection, AChatReconnectionADayOnSignsInWithAFreshToken) {
    OnlineWorld w(Opts(21));
    auto& a = w.addDevice("alice");
    ASSERT_TRUE(w.login(a));
    const std::string online = "Subscribed to CHAT - set online status!";
    ASSERT_TRUE(w.runUntil([&] { return Logged(a, online); }, 10));
    {
        // What the splash's guest login leaves behind, so the backend's own day-long session can
        // be renewed along the way.
        auto& prefs = a.device->engine().prefs();
        prefs.SetString(prefkeys::UniqueIdentifier, "alice");
        prefs.SetString(prefkeys::LoggedType, "Guest");
    }
    BackendGameManager* m = GC(a).backendManager;
    ASSERT_NE(m, nullptr);
    const std::string first = m->authToken;
    for (const double hours : {2.0, 25.0}) {
        SCOPED_TRACE(hours);
        const size_t before = a.device->engine().countLogged(online);
        const size_t renewed = a.device->engine().countLogged("Chat token renewed");
        w.advance(hours * 3600);
        {
            Device::Scope s(*a.device);
            m->connectToChat();  // what a lost chat connection does
        }
        ASSERT_TRUE(w.runUntil([&] { return a.device->engine().countLogged(online) == before + 1; }, 60)) << [&] {
            std::string all;
            for (const auto& l : a.device->engine().logLines()) all += l + "\n";
            return all;
        }();
        // A token of a few hours is still good; one of a day is not, and is replaced first.
        EXPECT_EQ(a.device->engine().countLogged("Chat token renewed"), renewed + (hours > 12 ? 1 : 0));
        EXPECT_EQ(m->authToken != first, hours > 12);
        EXPECT_FALSE(Shown(a, "ChatOfflineNotice"));
        EXPECT_EQ(m->chatRetries, 0);
    }
}

TEST(Connection, ADisconnectionDuringAMatchReturnsToTheLoginSplashWithAFreshManager) {
    OnlineWorld w(Opts(6));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    ASSERT_TRUE(w.login(a));
    ASSERT_TRUE(w.login(b));
    w.searchRandom(a, MyGameType::TwoPlayer, MyGameMode::Quick, 500);
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    w.searchRandom(b, MyGameType::TwoPlayer, MyGameMode::Quick, 500);
    ASSERT_TRUE(w.runUntil([&] { return a.matchesSeen == 1 && b.matchesSeen == 1; }, 20));
    w.advance(30);
    BackendGameManager* old = w.manager(a);
    {
        Device::Scope scope(*a.device);
        old->DisconnecteFromRealtime();
    }
    ASSERT_TRUE(w.runUntil([&] { return a.device->engine().sceneName() == "LoginSplash"; }, 5));
    w.advance(0.1);
    BackendGameManager* fresh = w.manager(a);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->isInMaster || fresh->isInLobby);
    EXPECT_EQ(GC(a).avatarMy, "");
    EXPECT_EQ(GC(a).opponentsIDs[0], "");
    EXPECT_EQ(Find(a, "FacebookManager") != nullptr, true);  // made afresh by the splash
    // The other player is alone now and wins; the lost device logs in again.
    ASSERT_TRUE(w.playToEnd({&b}, 600));
    auto rb = w.result(b);
    ASSERT_EQ(rb.ranking.size(), 1u);
    EXPECT_EQ(rb.ranking[0], rb.localSeat);
    ASSERT_TRUE(w.login(a));
    EXPECT_EQ(w.manager(a), fresh);
}

// Leaving the app for a second: the connection lasts 0.2 s for a random search, 300 s for
// the creator of a private room.
TEST(Connection, TheBackgroundKeepAliveEndsARandomSearchButKeepsAPrivateRoomsCreator) {
    struct Case {
        bool privateCreator;
        float keepAlive;
        bool stillInRoom;
    };
    for (const Case c : {Case{false, 0.2f, false}, Case{true, 300.0f, true}}) {
        OnlineWorld w(Opts(7));
        auto& a = w.addDevice("alice");
        ASSERT_TRUE(w.login(a));
        if (c.privateCreator)
            w.createPrivate(a, 500);
        else
            w.searchRandom(a, MyGameType::TwoPlayer, MyGameMode::Classic, 500);
        ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
        EXPECT_FLOAT_EQ(a.device->realtime->backgroundKeepAlive(), c.keepAlive);
        a.device->engine().setPaused(true);
        w.advance(1.0);
        a.device->engine().setPaused(false);
        w.advance(0.5);
        EXPECT_EQ(w.inRoom(a), c.stillInRoom) << c.privateCreator;
        EXPECT_EQ(a.device->engine().sceneName(), c.stillInRoom ? "MenuScene" : "LoginSplash") << c.privateCreator;
    }
}

TEST(Connection, ClientsOfDifferentGameVersionsNeverMeet) {
    auto o = Opts(13);
    o.gameVersions = {"1.4", "1.5"};  // a server in the middle of an update serves both
    OnlineWorld w(o);
    auto& a = w.addDevice("alice", "1.4");
    auto& b = w.addDevice("bob", "1.5");
    auto& c = w.addDevice("carol", "0.9");
    ASSERT_TRUE(w.login(a));
    ASSERT_TRUE(w.login(b));
    EXPECT_FALSE(w.login(c, {}, 5)) << "a version the server does not serve never reaches the lobby";
    w.searchRandom(a, MyGameType::TwoPlayer, MyGameMode::Classic, 500);
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    w.advance(0.5);
    EXPECT_TRUE(b.device->realtime->roomList().empty());
    w.searchRandom(b, MyGameType::TwoPlayer, MyGameMode::Classic, 500);
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(b); }, 5));
    EXPECT_NE(Room(a).name, Room(b).name);
    EXPECT_EQ(Room(a).members.size(), 1u);
    EXPECT_EQ(Room(b).members.size(), 1u);
    // Each gets a bot rather than the other.
    ASSERT_TRUE(w.runUntil([&] { return a.matchesSeen == 1 && b.matchesSeen == 1; }, 20));
    EXPECT_EQ(GC(a).opponentsIDs[0], "_BOT0");
    EXPECT_EQ(GC(b).opponentsIDs[0], "_BOT0");
}

// A bot move list reads the same on a device set to German, where the decimal mark is a comma.
TEST(BotMoves, TheListIsWrittenAndReadAlikeWhateverTheNumberLocale) {
    Random random(99);
    const std::string text = generateBotMoves(random, 20);
    BotMoves inC;
    ASSERT_TRUE(parseBotMoves(text, inC, nullptr));
    const std::string fixed = "1,2,3;2.123456,2.5,2";
    BotMoves fixedInC;
    ASSERT_TRUE(parseBotMoves(fixed, fixedInC, nullptr));

    const char* was = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = was ? was : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale here (scripts/install-deps.sh makes one)";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5");  // the locale is really in force
    Random again(99);
    const std::string german = generateBotMoves(again, 20);
    BotMoves inGerman, fixedInGerman;
    const bool parsed = parseBotMoves(german, inGerman, nullptr) && parseBotMoves(fixed, fixedInGerman, nullptr);
    const std::string reformatted = formatBotMoves(inC);
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(german, text);
    EXPECT_EQ(reformatted, text);
    EXPECT_EQ(inGerman.delays, inC.delays);
    EXPECT_EQ(fixedInGerman.delays, fixedInC.delays);
    EXPECT_FLOAT_EQ(fixedInGerman.delays[0], 2.123456f);
    // 100 values, 100 delays: 99 commas each, one semicolon, no decimal comma anywhere.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 198);
    for (float d : inC.delays) {
        EXPECT_GE(d, 2.0f);
        EXPECT_LE(d, 2.5f);
    }
}

}  // namespace ludo::test
