// The protocol half of the game's realtime and chat clients against a
// scripted service: the test says what arrives and when the connection goes,
// and reads what went out on each connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/net/chat_session.hpp"
#include "platform/net/realtime_session.hpp"

namespace ludo::testing {
namespace {

namespace rt = ludo::protocol::rt;
namespace cw = ludo::protocol::chat;

// Stands in for the transport under a real session. arrive() and loseConnection() only record what
// should happen; the session learns of it when it next calls pumpTransport(), so a test decides
// exactly which events share one round.
template <class Session>
class Scripted : public Session {
public:
    // The clock stays at 100, so no time passes for the session however many rounds a test runs.
    // now_ is initialised after the Session base, so the base constructor must not read the clock.
    Scripted() : Session([this] { return now_; }) {}

    // One message of the service's, encoded as the service would.
    void arrive(const auto& message) { arriving_.push_back(encode(message)); }
    void loseConnection() { lost_ = true; }
    // What each connection carried, oldest connection first.
    std::vector<std::vector<std::string>> sent;

protected:
    bool openTransport() override {
        // Each opening starts its own list, which keeps traffic of a second connection apart from
        // the first. Coming up is left to the next pump.
        sent.emplace_back();
        up_ = true;
        return true;
    }
    // Messages not yet pumped belong to the connection being closed, so the next one must not
    // receive them.
    void closeTransport() override { arriving_.clear(); }
    void pumpTransport() override {
        // Coming up takes a round of its own: messages that are already waiting stay queued until
        // the following pump.
        if (up_) {
            up_ = false;
            this->transportUp();
            return;
        }
        // The batch is moved to a local because handling a message can run a listener or close the
        // transport, and closeTransport() clears arriving_ while this loop would be reading it.
        auto now = std::move(arriving_);
        arriving_.clear();
        for (const auto& bytes : now) this->bytesArrived(bytes.data(), bytes.size());
        // The loss is reported after the batch, so a listener can still react to the last messages
        // of a connection that ends in the same round.
        if (lost_) {
            lost_ = false;
            this->transportDown("the connection went");
        }
    }
    // Needs an earlier openTransport(), since back() on an empty list is undefined.
    void carry(const std::string& bytes) { sent.back().push_back(bytes); }

private:
    double now_ = 100;
    bool up_ = false, lost_ = false;
    std::vector<std::string> arriving_;
};

class ScriptedRealtime : public Scripted<platform::net::RealtimeSession> {
protected:
    void sendBytes(const std::string& bytes, bool) override { carry(bytes); }
};

class ScriptedChat : public Scripted<platform::net::ChatSession> {
protected:
    void sendBytes(const std::string& bytes) override { carry(bytes); }
};

std::set<std::string> names(const std::vector<platform::RoomInfo>& rooms) {
    std::set<std::string> out;
    for (const auto& r : rooms) out.insert(r.name);
    return out;
}

struct ListRecorder : platform::RealtimeListener {
    std::vector<platform::RoomInfo> last;
    void onRoomListUpdate(const std::vector<platform::RoomInfo>& rooms) override { last = rooms; }
};

rt::RoomListEntry entry(const std::string& name, bool removed = false) { return {name, 1, 4, {}, removed}; }

TEST(RealtimeSessionRoomList, AFullListReplacesWhatTheClientKnewAndAChangeAmendsIt) {
    ScriptedRealtime s;
    ListRecorder heard;
    s.addListener(&heard);
    ASSERT_TRUE(s.connect({}));
    // This round just brings the transport up; the sign-in answer is delivered by the next one.
    s.service();
    s.arrive(rt::ConnectedToMaster{});
    s.service();
    ASSERT_TRUE(s.joinLobby());
    s.arrive(rt::JoinedLobby{});
    struct Step {
        const char* what;
        rt::RoomList list;
        std::set<std::string> expected;
    };
    // The steps build on each other: the second starts from A and B, adds C and removes A, which
    // leaves B and C. The last starts from an empty list, so removing the unknown F must change
    // nothing.
    const Step steps[] = {
        {"the first full list", {true, {entry("A"), entry("B")}}, {"A", "B"}},
        {"a change adds and removes", {false, {entry("C"), entry("A", true)}}, {"B", "C"}},
        {"a full list drops the rooms it does not name", {true, {entry("D")}}, {"D"}},
        {"an empty full list empties the list", {true, {}}, {}},
        {"a change to an unknown room adds only it", {false, {entry("E"), entry("F", true)}}, {"E"}},
    };
    for (const auto& step : steps) {
        s.arrive(step.list);
        s.service();
        EXPECT_EQ(names(s.roomList()), step.expected) << step.what;
        // The listener must be given the whole resulting list, not just the entries that changed.
        EXPECT_EQ(names(heard.last), step.expected) << step.what;
    }
}

// Whatever the game queued for a connection that went is not for the next
// one: it would reach the service out of its context, after the new sign-in.
TEST(ClientSessionsAfterALoss, NothingQueuedForTheOldConnectionGoesOutOnTheNew) {
    struct Way {
        const char* what;
        bool serviceSaysGoodbye;  // else the transport just goes
    };
    for (const Way way : {Way{"the connection drops", false}, Way{"the service closes it", true}}) {
        // Chat: a reply queued from the listener in the same round the connection goes.
        ScriptedChat chat;
        struct Replier : platform::ChatListener {
            platform::ChatClient* client = nullptr;
            int disconnects = 0;
            // Runs inside the pump, while the connection still looks alive, so the reply is
            // accepted but the connection ends before the round does.
            void OnPrivateMessage(const std::string&, const std::string&, const std::string&) override {
                client->sendPrivateMessage("bob", "queued for the old connection");
            }
            void OnDisconnected() override { ++disconnects; }
        } replier;
        replier.client = &chat;
        chat.setListener(&replier);
        ASSERT_TRUE(chat.connect({}));
        chat.service();
        chat.arrive(cw::Connected{});
        chat.service();
        chat.arrive(cw::PrivateMessage{"bob", "hi", "bob:me"});
        if (way.serviceSaysGoodbye)
            chat.arrive(cw::Disconnect{cw::kSignedInElsewhere, "elsewhere"});
        else
            chat.loseConnection();
        // The message and the end of the connection are both waiting, so this one call delivers
        // them in that order.
        chat.service();
        EXPECT_EQ(replier.disconnects, 1) << way.what;
        ASSERT_TRUE(chat.connect({})) << way.what;
        // The first round brings the new transport up; the other two give a leftover reply the
        // chance to go out, which the count below would catch.
        for (int i = 0; i < 3; ++i) chat.service();
        ASSERT_EQ(chat.sent.size(), 2u) << way.what;
        // One message on the second connection means the sign-in alone; a surviving reply would
        // make it two.
        ASSERT_EQ(chat.sent[1].size(), 1u) << way.what;
        auto first = cw::decodeClient(chat.sent[1][0].data(), chat.sent[1][0].size(), {});
        ASSERT_TRUE(first) << way.what;
        EXPECT_TRUE(std::holds_alternative<cw::Connect>(*first)) << way.what;

        // Realtime: an event raised from a listener in the same round.
        ScriptedRealtime room;
        struct Raiser : platform::RealtimeListener {
            platform::RealtimeClient* client = nullptr;
            void onEvent(uint8_t, const platform::EventContent&, int) override {
                client->raiseEvent(9, int32_t{1}, true);
            }
        } raiser;
        raiser.client = &room;
        room.addListener(&raiser);
        ASSERT_TRUE(room.connect({}));
        room.service();
        room.arrive(rt::ConnectedToMaster{});
        // The room answer is queued behind the master answer, so one round takes the client from
        // signed in to in the room without a join request.
        room.arrive(rt::JoinedRoom{true, "R", 4, true, true, {}, {{1, "me"}}, 1, 1});
        room.service();
        ASSERT_TRUE(room.inRoom());
        // Sender 2 is not the local member 1, so this is another member's event, and handling it
        // makes the listener raise its own.
        room.arrive(rt::Event{1, int32_t{5}, 2});
        if (way.serviceSaysGoodbye)
            room.arrive(rt::Disconnect{rt::kServerStopping, "stopping"});
        else
            room.loseConnection();
        room.service();
        EXPECT_FALSE(room.isConnected()) << way.what;
        ASSERT_TRUE(room.connect({})) << way.what;
        for (int i = 0; i < 3; ++i) room.service();
        ASSERT_EQ(room.sent.size(), 2u) << way.what;
        ASSERT_EQ(room.sent[1].size(), 1u) << way.what;
        auto signIn = rt::decodeClient(room.sent[1][0].data(), room.sent[1][0].size(), {});
        ASSERT_TRUE(signIn) << way.what;
        EXPECT_TRUE(std::holds_alternative<rt::Authenticate>(*signIn)) << way.what;
    }
}

}  // namespace
}  // namespace ludo::testing
