// The realtime and chat services of a real ludo-server under the attacks a
// server on a network meets: forged connects from spoofed addresses, one
// account opening connection after connection, an address past its share,
// lobby listeners under room churn, unknown game versions and log-line
// injection. Each case attacks while a victim (the game's own client) plays,
// and checks what the victim got. Bounded in count and time; the long forms
// are `ludo-bench attack --udp`.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/ludo_bench/udp_attackers.hpp"
#include "e2e/backend_server.hpp"
#include "e2e/raw_http.hpp"
#include "platform/net/net_chat_client.hpp"
#include "platform/net/net_realtime_client.hpp"
#include "services/host/data_files.hpp"
#include "services/protocol/auth_token.hpp"
#include "services/protocol/defaults.hpp"
#include "services/storage_fixture.hpp"

namespace ludo::test {
namespace {

using Clock = std::chrono::steady_clock;

double seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// One game client and what it heard.
struct Player : platform::RealtimeListener {
    std::unique_ptr<platform::net::NetRealtimeClient> client;
    std::string name;
    bool master = false, down = false, joined = false, failed = false;
    std::string cause;
    int others = 0, roomLists = 0;
    std::vector<int32_t> events;

    Player(uint16_t port, std::string user) : client(std::make_unique<platform::net::NetRealtimeClient>("127.0.0.1", port)), name(std::move(user)) {
        client->addListener(this);
    }
    void connect(const std::string& token, const std::string& version = "1.4") {
        platform::RealtimeSettings s;
        s.appId = protocol::kDefaultRealtimeAppId;
        s.gameVersion = version;
        s.username = name;
        s.token = token;
        client->connect(s);
    }
    void onConnectedToMaster() override { master = true; }
    void onDisconnected(const std::string& why) override {
        down = true;
        cause = why;
    }
    void onRoomListUpdate(const std::vector<platform::RoomInfo>&) override { ++roomLists; }
    void onJoinedRoom() override { joined = true; }
    void onLeftRoom() override { joined = false; }
    void onCreateRoomFailed(int, const std::string& m) override { failed = true, cause = m; }
    void onJoinRoomFailed(int, const std::string& m) override { failed = true, cause = m; }
    void onMemberEntered(const platform::Member&) override { ++others; }
    void onEvent(uint8_t, const platform::EventContent& content, int) override {
        if (const auto* v = std::get_if<int32_t>(&content)) events.push_back(*v);
    }
};

// Services every player until done() or the time is up.
bool until(const std::vector<Player*>& players, const std::function<bool()>& done, double limit = 15) {
    const double end = seconds() + limit;
    while (seconds() < end) {
        for (Player* p : players) p->client->service();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class UdpAttacksTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra = {}) {
        raiseDescriptorLimit();
        server = std::make_unique<ServerProcess>(data, std::move(extra));
        ASSERT_TRUE(server->ready()) << server->logText();
        ASSERT_NE(server->realtimePort(), 0);
        std::string why;
        std::string secret = host::loadOrCreateSecretFile(data + "/secret.key", &why);
        ASSERT_FALSE(secret.empty()) << why;
        signer = std::make_unique<protocol::TokenSigner>(secret);
    }
    std::string token(const std::string& user) const {
        return signer->issue(user, protocol::kDefaultRealtimeAppId, 600, protocol::unixNow());
    }
    std::unique_ptr<Player> player(const std::string& user) {
        auto p = std::make_unique<Player>(server->realtimePort(), user);
        p->connect(token(user));
        return p;
    }
    // Two victims in a room of their own, raising events at a match's pace
    // while `attack` runs; both must hear all of the other's, in order.
    void victimsPlayThrough(const std::function<void()>& attack, int events = 40) {
        auto a = player("victim-a"), b = player("victim-b");
        ASSERT_TRUE(until({a.get(), b.get()}, [&] { return a->master && b->master; })) << a->cause << b->cause;
        a->client->createRoom("victims", {});
        ASSERT_TRUE(until({a.get()}, [&] { return a->joined; }));
        b->client->joinRoom("victims");
        ASSERT_TRUE(until({a.get(), b.get()}, [&] { return b->joined && a->others == 1; }));
        std::thread attacker(attack);
        for (int i = 0; i < events; ++i) {
            a->client->raiseEvent(1, int32_t{i}, true);
            b->client->raiseEvent(1, int32_t{i}, true);
            until({a.get(), b.get()}, [] { return false; }, 0.05);
        }
        attacker.join();
        ASSERT_TRUE(until({a.get(), b.get()}, [&] {
            return static_cast<int>(a->events.size()) >= events && static_cast<int>(b->events.size()) >= events;
        })) << a->events.size() << " " << b->events.size();
        for (Player* p : {a.get(), b.get()}) {
            EXPECT_FALSE(p->down) << p->name << ": " << p->cause;
            ASSERT_EQ(p->events.size(), static_cast<size_t>(events)) << p->name;
            for (int i = 0; i < events; ++i) ASSERT_EQ(p->events[static_cast<size_t>(i)], i) << p->name << ": out of order";
        }
    }

    TempDir dir;
    std::string data = dir / "data";
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<protocol::TokenSigner> signer;
};

TEST_F(UdpAttacksTest, ForgedConnectsNeitherStopNewPlayersNorHoldUpRoomsInPlay) {
    // Few peer slots, so that forged connects that got one would fill them within the flood.
    start({"--realtime-max-connections", "40"});
    bench::ForgedConnectFlood flood(server->realtimePort(), 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // A newcomer connects through the flood, and a room in play keeps its pace.
    auto newcomer = player("newcomer");
    EXPECT_TRUE(until({newcomer.get()}, [&] { return newcomer->master || newcomer->down; })) << newcomer->cause;
    EXPECT_TRUE(newcomer->master) << newcomer->cause;
    victimsPlayThrough([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
    flood.stop();
    EXPECT_GT(flood.sent(), 1000u);
}

struct QuotaCase {
    const char* what;
    std::vector<std::string> flags;
    bool oneAccount;  // else one account per connection, all from 127.0.0.1
    int connections;
    int admitted;
    const char* cause;
    const char* logLine;
};

TEST_F(UdpAttacksTest, ConnectionsPastAnAccountsOrAnAddresssShareAreRefusedWithAReason) {
    const QuotaCase cases[] = {
        {"one token opening many connections", {}, true, 12, 4, "signed in on too many devices",
         "is signed in on 4 devices already"},
        {"one address past its share", {"--realtime-connections-per-address", "6"}, false, 10, 6,
         "too many connections from your address", "connections from that address already"},
        {"more than the service takes", {"--realtime-max-connections", "5", "--realtime-connections-per-address", "0"},
         false, 9, 5, "the service is full; try again later", "5 connections already"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(data);
        start(c.flags);
        std::vector<std::unique_ptr<Player>> crowd;
        std::vector<Player*> all;
        for (int i = 0; i < c.connections; ++i) {
            crowd.push_back(player(c.oneAccount ? "hog" : "p" + std::to_string(i)));
            all.push_back(crowd.back().get());
            // One at a time, so which ones are admitted is known.
            ASSERT_TRUE(until(all, [&] { return all.back()->master || all.back()->down; }));
        }
        int admitted = 0;
        for (Player* p : all) {
            admitted += p->master && !p->down;
            if (p->down) {
                EXPECT_EQ(p->cause, c.cause);
            }
        }
        EXPECT_EQ(admitted, c.admitted);
        EXPECT_NE(server->logText().find(c.logLine), std::string::npos) << server->logText();
        // Whoever the refusals were for, a player who is not over any bound still plays.
        if (c.oneAccount) {
            auto other = player("someone-else");
            EXPECT_TRUE(until({other.get()}, [&] { return other->master || other->down; }));
            EXPECT_TRUE(other->master) << other->cause;
        }
        crowd.clear();
        EXPECT_EQ(server->terminate(), 0);
    }
}

TEST_F(UdpAttacksTest, LobbyListenersUnderRoomChurnLeaveRoomsInPlayOnTime) {
    start();
    std::vector<std::unique_ptr<Player>> listeners;
    std::vector<Player*> all;
    for (int i = 0; i < 30; ++i) {
        listeners.push_back(player("listener-" + std::to_string(i)));
        all.push_back(listeners.back().get());
    }
    ASSERT_TRUE(until(all, [&] {
        for (Player* p : all)
            if (!p->master) return false;
        return true;
    }));
    for (Player* p : all) p->client->joinLobby();
    ASSERT_TRUE(until(all, [&] {
        for (Player* p : all)
            if (!p->client->isInLobby()) return false;
        return true;
    }));
    for (Player* p : all) p->roomLists = 0;
    // Churners make and drop rooms as fast as their request limit lets them,
    // while the listeners keep hearing and the victims play.
    int created = 0;
    victimsPlayThrough([&] {
        std::vector<std::unique_ptr<Player>> churners;
        std::vector<Player*> cs;
        for (int i = 0; i < 8; ++i) {
            churners.push_back(player("churner-" + std::to_string(i)));
            cs.push_back(churners.back().get());
        }
        until(cs, [&] {
            for (Player* p : cs)
                if (!p->master) return false;
            return true;
        });
        const double end = seconds() + 2;
        while (seconds() < end) {
            for (Player* p : cs) {
                if (p->joined) {
                    p->client->leaveRoom();
                } else if (p->master && !p->client->inRoom()) {
                    platform::RoomOptions o;
                    o.maxMembers = 4;
                    o.lobbyKeys = {"m"};
                    o.properties = {{"m", std::string("x")}};
                    if (p->client->createRoom("", o)) ++created;
                }
            }
            until(cs, [] { return false; }, 0.1);
        }
    });
    EXPECT_GT(created, 50);
    until(all, [] { return false; }, 0.5);
    for (Player* p : all) {
        EXPECT_FALSE(p->down) << p->name << ": " << p->cause;
        EXPECT_GT(p->roomLists, 0) << p->name << " heard no room list";
        // Gathered per tick: far fewer updates than changes.
        EXPECT_LT(p->roomLists, created) << p->name;
    }
}

TEST_F(UdpAttacksTest, UnknownVersionsAreRefusedAndNoClientTextForgesALogLine) {
    start();
    struct Case {
        const char* what;
        std::string version;
        bool served;
    };
    const Case cases[] = {
        {"the game's version", "1.4", true},
        {"an old version", "1.2", false},
        {"a version with a line break", "1.4\n2026-01-01T00:00:00Z forged line", false},
    };
    for (const auto& c : cases) {
        Player p(server->realtimePort(), "v-player");
        p.connect(token("v-player"), c.version);
        ASSERT_TRUE(until({&p}, [&] { return p.master || p.down; })) << c.what;
        EXPECT_EQ(p.master, c.served) << c.what << ": " << p.cause;
        if (!c.served) {
            EXPECT_NE(p.cause.find("is not served here"), std::string::npos) << c.what << ": " << p.cause;
        }
        if (p.master) {
            p.client->createRoom("room\r\n2026-01-01T00:00:00Z forged line", {});
            until({&p}, [&] { return p.joined || p.failed; });
        }
    }
    const std::string log = server->logText();
    EXPECT_EQ(log.find("\n2026-01-01T00:00:00Z forged line"), std::string::npos) << log;
    EXPECT_NE(log.find("\\x0a2026-01-01T00:00:00Z forged line"), std::string::npos) << log;
}

TEST_F(UdpAttacksTest, EventsHeldUpByAStalledServerCountFromWhenTheyCameIn) {
    // The server is stopped for 3.5 s while a player raises 25 events a second,
    // within its limit of 60 a second but more than its one second of burst:
    // read all at once afterwards, they are still taken as they came in.
    start();
    auto a = player("steady-a"), b = player("steady-b");
    ASSERT_TRUE(until({a.get(), b.get()}, [&] { return a->master && b->master; }));
    a->client->createRoom("steady", {});
    ASSERT_TRUE(until({a.get()}, [&] { return a->joined; }));
    b->client->joinRoom("steady");
    ASSERT_TRUE(until({a.get(), b.get()}, [&] { return b->joined && a->others == 1; }));
    constexpr int kEvents = 88;
    ::kill(server->pid(), SIGSTOP);
    for (int i = 0; i < kEvents; ++i) {
        a->client->raiseEvent(1, int32_t{i}, true);
        until({a.get(), b.get()}, [] { return false; }, 0.04);
    }
    ::kill(server->pid(), SIGCONT);
    ASSERT_TRUE(until({a.get(), b.get()}, [&] { return static_cast<int>(b->events.size()) >= kEvents || a->down; }))
        << b->events.size() << " of " << kEvents << " heard";
    EXPECT_FALSE(a->down) << a->cause;
    ASSERT_EQ(b->events.size(), static_cast<size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) ASSERT_EQ(b->events[static_cast<size_t>(i)], i);
}

// The chat service holds one account to a few devices too.
struct Chatter : platform::ChatListener {
    bool connected = false, down = false;
    void OnConnected() override { connected = true; }
    void OnDisconnected() override { down = true; }
};

TEST_F(UdpAttacksTest, OneChatTokenHoldsAFewDevicesAndOthersStillSignIn) {
    start();
    std::vector<std::unique_ptr<platform::net::NetChatClient>> clients;
    std::vector<std::unique_ptr<Chatter>> heard;
    auto open = [&](const std::string& user) {
        clients.push_back(std::make_unique<platform::net::NetChatClient>("127.0.0.1", server->chatPort()));
        heard.push_back(std::make_unique<Chatter>());
        clients.back()->setListener(heard.back().get());
        platform::ChatSettings s;
        s.appId = protocol::kDefaultChatAppId;
        s.userId = user;
        s.token = token(user);  // the game signs in to chat with its realtime token
        clients.back()->connect(s);
        Chatter& h = *heard.back();
        auto& cl = *clients.back();
        const double end = seconds() + 15;
        while (!h.connected && !h.down && seconds() < end) {
            cl.service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return h.connected && !h.down;
    };
    int admitted = 0;
    for (int i = 0; i < 8; ++i) admitted += open("chat-hog");
    EXPECT_EQ(admitted, 4);
    EXPECT_TRUE(open("chat-victim"));
    EXPECT_NE(server->logText().find("chat-hog is signed in on 4 devices already"), std::string::npos);
}

}  // namespace
}  // namespace ludo::test
