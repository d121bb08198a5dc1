/*
 * A test takes clients and settings from one Transport, makes calls on the clients, then loops in
 * until(), which services them, checks a condition and lets the transport pass a millisecond.
 * serviceOnce() raises a global flag around service(), and both recorders check that flag in
 * note() before they log a callback. Clients and settings should come from the same Transport: its
 * token() signs with the signer its services hold and dates the token by the clock they use.
 * ClientTest picks the transport from the test parameter, so one test body runs unchanged over
 * either.
 */
#pragma once
// The game-side realtime and chat clients over both transports: in-process
// hubs on a clock the test moves, and UDP against real servers bound to
// 127.0.0.1 in this process. Listeners record every call and fail the test if
// one arrives outside service().
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/local/local_chat.hpp"
#include "platform/local/local_realtime.hpp"
#include "platform/net/net_chat_client.hpp"
#include "platform/net/net_realtime_client.hpp"
#include "services/chat/udp_server.hpp"
#include "services/protocol/auth_token.hpp"
#include "services/realtime/udp_server.hpp"

namespace ludo::testing {

// A plain bool without a lock, which fits as long as clients are serviced, and their listeners
// called, on the test's own thread.
inline bool g_inService = false;

// Marks the service() call so listeners can tell where they were called from.
template <class Client>
void serviceOnce(Client& c) {
    // The flag is cleared afterwards, not put back to its earlier value, so a listener must not
    // call serviceOnce() itself: later callbacks of the outer service() would then count as
    // misplaced.
    g_inService = true;
    c.service();
    g_inService = false;
}

struct RealtimeRecorder : platform::RealtimeListener {
    std::vector<std::string> calls;
    std::vector<std::pair<int, platform::EventContent>> events;  // sender, content
    std::vector<uint8_t> codes;
    std::vector<platform::RoomInfo> lastList;
    platform::Member lastMaster;
    void note(const std::string& what) {
        // A non-fatal check, so a misplaced callback is still recorded and the test's later
        // expectations can be read as usual.
        EXPECT_TRUE(g_inService) << what << " arrived outside service()";
        calls.push_back(what);
    }
    // Compares whole entries, so callbacks that carry a name need it too, as in "entered Bo".
    // Nothing here empties calls: to wait for a second occurrence, a test has to clear the list
    // first.
    bool heard(const std::string& what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }
    void onConnectedToMaster() override { note("master"); }
    void onJoinedLobby() override { note("lobby"); }
    void onLeftLobby() override { note("leftLobby"); }
    void onDisconnected(const std::string&) override { note("disconnected"); }
    void onRoomListUpdate(const std::vector<platform::RoomInfo>& rooms) override {
        note("roomList");
        lastList = rooms;
    }
    void onCreatedRoom() override { note("created"); }
    void onCreateRoomFailed(int, const std::string&) override { note("createFailed"); }
    void onJoinedRoom() override { note("joined"); }
    void onJoinRoomFailed(int, const std::string&) override { note("joinFailed"); }
    void onJoinRandomFailed(int, const std::string&) override { note("randomFailed"); }
    void onLeftRoom() override { note("leftRoom"); }
    void onMemberEntered(const platform::Member& m) override { note("entered " + m.name); }
    void onMemberLeft(const platform::Member& m) override { note("left " + m.name); }
    void onMasterClientSwitched(const platform::Member& m) override {
        // Differs from the "master" noted on connecting by the space and name, and heard()
        // compares exactly, so the two are not confused.
        note("master " + m.name);
        lastMaster = m;
    }
    void onEvent(uint8_t code, const platform::EventContent& content, int sender) override {
        note("event");
        // codes and events grow together: codes[i] is the code of events[i].
        codes.push_back(code);
        events.emplace_back(sender, content);
    }
};

struct ChatRecorder : platform::ChatListener {
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> messages;  // sender, text
    std::vector<std::pair<std::string, int>> statuses;
    void note(const std::string& what) {
        EXPECT_TRUE(g_inService) << what << " arrived outside service()";
        calls.push_back(what);
    }
    bool heard(const std::string& what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }
    void OnConnected() override { note("connected"); }
    void OnDisconnected() override { note("disconnected"); }
    void OnSubscribed(const std::vector<std::string>& channels) override {
        // Names just the first channel; an empty list is noted as "subscribed " with its trailing
        // space.
        note("subscribed " + (channels.empty() ? std::string() : channels[0]));
    }
    void OnPrivateMessage(const std::string& sender, const std::string& message, const std::string&) override {
        note("message");
        messages.emplace_back(sender, message);
    }
    void OnStatusUpdate(const std::string& user, int status, bool, const std::string&) override {
        note("status");
        statuses.emplace_back(user, status);
    }
};

// One way of reaching the services.
class Transport {
public:
    static constexpr const char* kRealtimeApp = "rt-app";
    static constexpr const char* kChatApp = "chat-app";
    virtual ~Transport() = default;
    virtual std::unique_ptr<platform::RealtimeClient> realtime() = 0;
    virtual std::unique_ptr<platform::ChatClient> chat() = 0;
    virtual std::string token(const std::string& user) = 0;
    // Lets a little time pass between two rounds of servicing.
    virtual void pass(double seconds) = 0;
    // Lets time pass while nobody services anything.
    virtual void idle(double seconds) = 0;
    virtual bool realClock() const = 0;

    platform::RealtimeSettings realtimeSettings(const std::string& user, const std::string& version = "1.4") {
        platform::RealtimeSettings s;
        s.appId = kRealtimeApp;
        s.gameVersion = version;
        s.username = user;
        s.token = token(user);
        return s;
    }
    platform::ChatSettings chatSettings(const std::string& user) {
        platform::ChatSettings s;
        s.appId = kChatApp;
        s.userId = user;
        // The token is issued for kRealtimeApp although appId is the chat app. Both transports
        // list kRealtimeApp in the chat service's alsoAcceptAppIds, so one kind of token serves
        // both clients.
        s.token = token(user);
        return s;
    }

protected:
    // Built before the derived constructors run, which pass it to their services; tokens and
    // services thus share one secret.
    std::shared_ptr<const protocol::TokenSigner> signer_ = std::make_shared<protocol::TokenSigner>(std::string(32, 's'));
};

class LocalTransport : public Transport {
public:
    LocalTransport() {
        platform::local::LocalRealtimeHub::Options r;
        r.appId = kRealtimeApp;
        r.signer = signer_;
        r.gameVersions = {"1.3", "1.4"};  // two versions served, to show they never meet
        r.unixClock = [] { return kUnixNow; };
        // The hub's clock reads now_ through this, so pass() and idle() take effect at once, and
        // the hub must not ask for the time after the transport is gone.
        realtimeHub_ = std::make_shared<platform::local::LocalRealtimeHub>(r, [this] { return now_; });
        platform::local::LocalChatHub::Options c;
        c.appId = kChatApp;
        c.alsoAcceptAppIds = {kRealtimeApp};
        c.signer = signer_;
        c.unixClock = [] { return kUnixNow; };
        chatHub_ = std::make_shared<platform::local::LocalChatHub>(c, [this] { return now_; });
    }
    std::unique_ptr<platform::RealtimeClient> realtime() override {
        return std::make_unique<platform::local::LocalRealtimeClient>(realtimeHub_);
    }
    std::unique_ptr<platform::ChatClient> chat() override {
        return std::make_unique<platform::local::LocalChatClient>(chatHub_);
    }
    // Dated by the same fixed unix time the hubs see. pass() and idle() move now_ but not
    // kUnixNow, so a token with a life of 3600 seconds does not expire even after idle(7200).
    std::string token(const std::string& user) override { return signer_->issue(user, kRealtimeApp, 3600, kUnixNow); }
    void pass(double seconds) override { now_ += seconds; }
    void idle(double seconds) override { now_ += seconds; }
    bool realClock() const override { return false; }

private:
    static constexpr int64_t kUnixNow = 1'800'000'000;
    double now_ = 1000;
    std::shared_ptr<platform::local::LocalRealtimeHub> realtimeHub_;
    std::shared_ptr<platform::local::LocalChatHub> chatHub_;
};

class UdpTransport : public Transport {
public:
    UdpTransport() {
        realtime::UdpServerOptions r;
        r.appId = kRealtimeApp;
        r.signer = signer_;
        r.gameVersions = {"1.3", "1.4"};  // two versions served, to show they never meet
        realtimeServer_ = std::make_unique<realtime::UdpServer>(r);
        std::string why;
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // start is reported and construction goes on.
        EXPECT_TRUE(realtimeServer_->start(&why)) << why;
        chat::UdpServerOptions c;
        c.appId = kChatApp;
        c.alsoAcceptAppIds = {kRealtimeApp};
        c.signer = signer_;
        chatServer_ = std::make_unique<chat::UdpServer>(c);
        EXPECT_TRUE(chatServer_->start(&why)) << why;
    }
    std::unique_ptr<platform::RealtimeClient> realtime() override {
        return std::make_unique<platform::net::NetRealtimeClient>("127.0.0.1", realtimeServer_->port());
    }
    std::unique_ptr<platform::ChatClient> chat() override {
        return std::make_unique<platform::net::NetChatClient>("127.0.0.1", chatServer_->port());
    }
    std::string token(const std::string& user) override {
        // These servers are given no fixed unixClock, so the token has to be dated by real time.
        return signer_->issue(user, kRealtimeApp, 3600, protocol::unixNow());
    }
    void pass(double seconds) override { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
    void idle(double seconds) override { pass(seconds); }
    bool realClock() const override { return true; }

private:
    std::unique_ptr<realtime::UdpServer> realtimeServer_;
    std::unique_ptr<chat::UdpServer> chatServer_;
};

inline std::unique_ptr<Transport> makeTransport(const std::string& kind) {
    if (kind == "udp") return std::make_unique<UdpTransport>();
    // Any name other than "udp" gives the in-process transport, a misspelt one included.
    return std::make_unique<LocalTransport>();
}

class ClientTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { transport = makeTransport(GetParam()); }

    // Services every client until `done` holds; bounded in rounds (and so in time).
    template <class... Clients>
    bool until(const std::function<bool()>& done, Clients&... clients) {
        // Clients are serviced before the condition is looked at, so done() sees this round's
        // callbacks and at least one round always runs. The bound is 5000 rounds of 0.001 s: 5
        // seconds on the virtual clock, and at least 5 real seconds of sleeping over UDP. The
        // caller has to check the result, since running out of rounds reports no failure here.
        for (int round = 0; round < 5000; ++round) {
            (serviceOnce(clients), ...);
            if (done()) return true;
            transport->pass(0.001);
        }
        return false;
    }

    // Outlives clients declared as locals in a test body, which are destroyed before the fixture
    // is.
    std::unique_ptr<Transport> transport;
};

}  // namespace ludo::testing
