#include "online/backend_game_manager.hpp"

#include <algorithm>

#include "account/facebook_controller.hpp"
#include "base/game_controller.hpp"
#include "base/static_game_variables.hpp"
#include "base/static_object_strings.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

namespace {
std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n\f\v";
    size_t a = s.find_first_not_of(blanks);
    // A text of blanks only has no first character to keep, so it ends here, before the length is
    // worked out.
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}
}  // namespace

BackendGameManager::BackendGameManager() { wantsUpdate = true; }

platform::RealtimeClient* BackendGameManager::realtime() const { return device().realtime; }

void BackendGameManager::Awake() {
    // The region ("eu"), the transport and the game version travel with each connect.
    Log("PORT: ", serverPort);
    // The backend client was given the title identifier when the device made it.
    if (auto* rt = realtime()) {
        rt->addListener(this);
        // Remembers that the listener was added, so that OnDestroy and switchAccount remove it
        // once between them.
        subscribed_ = true;
    }
    node().keepAcrossLoads = true;
    GameController::Instance().backendManager = this;
}

void BackendGameManager::Start() {
    if (auto* rt = realtime()) rt->setBackgroundKeepAlive(StaticObjectStrings::realtimeDisconnectTimeoutLong);
    GameController& gc = GameController::Instance();
    gc.backendManager = this;
    fbManager = gc.facebookManager;
    // GameController's reference comes first; the search by node name is the fallback when none is
    // registered there.
    if (!fbManager)
        if (Node* n = engine().find("FacebookManager")) fbManager = n->getScript<FacebookController>();
    facebookFriendsMenu = gc.facebookFriendsMenu;
    avatarSprites = StaticGameVariablesControllerScript::Avatars();
}

void BackendGameManager::Update(float) {
    // The chat library sends and dispatches only when serviced.
    if (chatClient) chatClient->service();
}

void BackendGameManager::OnDestroy() {
    if (subscribed_ && realtime()) realtime()->removeListener(this);
    subscribed_ = false;
    // The chat client may outlast this object, so it must stop pointing here before the object
    // goes.
    if (chatClient) chatClient->setListener(nullptr);
    auto& gc = GameController::Instance();
    // Cleared only if it still points here, since a newer manager may have registered itself
    // meanwhile.
    if (gc.backendManager == this) gc.backendManager = nullptr;
}

void BackendGameManager::GetRealtimeToken() {
    platform::BackendClient* backend = device().backend;
    if (!backend) {
        Log("No backend client: cannot ask for a realtime token");
        return;
    }
    // The reply can come after this script is gone. The callbacks hold this token and test it
    // before touching any member, which is why the test for expiry stands first in each condition.
    auto alive = liveToken();
    backend->getRealtimeToken(
        trimmed(StaticObjectStrings::RealtimeAppID),
        [this, alive](const std::string& token) {
            if (!alive.expired() && !switched_) OnRealtimeAuthenticationSuccess(token);
        },
        [this, alive](const platform::BackendError& e) {
            if (!alive.expired()) OnBackendError(e);
        });
}

void BackendGameManager::OnRealtimeAuthenticationSuccess(const std::string& token) {
    platform::RealtimeClient* rt = realtime();
    if (!rt) return;
    platform::RealtimeSettings s;
    s.appId = trimmed(StaticObjectStrings::RealtimeAppID);
    s.gameVersion = gameVersion;
    s.region = "eu";
    s.username = BackendId;  // also the user id and the member name in rooms
    s.token = token;
    rt->connect(s);
    authToken = token;
    authTokenAt = engine().time();
    requestOwnRecord();
    connectToChat();
}

void BackendGameManager::OnBackendError(const platform::BackendError& error) { Log(error.message); }

void BackendGameManager::DisconnecteFromRealtime() {
    if (auto* rt = realtime()) rt->disconnect();
}

void BackendGameManager::destroy() {
    if (!node().destroyed()) node().Destroy();
}

void BackendGameManager::showMenu() {
    GameController& gc = GameController::Instance();
    Node* menuCanvas = engine().find("menuCanvas");
    Node* splashCanvas = engine().find("splashCanvas");
    if (menuCanvas) menuCanvas->SetActive(true);
    if (Node* name = engine().find("playerName")) name->text = gc.nameMy;
    // An empty picture id leaves the avatar already in the scene.
    if (Node* avatar = engine().find("playerAvatar"); avatar && !gc.avatarMy.empty()) avatar->picture = gc.avatarMy;
    if (splashCanvas) splashCanvas->SetActive(false);
}

void BackendGameManager::requestOwnRecord() {
    platform::BackendClient* backend = device().backend;
    if (!backend) return;
    Log("Get player data request!!");
    auto alive = liveToken();
    backend->getUserData(
        BackendId,
        [this, alive](const platform::UserData& data) {
            // A record that arrives after an account switch belongs to the previous player and
            // must not replace the data that was reset.
            if (alive.expired() || switched_) return;
            // The whole local record is replaced before the menu is asked for, so the menu scene
            // starts with the loaded data.
            GameController::Instance().myPlayerData = MyPlayerData(data, true);
            Log("Get player data request finish!!");
            loadSceneMenu();
        },
        [](const platform::BackendError& e) { Log("Data updated error ", e.message); });
}

void BackendGameManager::loadSceneMenu() {
    // The menu opens only once the client is both on the master server and in the lobby.
    Repeat(0.1f, [this] {
        // Returning false ends the polling; true tries again a tenth of a second later. An account
        // switch ends it without opening the menu.
        if (switched_) return false;
        if (!(isInMaster && isInLobby)) return true;
        // The scene isn't loaded again if the player is already in the menu.
        if (engine().sceneName() != "MenuScene") engine().LoadScene("MenuScene");
        return false;
    });
}

void BackendGameManager::onConnectedToMaster() {
    if (switched_) return;
    isInMaster = true;
    Log("Connected to master");
    // Being on the master server is only the first half; onJoinedLobby sets the flag that
    // loadSceneMenu still waits for.
    if (auto* rt = realtime()) rt->joinLobby();
}

void BackendGameManager::onJoinedLobby() {
    if (switched_) return;
    Log("Joined lobby");
    isInLobby = true;
}

// Both flags drop together, so the client counts as ready again only after a new connection to the
// master server and a new lobby join.
void BackendGameManager::onLeftLobby() {
    isInLobby = false;
    isInMaster = false;
}

void BackendGameManager::onDisconnected(const std::string& cause) {
    // switchAccount sets this flag first, so a disconnection reported during or after the switch
    // doesn't start a second one.
    if (switched_) return;
    Log("Disconnected: ", cause);
    switchAccount();
}

void BackendGameManager::switchAccount() {
    // No reconnect and no rejoin: everything long-lived goes and the login splash starts afresh.
    switched_ = true;
    isInMaster = isInLobby = false;
    // Drops the delayed and repeating steps still pending, such as the wait in loadSceneMenu.
    CancelInvoke();
    if (subscribed_ && realtime()) realtime()->removeListener(this);
    subscribed_ = false;
    GameController& gc = GameController::Instance();
    // Fetched before destroy() so that the remaining steps, down to the scene load, work through
    // local references.
    Engine& e = engine();
    if (Node* fb = e.find("FacebookManager")) fb->Destroy();
    if (Node* watchdog = e.find("internetConnectionController")) watchdog->Destroy();
    if (chatClient) {
        // The listener goes before the disconnect; otherwise the manager would be told of a lost
        // chat connection while it is being taken down, and a lost connection is one it retries.
        chatClient->setListener(nullptr);
        chatClient->disconnect();
    }
    destroy();
    if (gc.backendManager == this) gc.backendManager = nullptr;
    gc.avatarMy.clear();
    gc.logged = false;
    // Picture, login flag and the rest of the shared data are cleared before the login splash
    // loads, so the next account doesn't start with the last player's.
    gc.resetAllData();
    e.LoadScene("LoginSplash");
}

// A negative count takes coins away: with a balance of 100, a count of -30 stores "70". The new
// total is written, not the difference, so it builds on the balance held locally.
void BackendGameManager::addCoinsRequest(int32_t count) {
    auto& data = GameController::Instance().myPlayerData;
    // Wraps like the 32-bit balance it is rather than overflowing.
    int32_t coins = int32_t(uint32_t(data.GetCoins()) + uint32_t(count));
    data.UpdateUserData({{MyPlayerData::CoinsKey, std::to_string(coins)}});
}

void BackendGameManager::updateBoughtChats(int index) {
    auto& data = GameController::Instance().myPlayerData;
    // Purchases are kept as one text under one key, so the new item is added to the end of the
    // present text and the whole is written back. UpdateBoughtEmojis does the same under its own
    // key.
    data.UpdateUserData({{MyPlayerData::ChatsKey, data.GetChats() + MyPlayerData::BoughtItem(index)}});
}

void BackendGameManager::UpdateBoughtEmojis(int index) {
    auto& data = GameController::Instance().myPlayerData;
    data.UpdateUserData({{MyPlayerData::EmojiKey, data.GetEmoji() + MyPlayerData::BoughtItem(index)}});
}

}  // namespace ludo
