// Private rooms: the code (leading zeros kept), the join-by-code panel, the start by the
// creator with the humans present, and a creator who leaves.
#include <gtest/gtest.h>

#include "match/game_ui_controller_script.hpp"
#include "online/control_avatars_pics.hpp"
#include "online/online_fixture.hpp"
#include "online/private_code_manager.hpp"
#include "platform/headless/world.hpp"
#include "platform/text_field.hpp"

namespace ludo::test {

using online::OnlineWorld;

// Follows one code from creation through display, sharing and typing to the room's name. It has to
// stay text all the way: taken as a number, 00012345 would become 12345 and name another room.
TEST(PrivateRooms, ARoomWhoseCodeBeginsWithZerosIsJoinedByTypingItAndStartsWithTheHumansPresent) {
    OnlineWorld w(Opts(11));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    ASSERT_TRUE(w.login(a));
    ASSERT_TRUE(w.login(b));
    w.createPrivate(a, 2000, "00012345");
    EXPECT_EQ(Find(a, "RoomIDText")->text, "Fetching...");
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    // The text still reads "Fetching..." when creation is asked for; this short step after entry
    // lets the display catch up with the room's real name.
    w.advance(0.1);
    EXPECT_EQ(Room(a).name, "00012345");
    EXPECT_EQ(Find(a, "RoomIDText")->text, "00012345");
    EXPECT_EQ(GC(a).privateRoomID, "00012345");
    EXPECT_EQ(std::get<int32_t>(Room(a).properties.at("pc")), 2000);
    // A random room carries its bots' move list under "bt". A private room has none, in keeping
    // with the later check that no bot fills a slot.
    EXPECT_EQ(Room(a).properties.count("bt"), 0u);
    EXPECT_FLOAT_EQ(a.device->realtime->backgroundKeepAlive(), 300.0f);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Shown(a, "InviteToJoinButton" + std::to_string(i)));
    EXPECT_TRUE(Shown(a, "CancelButton"));
    // Alone in the room, the creator cannot start; the same button is checked again once the
    // friend's avatar shows.
    EXPECT_FALSE(Find(a, "StartPrivateButton")->interactable);
    {
        Device::Scope scope(*a.device);
        auto* s = GC(a).controlAvatars;
        s->ShareCode();
        EXPECT_EQ(s->lastShared,
                  "Join me in Ludo Korvane. My PRIVATE ROOM CODE is: 00012345\n\nDownload Ludo Korvane from: "
                  "https://play.google.com/store/apps/details?id=com.korvane.ludo");
    }

    w.advance(0.5);  // the lobby lists a new room at its next update
    w.joinByCode(b, "00012345");
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(b); }, 5));
    // The friend supplied nothing but the code, so the 2000 has to reach him from the creator's
    // room. He gets no code box or invitations, and the short keep-alive of 0.2 s rather than the
    // creator's 300 s.
    EXPECT_TRUE(GC(b).JoinedByID);
    EXPECT_EQ(GC(b).payoutCoins, 2000);
    EXPECT_FALSE(Shown(b, "RoomIDObject"));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Shown(b, "InviteToJoinButton" + std::to_string(i)));
    EXPECT_FLOAT_EQ(b.device->realtime->backgroundKeepAlive(), 0.2f);
    ASSERT_TRUE(w.runUntil([&] { return Shown(a, "OppoAvatar0"); }, 5));
    EXPECT_TRUE(Find(a, "StartPrivateButton")->interactable);
    // Nobody else comes and no bot is added: the creator starts.
    w.advance(10);
    // Slot 0 is bob and slot 1 the next free one. The ten seconds just passed are well beyond the
    // 5 s after which a random room closes and calls its bots.
    EXPECT_EQ(GC(a).opponentsIDs[1], "");
    EXPECT_TRUE(headless::World::tap(*a.device, "StartPrivateButton"));
    ASSERT_TRUE(w.runUntil([&] { return a.matchesSeen == 1 && b.matchesSeen == 1; }, 10));
    ASSERT_TRUE(w.playToEnd({&a, &b}));
    auto ra = w.result(a), rb = w.result(b);
    // Two seats mean the match was cut to the humans present, with no bots added.
    EXPECT_EQ(ra.seatIds.size(), 2u);
    EXPECT_EQ(ra.seatIds, rb.seatIds);
    EXPECT_EQ(ra.ranking, rb.ranking);
    EXPECT_EQ(ra.turnDigests, rb.turnDigests);
    EXPECT_FALSE(ra.desync || rb.desync);
}

// The way a friend takes in the window: the menu's private room entry, its code area, the panel
// over the configuration screen, and the room.
TEST(PrivateRooms, AFriendReachesTheCodePanelFromTheMenusPrivateRoomScreen) {
    OnlineWorld w(Opts(12));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    ASSERT_TRUE(w.login(a));
    ASSERT_TRUE(w.login(b));
    w.createPrivate(a, 1000, "20240607");
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    w.advance(0.5);

    EXPECT_FALSE(Shown(b, "JoinByCodePanel"));
    ASSERT_TRUE(headless::World::tap(*b.device, "PrivateRoomButton"));
    ASSERT_TRUE(Shown(b, "PrivateRoomJoin"));
    ASSERT_TRUE(headless::World::tap(*b.device, "PrivateRoomJoinButton"));
    ASSERT_TRUE(Shown(b, "JoinByCodePanel"));
    {
        // Typed as the window types: into the field that took the focus when the panel opened,
        // the join button following the code's length.
        Device::Scope scope(*b.device);
        Node& root = b.device->engine().root();
        ASSERT_EQ(EditingField(root), Find(b, "RoomCodeInput"));
        ASSERT_TRUE(TypeText(root, "2024060"));
        EXPECT_FALSE(Find(b, "JoinByCodeButton")->interactable);
        EXPECT_TRUE(Shown(b, "RoomCodeTooShort"));
        ASSERT_TRUE(TypeText(root, "78"));
        ASSERT_TRUE(EraseLastCharacter(root));
        EXPECT_EQ(Find(b, "RoomCodeInput")->text, "20240607");
        EXPECT_TRUE(Find(b, "JoinByCodeButton")->interactable);
        EXPECT_FALSE(Shown(b, "RoomCodeTooShort"));
    }
    // The panel lies over the configuration screen, so its button takes the tap.
    ASSERT_TRUE(headless::World::tap(*b.device, "JoinByCodeButton"));
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(b); }, 5));
    EXPECT_EQ(Room(b).name, "20240607");
    EXPECT_TRUE(GC(b).JoinedByID);
    EXPECT_EQ(GC(b).payoutCoins, 1000);
}

// A friend who last chose other rules in his menu plays the creator's: a room's devices that
// played different rules would drift apart at the first blockade or home lock.
TEST(PrivateRooms, FriendsPlayTheCreatorsRulesWhateverTheyLastChose) {
    struct Case {
        MyGameMode creator, friendHad;
        std::array<int32_t, 3> creatorRules, friendRules;
    };
    // The first row differs in the mode alone, the second in the options alone. There {1, 0, 1}
    // against {0, 1, 0} disagrees in all three places, so one option left uncopied would show.
    const Case cases[] = {
        {MyGameMode::Master, MyGameMode::Classic, {0, 0, 0}, {0, 0, 0}},
        {MyGameMode::custom, MyGameMode::custom, {1, 0, 1}, {0, 1, 0}},
    };
    uint64_t seed = 40;
    for (const Case& k : cases) {
        OnlineWorld w(Opts(++seed, false));
        auto& a = w.addDevice("alice");
        auto& b = w.addDevice("bob");
        ASSERT_TRUE(w.login(a));
        ASSERT_TRUE(w.login(b));
        // Unlike searchRandom, createPrivate takes no mode or rules, so they must be in each
        // controller before the room is created or joined.
        GC(a).mode = k.creator;
        GC(a).customRuleOptions = k.creatorRules;
        GC(b).mode = k.friendHad;
        GC(b).customRuleOptions = k.friendRules;
        w.createPrivate(a, 500, "31415926");
        ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
        w.advance(0.5);
        w.joinByCode(b, "31415926");
        ASSERT_TRUE(w.runUntil([&] { return Shown(a, "OppoAvatar0"); }, 5));
        // Checked before the start is tapped: joining alone has already replaced the friend's own
        // choice. The digests compared after the match then show that both devices really played
        // by it.
        EXPECT_EQ(GC(b).mode, k.creator);
        EXPECT_EQ(GC(b).customRuleOptions, k.creatorRules);
        ASSERT_TRUE(headless::World::tap(*a.device, "StartPrivateButton"));
        ASSERT_TRUE(w.runUntil([&] { return a.matchesSeen == 1 && b.matchesSeen == 1; }, 10));
        ASSERT_TRUE(w.playToEnd({&a, &b}));
        auto ra = w.result(a), rb = w.result(b);
        EXPECT_EQ(ra.turnDigests, rb.turnDigests);
        EXPECT_EQ(ra.ranking, rb.ranking);
        EXPECT_FALSE(ra.desync || rb.desync);
    }
}

// No login is needed, as drawing a code uses just the manager. The scope is held to the end of the
// test because the manager is called directly, outside the world's own stepping.
TEST(PrivateRooms, DrawnCodesAreEightDigitsAndKeepTheirLeadingZeros) {
    OnlineWorld w(Opts(2, false));
    auto& a = w.addDevice("alice");
    Device::Scope scope(*a.device);
    int leadingZero = 0;
    for (int i = 0; i < 300; ++i) {
        std::string code = GC(a).backendManager->drawRoomCode();
        ASSERT_EQ(code.size(), 8u);
        ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
        leadingZero += code[0] == '0';
    }
    // Evenly drawn digits would give about 30 codes in 300 with a zero in front. None at all would
    // mean that such codes are left out or lose their zeros, though a lost zero would already fail
    // the length check.
    EXPECT_GT(leadingZero, 0);
}

TEST(PrivateRooms, ASecondRoomWithATakenCodeGetsAFreshCodeAndAConnectionlessCreationGivesUp) {
    OnlineWorld w(Opts(4));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    ASSERT_TRUE(w.login(a));
    ASSERT_TRUE(w.login(b));
    w.createPrivate(a, 500, "55555555");
    // Asked for before the world runs again, so both requests for the same code are under way
    // together; the first keeps it and the second is refused.
    w.createPrivate(b, 500, "55555555");
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a) && w.inRoom(b); }, 10));
    EXPECT_EQ(Room(a).name, "55555555");
    EXPECT_NE(Room(b).name, "55555555");
    EXPECT_TRUE(Logged(b, "Failed to create room"));
    // The shown code must follow the retry: a friend given the refused 55555555 would end up in
    // alice's room.
    EXPECT_EQ(Find(b, "RoomIDText")->text, Room(b).name);

    // Without a connection (the player went to the menu offline) no fresh code can help: the
    // tries are spaced, they end, and the player is told.
    auto& c = w.addDevice("carol");
    {
        Device::Scope scope(*c.device);
        c.device->engine().LoadScene("MenuScene");  // the menu, never having logged in
    }
    w.advance(0.1);
    // Taken before the request, so that the time measured below covers all the tries and the
    // pauses between them.
    const double asked = w.time();
    w.createPrivate(c, 500);
    ASSERT_TRUE(w.runUntil([&] { return Shown(c, "FailedToJoinRoomWindow"); }, 60));
    EXPECT_EQ(Find(c, "FailedToJoinRoomWindowText")->text,
              "No room could be created. Check your connection and try again.");
    // Ten tries have nine pauses, and 1 + 2 + ... + 9 = 45 steps of 0.25 s, which makes 11.25 s.
    // The 45 is tied to the number of tries: changing kMaxPrivateRoomTries to n calls for n(n - 1)
    // / 2 here.
    EXPECT_NEAR(w.time() - asked, 0.25 * 45, 0.1);  // 0.25 s, 0.5 s, ... between the ten tries
    // One such line is logged for each try, so the count shows that the tries stop at the limit
    // and that none is skipped.
    size_t n = 0;
    for (auto& line : c.device->engine().logLines()) n += line.rfind("Private room name: ", 0) == 0;
    EXPECT_EQ(n, size_t(BackendGameManager::kMaxPrivateRoomTries));
}

TEST(PrivateRooms, TheCreatorLeavingSendsEveryoneElseOutWithTheJoinFailedWindow) {
    OnlineWorld w(Opts(8));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    auto& c = w.addDevice("carol");
    for (auto* d : {&a, &b, &c}) ASSERT_TRUE(w.login(*d));
    w.createPrivate(a, 500, "12345678");
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    w.advance(0.2);
    w.advance(0.5);
    w.joinByCode(b, "12345678");
    w.joinByCode(c, "12345678");
    // The creator's own view must hold all three members before he leaves; otherwise a friend
    // still on his way in could be refused for another reason than the one tested.
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(b) && w.inRoom(c) && Room(a).members.size() == 3; }, 5));
    {
        Device::Scope scope(*a.device);
        GC(a).controlAvatars->CancelWaitingForPlayer();
    }
    // Neither friend inherits the room: both are put out, unlike in a random room, where the next
    // master carries on.
    ASSERT_TRUE(w.runUntil([&] { return !w.inRoom(b) && !w.inRoom(c); }, 5));
    EXPECT_TRUE(Shown(b, "FailedToJoinRoomWindow"));
    EXPECT_TRUE(Shown(c, "FailedToJoinRoomWindow"));
    w.advance(10);  // and no bots, no match
    EXPECT_EQ(b.matchesSeen + c.matchesSeen, 0);
}

// The wait belongs to whoever is master. When he goes, the next one starts a full wait of his own,
// then closes the room and brings the bots.
TEST(RandomMatchmaking, TheMasterLeavingARandomRoomMakesTheNextOneWaitAndFillWithBots) {
    OnlineWorld w(Opts(9));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    ASSERT_TRUE(w.login(a));
    ASSERT_TRUE(w.login(b));
    w.searchRandom(a, MyGameType::FourPlayer, MyGameMode::Classic, 500);
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
    w.searchRandom(b, MyGameType::FourPlayer, MyGameMode::Classic, 500);
    // Bob's device must have seated alice in slot 0 first, or finding that slot empty later would
    // prove nothing.
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(b) && Shown(b, "OppoAvatar0"); }, 5));
    w.advance(1);
    {
        Device::Scope scope(*a.device);
        a.device->realtime->leaveRoom();
    }
    ASSERT_TRUE(w.runUntil([&] { return Logged(b, "Im new master client"); }, 5));
    const double master = w.time();
    EXPECT_EQ(GC(b).opponentsIDs[0], "");  // the leaver's slot is free again
    ASSERT_TRUE(w.runUntil([&] { return Logged(b, "Close room - add bots"); }, 10));
    // The 5 s run from the change of master, not from the room's creation, which was over a second
    // earlier. The tolerance is one frame at 30 per second plus a millisecond for rounding.
    EXPECT_NEAR(w.time() - master, 5.0, 1.0 / 30 + 1e-3);
    ASSERT_TRUE(w.runUntil([&] { return b.matchesSeen == 1; }, 20));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.result(b).seatIds.size(), 4u);
    EXPECT_EQ(a.matchesSeen, 0);
}

// The join panel's button follows the typed code's length, and the panel starts afresh each time.
TEST(JoinByCode, TheJoinButtonFollowsTheCodesLengthAndShowingThePanelClearsIt) {
    OnlineWorld w(Opts(1, false));
    auto& a = w.addDevice("alice");
    ASSERT_TRUE(w.login(a));
    // Held for the whole test, since the panel and its script are driven directly here and not
    // through the world's helpers.
    Device::Scope scope(*a.device);
    Node* panel = Find(a, "JoinByCodePanel");
    panel->SetActive(true);
    auto* pcm = panel->getScript<PrivateCodeManager>();
    Node* join = Find(a, "JoinByCodeButton");
    Node* hint = Find(a, "RoomCodeTooShort");
    // A panel just shown has the button off and no hint. Typing and then emptying the field is
    // different: the last row of the table expects the hint for "".
    EXPECT_FALSE(join->interactable);
    EXPECT_FALSE(hint->activeSelf());
    struct Case {
        const char* typed;
        bool enabled;
    };
    // Eight characters are the least that enable the button, and nine still do. Going from nine
    // back to seven checks that it turns off again. Zeros count as characters: "0001234" is seven
    // long and refused, "00012345" is eight and accepted.
    const Case cases[] = {{"1", false},        {"1234567", false},  {"12345678", true},
                          {"123456789", true}, {"1234567", false},  {"0001234", false},
                          {"00012345", true},  {"", false}};
    for (const Case& c : cases) {
        pcm->type(c.typed);
        EXPECT_EQ(join->interactable, c.enabled) << c.typed;
        EXPECT_EQ(hint->activeSelf(), !c.enabled) << c.typed;
    }
    // A full code turns the button on before the panel is hidden, so finding it off afterwards
    // shows that reopening has reset it.
    pcm->type("12345678");
    panel->SetActive(false);
    panel->SetActive(true);
    EXPECT_EQ(Find(a, "RoomCodeInput")->text, "");
    EXPECT_FALSE(join->interactable);
    EXPECT_FALSE(hint->activeSelf());
}

// What a friend meets when the code he typed is no room he may join.
TEST(JoinByCode, ACodeThatNamesNoJoinableRoomShowsWhyAndJoinsNothing) {
    OnlineWorld w(Opts(12));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    auto& c = w.addDevice("carol");
    for (auto* d : {&a, &b, &c}) ASSERT_TRUE(w.login(*d));
    // No room at all.
    w.advance(0.5);
    w.joinByCode(b, "87654321");
    EXPECT_TRUE(Logged(b, "no rooms!"));
    EXPECT_TRUE(Shown(b, "RoomNotFoundDialog"));
    // Closed by hand here and after each case, so that a dialog left open cannot satisfy the next
    // check.
    Find(b, "RoomNotFoundDialog")->SetActive(false);

    w.createPrivate(a, 5000000, "87654321");  // a bet above a new guest's coins
    w.searchRandom(c, MyGameType::FourPlayer, MyGameMode::Quick, 500);  // a random room, no "pc"
    ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a) && w.inRoom(c); }, 5));
    w.advance(0.5);
    struct Case {
        std::string typed;
        const char* dialog;
    };
    // The leading blank makes nine characters, enough for the button, but is not trimmed away, so
    // no room matches. 87654322 misses by one digit. 87654321 exists but costs 5000000. The last
    // row is carol's random room, whose name is known only at run time; having no "pc", it is
    // refused with the coins dialog.
    const Case cases[] = {{" 87654321", "RoomNotFoundDialog"},
                          {"87654322", "RoomNotFoundDialog"},
                          {"87654321", "NotEnoughCoinsDialog"},
                          {Room(c).name, "NotEnoughCoinsDialog"}};
    for (const Case& k : cases) {
        w.joinByCode(b, k.typed);
        if (k.typed.size() < 8) {
            // A name the service made up may be shorter than a code, so the button stays off;
            // the panel refuses the room all the same when asked.
            Device::Scope scope(*b.device);
            Find(b, "JoinByCodePanel")->getScript<PrivateCodeManager>()->JoinByRoomID();
        }
        // A second is time enough for a join wrongly sent to go through and be noticed.
        w.advance(1);
        EXPECT_FALSE(w.inRoom(b)) << k.typed;
        EXPECT_TRUE(Shown(b, k.dialog)) << k.typed;
        Find(b, k.dialog)->SetActive(false);
    }
}

}  // namespace ludo::test

namespace ludo::test {

// Cancel leaves the room only when the player is still alone 3 s after pressing it.
TEST(Matchmaking, CancelLeavesOnlyWhenNobodyCameWithinThreeSeconds) {
    struct Case {
        const char* what;
        double friendAfter;  // seconds after the press; negative: nobody comes
        bool left;
    };
    // Alone, the check falls 3.5 s after the press, past the 3 s limit, and alice is out. With bob
    // searching at 1.0 s it falls at 4.5 s, and she is still in the room because he came before
    // the limit.
    for (const Case c : {Case{"alone", -1, true}, Case{"someone joins", 1.0, false}}) {
        OnlineWorld w(Opts(14));
        auto& a = w.addDevice("alice");
        auto& b = w.addDevice("bob");
        ASSERT_TRUE(w.login(a));
        ASSERT_TRUE(w.login(b));
        w.searchRandom(a, MyGameType::FourPlayer, MyGameMode::Classic, 500);
        ASSERT_TRUE(w.runUntil([&] { return w.inRoom(a); }, 5));
        ASSERT_TRUE(headless::World::tap(*a.device, "CancelGameButton")) << c.what;
        // The button goes at once, although leaving is decided later, so a second press cannot
        // start another countdown.
        EXPECT_FALSE(Shown(a, "CancelGameButton")) << c.what;
        if (c.friendAfter >= 0) {
            w.advance(c.friendAfter);
            w.searchRandom(b, MyGameType::FourPlayer, MyGameMode::Classic, 500);
        }
        w.advance(3.5);
        EXPECT_EQ(!w.inRoom(a), c.left) << c.what;
        EXPECT_EQ(Shown(a, "MatchmakingWindow"), !c.left) << c.what;
        // The keep-alive follows the room: back to the 300 s of the lobby after leaving, still 0.2
        // s while the search goes on.
        EXPECT_FLOAT_EQ(a.device->realtime->backgroundKeepAlive(), c.left ? 300.0f : 0.2f) << c.what;
    }
}

}  // namespace ludo::test

namespace ludo::test {

// No bot comes to a private room, so bob's arrival is what ends this wait.
TEST(Matchmaking, ALongWaitIsSaidAndAnArrivalTakesTheMessageAway) {
    OnlineWorld w(Opts(15));
    auto& a = w.addDevice("alice");
    auto& b = w.addDevice("bob");
    ASSERT_TRUE(w.login(a));
    ASSERT_TRUE(w.login(b));
    w.createPrivate(a, 500, "24682468");
    // One second short of the limit, then one second past it. Both steps are relative to the
    // constant, so the test holds if the limit is changed.
    w.advance(ControlAvatarsPics::kLongWaitSeconds - 1);
    EXPECT_FALSE(Shown(a, "LongTimeMessage"));
    w.advance(2);
    EXPECT_TRUE(Shown(a, "LongTimeMessage"));
    w.advance(0.5);
    w.joinByCode(b, "24682468");
    ASSERT_TRUE(w.runUntil([&] { return Shown(a, "OppoAvatar0"); }, 5));
    // Checked as soon as the avatar shows, with no time allowed between: the arrival that seats
    // bob must also clear the message.
    EXPECT_FALSE(Shown(a, "LongTimeMessage"));
}

}  // namespace ludo::test
