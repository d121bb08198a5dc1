/*
 * Puts several game devices in one process and lets tests drive them as separate players. SetUp()
 * builds the two hubs on the world's clock with one shared token signer; addPlayer() then makes a
 * device whose clients talk to those hubs, and signIn() brings it online before invitations or
 * rooms are used. Game state belongs to the current device, so calls into game code are wrapped in
 * a Device::Scope. Waiting helpers step the virtual clock until a condition holds or five seconds
 * pass. Chat losses are staged through a player's chatReachable flag and his latest client.
 */
#pragma once
// Two or three devices at the menu, on one virtual clock, meeting through the realtime and
// chat services of this process (their real cores). Each device signs in as the login would
// leave it: its identity and realtime token in the manager, its chat made by connectToChat.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "online/backend_game_manager.hpp"
#include "online/chat_service_script.hpp"
#include "platform/engine.hpp"
#include "platform/headless/world.hpp"
#include "platform/local/local_chat.hpp"
#include "platform/local/local_realtime.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"
#include "services/protocol/auth_token.hpp"

namespace ludo::test {

// A chat client the test can cut off, as a lost network would.
class CuttableChatClient : public platform::local::LocalChatClient {
public:
    using LocalChatClient::LocalChatClient;
    // Ends the connection's keep-alive at time 0 on the hub's side. The game is not told here; it
    // learns of the loss as the world runs on. Without a connection id nothing happens.
    void cut() {
        if (id()) hub().keepAliveUntil(id(), 0);
    }
};

// A chat client for a service that cannot be reached: each attempt ends as a timed-out one.
class UnreachableChatClient : public platform::ChatClient {
public:
    void setListener(platform::ChatListener* l) override { listener_ = l; }
    // The assignment yields true: the attempt counts as started, and its failure comes only with a
    // later service() call.
    bool connect(const platform::ChatSettings&) override { return connecting_ = true; }
    void disconnect() override { connecting_ = false; }
    bool isConnected() const override { return false; }
    bool subscribe(const std::vector<std::string>&) override { return false; }
    bool setOnlineStatus(int, const std::string&) override { return false; }
    bool sendPrivateMessage(const std::string&, const std::string&) override { return false; }
    bool addFriends(const std::vector<std::string>&) override { return false; }
    bool removeFriends(const std::vector<std::string>&) override { return false; }
    void service() override {
        if (!connecting_) return;
        // Cleared before the callback, so a listener that connects again from inside
        // OnDisconnected() keeps its new attempt. Each connect() thus leads to at most one report,
        // and none after disconnect().
        connecting_ = false;
        if (listener_) listener_->OnDisconnected();
    }

private:
    platform::ChatListener* listener_ = nullptr;
    bool connecting_ = false;
};

class ChatWorld : public ::testing::Test {
protected:
    // A fixed time, used both to issue tokens and as the hubs' wall clock, so tokens do not age
    // however far a test advances the world.
    static constexpr int64_t kUnixNow = 1'800'000'000;

    struct Player {
        std::string id;
        Device* device = nullptr;
        BackendGameManager* manager = nullptr;
        bool chatReachable = true;
        std::vector<double> chatAttempts;  // when each chat client was made
        // Not owned. It is null before the first client is made and after an attempt made while
        // the chat was unreachable, so cut() needs a reachable latest client.
        CuttableChatClient* lastChat = nullptr;
    };

    headless::World world;
    std::shared_ptr<const protocol::TokenSigner> signer =
        std::make_shared<protocol::TokenSigner>(std::string(32, 'k'));
    std::shared_ptr<platform::local::LocalRealtimeHub> realtimeHub;
    std::shared_ptr<platform::local::LocalChatHub> chatHub;
    // Held by pointer so that the references addPlayer() returns, and the pointer its chat factory
    // captures, stay valid when the vector grows.
    std::vector<std::unique_ptr<Player>> players;

    void SetUp() override {
        platform::local::LocalRealtimeHub::Options r;
        r.appId = StaticObjectStrings::RealtimeAppID;
        r.signer = signer;
        r.unixClock = [] { return kUnixNow; };
        realtimeHub = std::make_shared<platform::local::LocalRealtimeHub>(r, [this] { return world.time(); });
        platform::local::LocalChatHub::Options c;
        c.appId = StaticObjectStrings::ChatServiceAppID;
        // addPlayer() issues one token, made out for the realtime app, and the chat has to accept
        // it too.
        c.alsoAcceptAppIds = {StaticObjectStrings::RealtimeAppID};
        c.signer = signer;
        c.unixClock = [] { return kUnixNow; };
        chatHub = std::make_shared<platform::local::LocalChatHub>(c, [this] { return world.time(); });
    }

    // A device at the menu, signed in as `id`, with `coins`; its chat is not connected yet.
    // Without a factory the device has one chat client of its own, which the game reuses.
    Player& addPlayer(const std::string& id, int32_t coins = 100000, bool chatFactory = true) {
        auto p = std::make_unique<Player>();
        Player* pp = p.get();
        pp->id = id;
        Engine::Options o;
        // Seeds follow the order of adding, from 1 up, so devices differ from each other but
        // repeat from run to run.
        o.seed = uint64_t(players.size() + 1);
        Device& d = world.addDevice(o, id);
        pp->device = &d;
        // Stays in force to the end of the function, so GameController::Instance() below is the
        // new device's own.
        Device::Scope scope(d);
        d.ownedRealtime = std::make_unique<platform::local::LocalRealtimeClient>(realtimeHub);
        if (!chatFactory) {
            auto c = std::make_unique<CuttableChatClient>(chatHub);
            pp->lastChat = c.get();
            d.ownedChat = std::move(c);
        }
        d.attachClients();
        // Runs for each client the game asks for and notes the time even when the attempt will
        // fail. Reachability is read at this moment: changing the flag affects the next client,
        // not the present one.
        if (chatFactory) d.makeChat = [this, pp]() -> std::unique_ptr<platform::ChatClient> {
            pp->chatAttempts.push_back(world.time());
            if (!pp->chatReachable) {
                pp->lastChat = nullptr;
                return std::make_unique<UnreachableChatClient>();
            }
            auto c = std::make_unique<CuttableChatClient>(chatHub);
            pp->lastChat = c.get();
            return c;
        };
        // The manager services its chat client once a frame; so does this, standing in for it.
        Device* dp = &d;
        d.engine().addService(
            [dp] {
                Device::Scope s(*dp);
                // Looked up anew each frame, since it is null until the chat is connected and may
                // be replaced after a loss.
                if (auto* c = GameController::Instance().chatClient) c->service();
            },
            [dp] {
                Device::Scope s(*dp);
                auto* c = GameController::Instance().chatClient;
                return c && c->busy();
            });
        Engine& e = d.engine();
        scenes::RegisterAll(e);
        scenes::CreatePersistentObjects(e);
        GameController& gc = GameController::Instance();
        platform::UserData data;
        for (auto& [k, v] : MyPlayerData::InitialUserData(false)) data[k].value = v;
        // Must follow the loop, which would otherwise put the initial coins back over the
        // requested amount.
        data[MyPlayerData::CoinsKey].value = std::to_string(coins);
        gc.myPlayerData = MyPlayerData(data, false);
        gc.nameMy = "Name of " + id;
        e.LoadScene(scenes::Menu);
        // A frame of zero length lets the scene load take effect without moving the clock.
        world.frame(0);
        pp->manager = e.find("BackendGameManager")->getScript<BackendGameManager>();
        pp->manager->BackendId = id;
        pp->manager->authToken = signer->issue(id, StaticObjectStrings::RealtimeAppID, 3600, kUnixNow);
        players.push_back(std::move(p));
        return *pp;
    }

    GameController& gc(Player& p) {
        Device::Scope s(*p.device);
        return GameController::Instance();
    }
    Engine& engine(Player& p) { return p.device->engine(); }
    platform::RealtimeClient& realtime(Player& p) { return *p.device->realtime; }
    Node* node(Player& p, const std::string& name) { return engine(p).find(name); }
    bool shown(Player& p, const std::string& name) {
        Node* n = node(p, name);
        return n && n->activeInHierarchy();
    }
    bool tap(Player& p, const std::string& name) { return headless::World::tap(*p.device, name); }
    // The node is used unchecked, so the scene must contain the invitation dialog.
    ChatServiceScript& dialog(Player& p) { return *node(p, "InvitationDialog")->getScript<ChatServiceScript>(); }

    void connectChat(Player& p) {
        {
            Device::Scope s(*p.device);
            p.manager->connectToChat();
        }
        // The log is not cleared here, so a second call for the same player would be satisfied by
        // the line from the first.
        ASSERT_TRUE(world.runUntil([&] { return engine(p).logged("Subscribed to CHAT - set online status!"); }, 5))
            << p.id << " never got online on the chat";
    }
    void connectRealtime(Player& p) {
        platform::RealtimeSettings s;
        s.appId = StaticObjectStrings::RealtimeAppID;
        s.username = p.id;
        s.token = p.manager->authToken;
        {
            Device::Scope scope(*p.device);
            ASSERT_TRUE(realtime(p).connect(s));
        }
        ASSERT_TRUE(world.runUntil([&] { return realtime(p).isConnected(); }, 5)) << p.id;
    }
    void createRoom(Player& p, const std::string& name) {
        platform::RoomOptions o;
        o.maxMembers = 4;
        {
            Device::Scope scope(*p.device);
            ASSERT_TRUE(realtime(p).createRoom(name, o));
        }
        ASSERT_TRUE(world.runUntil([&] { return realtime(p).inRoom(); }, 5)) << p.id;
    }
    // Online on both services, at the menu.
    void signIn(Player& p) {
        connectRealtime(p);
        connectChat(p);
    }
    void invite(Player& from, Player& to, int32_t bet, const std::string& room) {
        Device::Scope s(*from.device);
        // The bet and the room travel as one text, for example "2000;00420042".
        from.manager->challengeFriend(to.id, std::to_string(bet) + ";" + room);
    }
    void sendRaw(Player& from, Player& to, const std::string& text) {
        Device::Scope s(*from.device);
        // Bypasses challengeFriend(), so malformed texts can be sent as well. Success means the
        // client took the message, not that it arrived.
        ASSERT_TRUE(from.manager->chatClient->sendPrivateMessage(to.id, text));
    }
    bool waitForDialog(Player& p) {
        // Returns at once if a dialog is already open; to await a second invitation, check the
        // dialog's contents instead.
        return world.runUntil([&] { return shown(p, "InvitationDialog"); }, 5);
    }
    std::string roomOf(Player& p) { return realtime(p).inRoom() ? realtime(p).room().name : std::string(); }
    // The player himself counts: a host alone in his room gives 1, and 0 means he is in no room.
    size_t membersOf(Player& p) { return realtime(p).inRoom() ? realtime(p).room().members.size() : 0; }
};

}  // namespace ludo::test
