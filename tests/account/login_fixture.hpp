#pragma once
// The login splash of one device against the real backend core in the same process, on
// the virtual clock. The device keeps its preference and credential files in the test's
// folder, so a "restart" is a new device on the same files (and, where asked, on a backend
// opened again on the same store).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/facebook_controller.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "online/backend_game_manager.hpp"
#include "online/internet_connection_controller.hpp"
#include "platform/headless/world.hpp"
#include "platform/local/local_backend_client.hpp"
#include "platform/local/local_social_sdk.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"
#include "services/backend_fixture.hpp"
#include "services/social_fixture.hpp"

namespace ludo::test {

// A backend the device cannot reach: every call answers as a network failure does.
class UnreachableBackend final : public platform::net::JsonBackendClient {
public:
    UnreachableBackend() : JsonBackendClient(protocol::kDefaultBackendTitleId) {}

protected:
    void transmit(uint64_t id, const std::string&, const std::string&, const std::string&) override {
        deliver(id, 0, {});
    }
};

class LoginFixture : public BackendFixture {
protected:
    std::unique_ptr<headless::World> world;
    Device* dev = nullptr;
    // The backend the device talks to; the fixture's own core unless a test names another.
    backend::BackendCore* target = nullptr;
    // The game's data folder; the test's folder unless a test names another.
    std::string home;
    // More clients for the device (the social network), made before they are attached.
    std::function<void(Device&)> extraClients;
    std::string homeFile(const std::string& name) { return (home.empty() ? dir.str() : home) + "/" + name; }

    // A device started as the game starts: the login splash, the privacy notice accepted
    // unless `privacyAccepted` is false.
    void start(bool reachable = true, bool privacyAccepted = true, bool unreachableBackend = false,
               uint64_t seed = 11) {
        dev = nullptr;
        world.reset();
        world = std::make_unique<headless::World>();
        Engine::Options o;
        o.seed = seed;
        o.preferencesPath = homeFile("preferences.txt");
        o.credentialsPath = homeFile("credentials");
        dev = &world->addDevice(o, "phone");
        Device::Scope s(*dev);
        if (unreachableBackend)
            dev->ownedBackend = std::make_unique<UnreachableBackend>();
        else
            dev->ownedBackend = std::make_unique<platform::local::LocalBackendClient>(target ? *target : *core);
        if (extraClients) extraClients(*dev);
        dev->attachClients();
        dev->engine().internetReachable = reachable;
        if (privacyAccepted) dev->engine().prefs().SetInt(prefkeys::PP, 1);
        scenes::RegisterAll(dev->engine());
        dev->engine().LoadScene(scenes::LoginSplash);
        // The first frame starts the remembered login; the frames after it bring the answers.
        world->advance(0.05);
        world->advance(0.5);
    }
    void TearDown() override {
        dev = nullptr;
        world.reset();
    }

    Engine& engine() { return dev->engine(); }
    GameController& gc() {
        Device::Scope s(*dev);
        return GameController::Instance();
    }
    FacebookController& fb() { return *gc().facebookManager; }
    Node* node(const std::string& name) { return engine().find(name); }
    bool shown(const std::string& name) {
        Node* n = node(name);
        return n && n->activeInHierarchy();
    }
    std::string text(const std::string& name) {
        Node* n = node(name);
        return n ? n->text : "(no " + name + ")";
    }
    void type(const std::string& field, const std::string& value) {
        Node* n = node(field);
        ASSERT_NE(n, nullptr) << field;
        n->text = value;
    }
    bool tap(const std::string& name) {
        bool ok = headless::World::tap(*dev, name);
        world->advance(0.2);
        return ok;
    }
    std::string backendId() {
        auto* m = gc().backendManager;
        return m ? m->BackendId : "";
    }
    // What the realtime connection does once the token has come: the own record is fetched
    // and the splash waits for the lobby.
    void tokenArrived() {
        Device::Scope s(*dev);
        fb().getPlayerDataRequest();
        world->advance(0.05);
    }
    void lobbyReached() {
        auto* m = gc().backendManager;
        ASSERT_NE(m, nullptr);
        m->isInMaster = m->isInLobby = true;
    }

    // A registered e-mail account, made straight on the backend.
    void registered(const std::string& email, const std::string& password) {
        auto a = call("RegisterWithEmail",
                      {{"TitleId", protocol::kDefaultBackendTitleId}, {"Email", email}, {"Password", password}});
        ASSERT_TRUE(a.ok()) << a.body;
    }
    // The stored user data of the logged-in player, read straight from the backend.
    json stored(const std::string& playerId) {
        auto a = call("LoginWithCustomId",
                      {{"TitleId", protocol::kDefaultBackendTitleId}, {"CustomId", "reader"}, {"CreateAccount", true}});
        return userData(a.data()["SessionTicket"], playerId);
    }
};

// Logins with the social network too: the backend checks access tokens with the same network
// the device's SDK logs into, and the SDK keeps its session in the device's credential storage,
// as the game wires it.
class SocialLoginFixture : public LoginFixture {
protected:
    std::unique_ptr<social::SocialCore> network = smallSocialCore();
    platform::local::LocalSocialSdk* sdk = nullptr;

    void SetUp() override {
        backend::BackendOptions o;
        o.titleId = protocol::kDefaultBackendTitleId;
        o.outboxDir = dir / "outbox";
        o.resetLinkBase = "http://127.0.0.1:1/reset";
        o.appIds = {"realtime-app", "chat-app"};
        o.clock = [this] { return now; };
        core = std::make_unique<backend::BackendCore>(o, *storage, *passwords, kSecret, network.get());
        extraClients = [this](Device& d) {
            auto s = std::make_unique<platform::local::LocalSocialSdk>(*network);
            s->keepSessionIn(&d.engine().credentials());
            sdk = s.get();
            d.ownedSocial = std::move(s);
        };
    }
    // The splash's social login, the network answering it for `user`.
    void logInWithSocial(const std::string& user, const std::string& password) {
        sdk->setLoginAnswer(platform::net::SocialCredentials{user, password});
        ASSERT_TRUE(tap("FacebookLoginButton"));
        world->advance(1);
    }
};

}  // namespace ludo::test
