// Invitations to a private room over the chat: what opens the dialog, what an answer does
// from the lobby and from another room, and what a player without the coins sees.
#include <gtest/gtest.h>

#include "online/chat_service_script2.hpp"
#include "online/chat_world.hpp"

namespace ludo::test {
namespace {

class ChatInvitations : public ChatWorld {
protected:
    Player* host = nullptr;   // waits in his private room and invites
    Player* guest = nullptr;  // at the menu, or waiting in a room of his own
    static constexpr const char* kRoom = "00420042";

    void SetUp() override {
        ChatWorld::SetUp();
        host = &addPlayer("host");
        guest = &addPlayer("guest");
        signIn(*host);
        signIn(*guest);
        createRoom(*host, kRoom);
    }

    // The guest waits in random matchmaking, as if he had searched a room for this bet.
    void guestWaitsInARoom(int32_t bet = 500) {
        createRoom(*guest, "random-room");
        gc(*guest).payoutCoins = bet;
        gc(*guest).type = MyGameType::TwoPlayer;
    }
};

TEST_F(ChatInvitations, AcceptedAtTheMenuJoinsTheFriendsRoomAtOnce) {
    invite(*host, *guest, 2000, kRoom);
    ASSERT_TRUE(waitForDialog(*guest));
    EXPECT_TRUE(engine(*host).logged("Send invitation to: guest"));
    // The bet is the invitation's from the moment it arrives.
    EXPECT_EQ(gc(*guest).payoutCoins, 2000);
    EXPECT_EQ(node(*guest, "InvitationText")->text, "Name of host invite you to private room.");
    EXPECT_EQ(node(*guest, "InvitationBetText")->text, "2 000");
    EXPECT_TRUE(shown(*guest, "InvitationAcceptButton"));
    EXPECT_TRUE(shown(*guest, "InvitationRejectButton"));
    EXPECT_FALSE(shown(*guest, "InvitationOkButton"));
    EXPECT_EQ(dialog(*guest).type, "invited");
    EXPECT_EQ(dialog(*guest).roomName, kRoom);
    // The modal dialog takes the taps meant for the menu under it.
    EXPECT_FALSE(tap(*guest, "PlayTwoButton"));

    ASSERT_TRUE(tap(*guest, "InvitationAcceptButton"));
    ASSERT_TRUE(world.runUntil([&] { return roomOf(*guest) == kRoom && membersOf(*host) == 2; }, 5));
    EXPECT_TRUE(engine(*guest).logged(std::string("Trying to join room: ") + kRoom));
    EXPECT_TRUE(engine(*guest).logged("Joined by id!"));
    EXPECT_EQ(gc(*guest).type, MyGameType::Private);
    EXPECT_TRUE(gc(*guest).JoinedByID);
    world.advance(1);
    EXPECT_FALSE(shown(*guest, "InvitationDialog"));
}

TEST_F(ChatInvitations, AcceptedWhileWaitingInAnotherRoomJoinsOnceBackOnTheMaster) {
    guestWaitsInARoom(500);
    invite(*host, *guest, 2000, kRoom);
    ASSERT_TRUE(waitForDialog(*guest));
    // His search's bet holds until he takes the invitation.
    EXPECT_EQ(gc(*guest).payoutCoins, 500);

    ASSERT_TRUE(tap(*guest, "InvitationAcceptButton"));
    EXPECT_TRUE(dialog(*guest).leftRoom);
    EXPECT_FALSE(dialog(*guest).Joined);
    // He is out of his room first, and no join was asked for while he was in it.
    EXPECT_EQ(roomOf(*guest), "random-room");
    EXPECT_FALSE(engine(*guest).logged("Joined by id!"));
    ASSERT_TRUE(world.runUntil([&] { return roomOf(*guest) == kRoom && membersOf(*host) == 2; }, 5));
    EXPECT_TRUE(dialog(*guest).Joined);
    EXPECT_EQ(gc(*guest).payoutCoins, 2000);
    EXPECT_EQ(gc(*guest).type, MyGameType::Private);
    EXPECT_EQ(engine(*guest).countLogged("Joined by id!"), 1u);
}

TEST_F(ChatInvitations, RefusedWhileWaitingInARoomLeavesNothingAndJoinsNothing) {
    guestWaitsInARoom(500);
    invite(*host, *guest, 2000, kRoom);
    ASSERT_TRUE(waitForDialog(*guest));
    ASSERT_TRUE(tap(*guest, "InvitationRejectButton"));
    world.advance(5);
    EXPECT_EQ(roomOf(*guest), "random-room");
    EXPECT_EQ(membersOf(*host), 1u);
    EXPECT_FALSE(dialog(*guest).leftRoom);
    EXPECT_EQ(gc(*guest).payoutCoins, 500);
    EXPECT_EQ(gc(*guest).type, MyGameType::TwoPlayer);
    EXPECT_FALSE(gc(*guest).JoinedByID);
    EXPECT_FALSE(engine(*guest).logged(std::string("Trying to join room: ") + kRoom));
    EXPECT_FALSE(shown(*guest, "InvitationDialog"));
}

TEST_F(ChatInvitations, SwitchedOffShowsNothingButTakesTheBet) {
    engine(*guest).prefs().SetInt(StaticObjectStrings::PrivateRoomKey, 1);
    invite(*host, *guest, 10000, kRoom);
    ASSERT_TRUE(world.runUntil([&] { return engine(*guest).logged("Invitations OFF"); }, 5));
    world.advance(1);
    EXPECT_FALSE(shown(*guest, "InvitationDialog"));
    EXPECT_EQ(gc(*guest).payoutCoins, 10000);
    EXPECT_EQ(roomOf(*guest), "");
}

// Texts as they arrive over the chat; the sender, at the menu too, gets his own copy of each.
TEST_F(ChatInvitations, OnlyWellFormedInvitationsOfOthersOpenTheDialog) {
    Player& friendAtMenu = addPlayer("friend");
    signIn(friendAtMenu);
    struct Case {
        const char* what;
        std::string text;
        bool opens;
        std::string message;  // the dialog's text when it opens
        int32_t bet;          // payoutCoins afterwards (it starts at 500)
    };
    const Case cases[] = {
        {"an invitation", "INVITE_TO_PLAY_PRIVATE;Ann;2000;12345678", true, "Ann invite you to private room.", 2000},
        {"an empty name", "INVITE_TO_PLAY_PRIVATE;;2000;12345678", true, " invite you to private room.", 2000},
        {"a field more than needed", "INVITE_TO_PLAY_PRIVATE;Ann;10000;12345678;x", true,
         "Ann invite you to private room.", 10000},
        {"three fields", "INVITE_TO_PLAY_PRIVATE;Ann;2000", false, "", 500},
        {"a bet that is no integer", "INVITE_TO_PLAY_PRIVATE;Ann;2k;12345678", false, "", 500},
        {"a bet with grouping", "INVITE_TO_PLAY_PRIVATE;Ann;2 000;12345678", false, "", 500},
        {"a negative bet", "INVITE_TO_PLAY_PRIVATE;Ann;-5000;12345678", false, "", 500},
        {"a bet no table offers", "INVITE_TO_PLAY_PRIVATE;Ann;1234;12345678", false, "", 500},
        {"no invitation at all", "hello;Ann;2000;12345678", false, "", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (Player* p : {guest, &friendAtMenu}) {
            node(*p, "InvitationDialog")->SetActive(false);
            gc(*p).payoutCoins = 500;
        }
        sendRaw(friendAtMenu, *guest, c.text);
        if (c.opens) {
            ASSERT_TRUE(waitForDialog(*guest));
            EXPECT_EQ(node(*guest, "InvitationText")->text, c.message);
        } else {
            world.advance(2);
            EXPECT_FALSE(shown(*guest, "InvitationDialog"));
        }
        EXPECT_EQ(gc(*guest).payoutCoins, c.bet);
        // The copy the service hands back to the sender opens nothing and takes nothing.
        EXPECT_FALSE(shown(friendAtMenu, "InvitationDialog"));
        EXPECT_EQ(gc(friendAtMenu).payoutCoins, 500);
    }
}

TEST_F(ChatInvitations, OfTwoInvitationsInARowTheLastCounts) {
    Player& other = addPlayer("other");
    signIn(other);
    createRoom(other, "77770000");
    invite(*host, *guest, 500, kRoom);
    ASSERT_TRUE(waitForDialog(*guest));
    invite(other, *guest, 2000, "77770000");
    ASSERT_TRUE(world.runUntil([&] { return dialog(*guest).roomName == "77770000"; }, 5));
    EXPECT_EQ(node(*guest, "InvitationText")->text, "Name of other invite you to private room.");
    EXPECT_EQ(node(*guest, "InvitationBetText")->text, "2 000");

    ASSERT_TRUE(tap(*guest, "InvitationAcceptButton"));
    ASSERT_TRUE(world.runUntil([&] { return roomOf(*guest) == "77770000"; }, 5));
    EXPECT_EQ(gc(*guest).payoutCoins, 2000);
    EXPECT_EQ(membersOf(*host), 1u);
}

TEST_F(ChatInvitations, WithoutTheCoinsThePlayerIsToldAndNothingIsLeftOrJoined) {
    struct Case {
        const char* what;
        bool waiting;     // in a room of his own when he accepts
        bool coinsDialog;  // the scene has the not-enough-coins dialog
    };
    const Case cases[] = {
        {"at the menu", false, true},
        {"waiting in a room", true, true},
        {"in a scene without the coins dialog", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player& poor = addPlayer("poor" + std::to_string(n++), 1999);
        signIn(poor);
        Node& notEnough = engine(poor).root().addChild("NotEnoughCoinsDialog");
        notEnough.SetActive(false);
        gc(poor).dialog = c.coinsDialog ? &notEnough : nullptr;
        if (c.waiting) createRoom(poor, "random-" + poor.id);
        invite(*host, poor, 2000, kRoom);
        ASSERT_TRUE(waitForDialog(poor));
        ASSERT_TRUE(tap(poor, "InvitationAcceptButton"));
        world.advance(3);
        EXPECT_EQ(notEnough.activeSelf(), c.coinsDialog);
        if (!c.coinsDialog) {
            EXPECT_TRUE(shown(poor, "InvitationDialog"));
            EXPECT_EQ(node(poor, "InvitationText")->text, "You need 2 000 coins to join this room; you have 1 999.");
            EXPECT_FALSE(shown(poor, "InvitationAcceptButton"));
            ASSERT_TRUE(tap(poor, "InvitationOkButton"));
            world.advance(1);
            EXPECT_FALSE(shown(poor, "InvitationDialog"));
        }
        EXPECT_EQ(roomOf(poor), c.waiting ? "random-" + poor.id : std::string());
        EXPECT_EQ(membersOf(*host), 1u);
        EXPECT_FALSE(engine(poor).logged("Joined by id!"));
    }
}

// In a match the dialog registered is the friend request's: an invitation opens nothing there
// and leaves the bet of the match alone.
TEST_F(ChatInvitations, DuringAMatchAnInvitationIsIgnored) {
    guestWaitsInARoom(500);
    {
        Device::Scope s(*guest->device);
        engine(*guest).root().addChild("FriendRequestDialog").addScript<ChatServiceScript2>();
    }
    invite(*host, *guest, 2000, kRoom);
    world.advance(2);
    EXPECT_FALSE(shown(*guest, "InvitationDialog"));
    EXPECT_EQ(gc(*guest).payoutCoins, 500);
    EXPECT_EQ(roomOf(*guest), "random-room");
}

// Exactly the bet may join.
TEST_F(ChatInvitations, ExactlyTheBetIsEnough) {
    Player& exact = addPlayer("exact", 2000);
    signIn(exact);
    invite(*host, exact, 2000, kRoom);
    ASSERT_TRUE(waitForDialog(exact));
    ASSERT_TRUE(tap(exact, "InvitationAcceptButton"));
    ASSERT_TRUE(world.runUntil([&] { return roomOf(exact) == kRoom; }, 5));
}

// The dialog's own controls answer the way of the invitation's kind: a private room's through
// hideDialog, a team play room's through hideDialogTeamPlay; each sets its type and marks the
// player as joined by invitation, and only an acceptance joins.
TEST_F(ChatInvitations, TheAnswerOfAPrivateOrATeamPlayInvitationSetsItsOwnTypeAndOnlyAcceptingJoins) {
    struct Case {
        const char* what;
        int kind;  // as showInvitationDialog takes it
        const char* control;
        MyGameType type;
        const char* title;
        const char* message;
        bool joins;
    };
    const Case cases[] = {
        {"private, accepted", 0, "InvitationAcceptButton", MyGameType::Private, "Private room invitation",
         "Ann invite you to private room.", true},
        {"team play, accepted", int(MyGameType::teamplay), "InvitationAcceptButton", MyGameType::teamplay,
         "Team play invitation", "Ann invite you to team play.", true},
        {"team play, declined", int(MyGameType::teamplay), "InvitationRejectButton", MyGameType::teamplay,
         "Team play invitation", "Ann invite you to team play.", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player& p = addPlayer("invited" + std::to_string(n++));
        signIn(p);
        gc(p).type = MyGameType::TwoPlayer;
        gc(p).JoinedByID = false;
        {
            Device::Scope s(*p.device);
            dialog(p).showInvitationDialog(c.kind, "Ann", "2000", kRoom, 0);
        }
        ASSERT_TRUE(shown(p, "InvitationDialog"));
        EXPECT_EQ(node(p, "InvitationTitle")->text, c.title);
        EXPECT_EQ(node(p, "InvitationText")->text, c.message);
        ASSERT_TRUE(tap(p, c.control));
        world.advance(1);
        EXPECT_FALSE(shown(p, "InvitationDialog"));
        if (c.joins) {
            ASSERT_TRUE(world.runUntil([&] { return roomOf(p) == kRoom; }, 5));
            EXPECT_EQ(gc(p).type, c.type);
            EXPECT_TRUE(gc(p).JoinedByID);
            EXPECT_TRUE(engine(p).logged("Joined by id!"));
            // Out again, so the next case's player finds the room with a seat.
            Device::Scope s(*p.device);
            realtime(p).leaveRoom();
        } else {
            EXPECT_EQ(roomOf(p), "");
            EXPECT_FALSE(engine(p).logged(std::string("Trying to join room: ") + kRoom));
            EXPECT_EQ(gc(p).type, MyGameType::TwoPlayer) << "a refusal leaves the player's own search as it was";
        }
    }
    // What comes over the chat is a private room's invitation.
    invite(*host, *guest, 2000, kRoom);
    ASSERT_TRUE(waitForDialog(*guest));
    EXPECT_EQ(dialog(*guest).invitedType, MyGameType::Private);
    EXPECT_EQ(node(*guest, "InvitationTitle")->text, "Private room invitation");
}

}  // namespace
}  // namespace ludo::test
