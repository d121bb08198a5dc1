// What other players reach the local one with during a match: chat phrases in the seat's
// bubble, and a friend request with its dialog and the answer to it.
#include <gtest/gtest.h>

#include "account/recording_backend.hpp"
#include "base/static_object_strings.hpp"
#include "match/match_fixture.hpp"
#include "online/chat_service_script2.hpp"

namespace ludo::test {
namespace {

// Remembers whom the game asked to add, and answers when the test says so.
class FriendsBackend : public RecordingBackend {
public:
    // Grows with every request and is not emptied by answer(), so a test that checks it twice
    // clears it itself.
    std::vector<std::string> added;
    std::vector<std::function<void(bool)>> waiting;
    void addFriend(const std::string& id, platform::Done ok, platform::Fail fail) override {
        added.push_back(id);
        // The callbacks are copied into the closure because addFriend() returns before the answer
        // comes. The refusal's code 1183 is the number the accepting test later looks for in the
        // log.
        waiting.push_back([ok, fail](bool good) {
            if (good)
                ok();
            else
                fail(platform::BackendError{1183, "UsersAlreadyFriends", "Already friends"});
        });
    }
    void answer(bool good) {
        // The list is moved out before anything runs, so a callback that asks to add another
        // friend appends to the emptied member, not to the vector being walked. That new request
        // then waits for the next answer().
        auto w = std::move(waiting);
        waiting.clear();
        for (auto& f : w) f(good);
    }
};

class InMatchMessages : public MatchFixture {
protected:
    FriendsBackend backend;

    // A two-seat match with the remote human HUMAN1 (member 2) in seat 0.
    void startWithHuman() {
        joinRoom({"HUMAN1"});
        device->backend = &backend;
        BotMatchOptions o;
        o.seats = 2;
        o.type = MyGameType::TwoPlayer;
        // The opponent gets the same id as the room member, since the tests match a message's
        // sender against the player in the seat.
        start(o, 0, [](GameController& g) {
            g.opponentsIDs[0] = "HUMAN1";
            g.opponentsNames[0] = "Ann";
            g.readyPlayersCount = 2;
        });
        ASSERT_EQ(ui->seat(0)->id, "HUMAN1");
    }
    Node* bubbleText() { return ui->seat(0)->ChatBubbleText; }
    // A missing node counts as not shown, just like one hidden by itself or by a parent, so a
    // false result does not prove that the node exists.
    bool shown(const std::string& name) {
        Node* n = node(name);
        return n && n->activeInHierarchy();
    }
};

TEST_F(InMatchMessages, APhraseReachesTheSendersBubbleWholeSeparatorsIncluded) {
    startWithHuman();
    struct Case {
        const char* what;
        std::string content;
        int sender;
        std::string shows;  // empty: the bubble is left as it was
    };
    // The content is the phrase, a separator and the sender's id. Only the last separator divides
    // them: ";;;HUMAN1" gives the phrase ";;" and the id "HUMAN1". The last three rows pair an id
    // with a sender number it does not fit, or with a member who has no seat.
    const Case cases[] = {
        {"a plain phrase", "Good game;HUMAN1", 2, "Good game"},
        {"the phrase that holds the separator", ";D;HUMAN1", 2, ";D"},
        {"a phrase of separators only", ";;;HUMAN1", 2, ";;"},
        {"a phrase naming someone else than its sender", "Hi;LOCAL", 2, ""},
        {"a phrase in another member's name", ";D;HUMAN1", 1, ""},
        {"a phrase of a member of no seat", "Hi;NOBODY", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The marker tells an untouched bubble from one that still shows the phrase of the row
        // before.
        bubbleText()->text = "(before)";
        room->deliver(EnumRoom::SendChatMessage, c.content, c.sender);
        EXPECT_EQ(bubbleText()->text, c.shows.empty() ? "(before)" : c.shows);
        if (!c.shows.empty()) {
            EXPECT_TRUE(logged("Received message " + c.shows + " from HUMAN1"));
            EXPECT_TRUE(bubbleText()->activeSelf());
        }
    }
}

TEST_F(InMatchMessages, AFriendRequestOpensTheDialogOnlyForItsTargetWithRequestsOn) {
    startWithHuman();
    struct Case {
        const char* what;
        std::string content;
        int sender;
        int switchedOff;
        bool opens;
    };
    // The fields are the requester's id, his name and the target's id. Each later row spoils one
    // thing in the first: the setting, the target, the sender or the number of fields.
    const Case cases[] = {
        {"a request to the local player", "HUMAN1;Ann;LOCAL", 2, 0, true},
        {"requests switched off", "HUMAN1;Ann;LOCAL", 2, 1, false},
        {"a request to another member", "HUMAN1;Ann;SOMEONE", 2, 0, false},
        {"a request in another member's name", "HUMAN1;Ann;LOCAL", 1, 0, false},
        {"a request with a field too few", "HUMAN1;LOCAL", 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first row leaves the dialog open and the log filled, so both are reset or the later
        // rows would see its result.
        node("FriendRequestDialog")->SetActive(false);
        engine().clearLog();
        // A stored 1 turns requests off and 0 leaves them on.
        engine().prefs().SetInt(StaticObjectStrings::FriendsRequestesKey, c.switchedOff);
        room->deliver(EnumRoom::AddFriend, c.content, c.sender);
        EXPECT_EQ(shown("FriendRequestDialog"), c.opens);
        // The line is expected only in the row with the setting off; requests dropped for another
        // reason must not log it.
        EXPECT_EQ(logged("Invitations OFF"), c.switchedOff != 0);
        if (c.opens) {
            EXPECT_EQ(node("FriendRequestText")->text, "Ann want to add you to Friends");
            auto* d = node("FriendRequestDialog")->getScript<ChatServiceScript2>();
            EXPECT_EQ(d->friendID, "HUMAN1");
            EXPECT_EQ(d->type, "invited");
            EXPECT_TRUE(shown("FriendRequestAcceptButton"));
            EXPECT_TRUE(shown("FriendRequestRejectButton"));
        }
    }
}

// Over the player information window the request is a window of its own: opaque, and the
// only one that takes taps until it is answered.
TEST_F(InMatchMessages, TheRequestCoversThePlayerInformationWindow) {
    startWithHuman();
    ui->ButtonClick("HUMAN1");
    ASSERT_TRUE(shown("PlayerInfoWindow"));
    room->deliver(EnumRoom::AddFriend, std::string("HUMAN1;Ann;LOCAL"), 2);
    ASSERT_TRUE(shown("FriendRequestDialog"));
    EXPECT_EQ(node("FriendRequestPanel")->color.a, 255);
    EXPECT_TRUE(node("PlayerInfoClose")->underModal());
    // tap() reports false when the tap does not reach the button, here because the request lies
    // over it.
    EXPECT_FALSE(tap("PlayerInfoClose"));
    EXPECT_FALSE(node("FriendRequestRejectButton")->underModal());
    ASSERT_TRUE(tap("FriendRequestRejectButton"));
    // The dialog gets half a second to close before the window beneath is expected to take taps
    // again.
    advance(0.5);
    EXPECT_FALSE(shown("FriendRequestDialog"));
    EXPECT_TRUE(backend.added.empty());
    EXPECT_TRUE(tap("PlayerInfoClose"));
}

TEST_F(InMatchMessages, AcceptingAddsTheRequesterAndSaysHowItWent) {
    startWithHuman();
    // Both answers run in one match, so each round first clears the log, the recorded ids and the
    // result window left by the other.
    for (bool good : {true, false}) {
        SCOPED_TRACE(good ? "the backend adds him" : "the backend refuses");
        engine().clearLog();
        backend.added.clear();
        node("FriendAddedWindow")->SetActive(false);
        room->deliver(EnumRoom::AddFriend, std::string("HUMAN1;Ann;LOCAL"), 2);
        ASSERT_TRUE(tap("FriendRequestAcceptButton"));
        EXPECT_EQ(backend.added, (std::vector<std::string>{"HUMAN1"}));
        // Time passes with the backend still silent, which separates the dialog's closing, due to
        // the tap, from the result window, due to the answer.
        advance(0.5);
        EXPECT_FALSE(shown("FriendRequestDialog"));
        EXPECT_FALSE(shown("FriendAddedWindow")) << "shown only once the backend answers";
        {
            Device::Scope s(*device);  // as the backend answers, from the device's loop
            backend.answer(good);
        }
        EXPECT_TRUE(shown("FriendAddedWindow"));
        EXPECT_EQ(node("FriendAddedText")->text,
                  good ? "Ann is now your friend." : "Could not add Ann as a friend.");
        EXPECT_TRUE(logged(good ? "Added friend successfully" : "Error adding friend: 1183"));
        ASSERT_TRUE(tap("FriendAddedOk"));
        EXPECT_FALSE(shown("FriendAddedWindow"));
    }
}

}  // namespace
}  // namespace ludo::test
