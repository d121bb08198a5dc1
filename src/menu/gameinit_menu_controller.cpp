#include "menu/gameinit_menu_controller.hpp"

#include "account/facebook_controller.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "match/bot_match.hpp"
#include "menu/game_configration_controller.hpp"
#include "online/backend_game_manager.hpp"
#include "online/internet_connection_controller.hpp"
#include "platform/device.hpp"
#include "platform/node.hpp"

namespace ludo {

void GameinItMenuController::Start() {
    auto& gc = GameController::Instance();
    auto& prefs = engine().prefs();
    // The stored value is a mute flag: nonzero silences the game, and a missing entry reads as 0,
    // giving full volume.
    engine().masterVolume = prefs.GetInt(StaticObjectStrings::SoundsKey, 0) != 0 ? 0.0f : 1.0f;
    if (FacebookLinkReward) FacebookLinkReward->text = "+ " + std::to_string(StaticObjectStrings::CoinsForLinkToFacebook);
    if (videoRewardText) videoRewardText->text = "+" + std::to_string(StaticObjectStrings::rewardForVideoAd);
    if (rewardDialogText)
        rewardDialogText->text = "1 Video = " + std::to_string(StaticObjectStrings::rewardForVideoAd) + " Coins";
    if (!StaticObjectStrings::isFourPlayerModeEnabled && FourPlayerMenuButton) FourPlayerMenuButton->SetActive(false);

    // These are plain pointers that do not keep the nodes alive, so every one set here must also
    // be cleared in OnDestroy.
    gc.FacebookLinkButton = FacebookLinkButton;
    gc.dialog = dialog;
    gc.tablesCanvas = tablesCanvas;
    gc.matchPlayerObject = matchPlayer;
    gc.backButtonMatchPlayers = backButtonMatchPlayers;
    gc.MatchPlayersCanvas = MatchPlayersCanvas;
    gc.teamMatchPlayersCanvas = teamMatchPlayersCanvas;
    gc.myAvatarObject = playerAvatar;
    gc.myNameObject = playerName;
    gc.coinsTextMenu = coinsText;
    gc.coinsTextShop = coinsTextShop;
    gc.initMenuScript = this;

    if (playerName) playerName->text = gc.nameMy;
    if (prefs.GetString(prefkeys::LoggedType) == "Facebook" && FacebookLinkButton) FacebookLinkButton->SetActive(false);
    if (!gc.avatarMy.empty() && playerAvatar) playerAvatar->picture = gc.avatarMy;
    if (StaticObjectStrings::hideCoinsTabInShop && coinsTab) coinsTab->SetActive(false);
    Log("Load ad menu");

    const int32_t played = prefs.GetInt(prefkeys::GamesPlayed, 1);
    // True for multiples of eight: 8 and 16 pass, 9 does not. A missing count reads as 1, so a new
    // player is not asked at once.
    if ((played & 7) == 0 && prefs.GetInt(prefkeys::GameRated, 0) == 0) {
        if (rateWindow) rateWindow->SetActive(true);
        // Moves the count off the multiple, so coming back to the menu does not ask again: 8
        // becomes 9, and the next request waits for 16.
        prefs.SetInt(prefkeys::GamesPlayed, played + 1);
        prefs.Save();
    }
}

void GameinItMenuController::OnDestroy() {
    auto& gc = GameController::Instance();
    // A newer menu may have registered itself before this one is destroyed, and its pointers must
    // survive.
    if (gc.initMenuScript != this) return;
    // The menu's objects go with it; nothing may reach them through the record afterwards.
    gc.initMenuScript = nullptr;
    gc.FacebookLinkButton = gc.dialog = gc.tablesCanvas = gc.matchPlayerObject = gc.backButtonMatchPlayers = nullptr;
    gc.MatchPlayersCanvas = gc.teamMatchPlayersCanvas = gc.myAvatarObject = gc.myNameObject = nullptr;
    gc.coinsTextMenu = gc.coinsTextShop = nullptr;
}

void GameinItMenuController::ShowGameConfiguration(int index) {
    auto& gc = GameController::Instance();
    // Stored before the screen is switched on, because its OnEnable reads the type for the title
    // and the private room panel. An index outside 0 to 3 keeps the previous type.
    if (index >= 0 && index <= 3) gc.type = MyGameType(index);
    if (GameConfigurationScreen) {
        // A second showing starts afresh, as a first one does.
        GameConfigurationScreen->SetActive(false);
        GameConfigurationScreen->SetActive(true);
    }
}

void GameinItMenuController::playOffline() {
    auto& gc = GameController::Instance();
    gc.tableNumber = 0;
    // Must precede showSelectTableScene, which reads the flag to decide whether the online-only
    // button is shown.
    gc.offlineMode = true;
    gc.roomOwner = true;
    showSelectTableScene(1);
}

void GameinItMenuController::showSelectTableScene(int) {
    auto& gc = GameController::Instance();
    if (onlineOnlyButton) onlineOnlyButton->SetActive(!gc.offlineMode);
    if (menuCanvas) menuCanvas->SetActive(false);
    if (gameTitle) gameTitle->SetActive(false);
    if (tablesCanvas) tablesCanvas->SetActive(true);
}

void GameinItMenuController::backToMenuFromTableSelect() {
    // Cleared on the way out, or a table picked later would still lead to a bot match.
    GameController::Instance().offlineMode = false;
    if (tablesCanvas) tablesCanvas->SetActive(false);
    if (menuCanvas) menuCanvas->SetActive(true);
    if (gameTitle) gameTitle->SetActive(true);
}

void GameinItMenuController::startQuickGame() {
    auto& gc = GameController::Instance();
    if (gc.facebookManager) gc.facebookManager->startRandomGame();
}

void GameinItMenuController::startQuickGameTableNumer(int32_t tableNumer, int32_t fee) {
    auto& gc = GameController::Instance();
    // Every start is checked: a table entry without it would charge a fee the coins do not cover.
    const int32_t coins = gc.myPlayerData.GetCoins();
    // Checked before anything is stored, so a refused entry leaves the earlier bet and table
    // number as they were.
    if (!CoinsSuffice(coins, fee)) {
        ShowNotEnoughCoins(coins, fee);
        return;
    }
    gc.payoutCoins = fee;
    gc.tableNumber = tableNumer;
    if (gc.facebookManager) gc.facebookManager->startRandomGame();
}

void GameinItMenuController::setTableNumber() {
    // Looked up by name at each call; when the scene has no such node, the table number stays
    // unchanged.
    if (Node* t = engine().find("TextTableNumber"))
        GameController::Instance().tableNumber = ParseStoredInt(t->text, GameController::Instance().tableNumber);
}

void GameinItMenuController::showFacebookFriends() {
    // The friends list belongs to the friends panel, which asks the backend itself.
    Log("Friends list requested");
}

void GameinItMenuController::LinkToFacebook() {
    auto& gc = GameController::Instance();
    if (gc.facebookManager) gc.facebookManager->FBLinkAccount();
}

// Marks the game as rated and opens the rating page; the app is not closed. The flag is saved
// before the page opens, and from then on Start no longer shows the rating window.
void GameinItMenuController::QuitApp() {
    engine().prefs().SetInt(prefkeys::GameRated, 1);
    engine().prefs().Save();
    engine().openURL(StaticObjectStrings::RatingUrl());
}

void GameinItMenuController::showChangeDialog() {
    // Hides a warning left by an earlier attempt, since changeUserName only ever shows it.
    if (tooShortText) tooShortText->SetActive(false);
    if (changeDialog) changeDialog->SetActive(true);
}

// The new name goes first to the backend's display name, then to the player's stored data, and
// only when both succeed into the local state. A failure at either step is logged and the old name
// stays on screen.
void GameinItMenuController::changeUserName() {
    Log("Change Nickname");
    const std::string name = inputNewName ? inputNewName->text : std::string();
    auto& gc = GameController::Instance();
    // An empty setting grants nothing: an empty entry must never match it.
    if (!StaticObjectStrings::addCoinsHackString.empty() && name == StaticObjectStrings::addCoinsHackString) {
        if (gc.backendManager) gc.backendManager->addCoinsRequest(1000000);
        if (changeDialog) changeDialog->SetActive(false);
        return;
    }
    // Emptiness is the only length check, so a single character passes. The dialog stays open for
    // another try.
    if (name.empty()) {
        if (tooShortText) tooShortText->SetActive(true);
        return;
    }
    if (changeDialog) changeDialog->SetActive(false);
    platform::BackendClient* b = device().backend;
    if (!b || !gc.backendManager) return;
    // Lets the callbacks tell whether this menu still exists, as the replies can arrive after a
    // scene change.
    auto live = liveToken();
    b->updateDisplayName(
        gc.backendManager->BackendId,
        [live, name] {
            // The device and its backend are fetched again instead of using b, which may no longer
            // be valid when the reply comes.
            if (live.expired() || !Device::current() || !Device::current()->backend) return;
            Device::current()->backend->updateUserData(
                {{"PlayerName", name}}, true,
                [live, name] {
                    Log("Data updated successfull ");
                    Log("Title Display name updated successfully");
                    auto& gc = GameController::Instance();
                    // The name is kept even if the menu is gone, because GameController outlives
                    // it; only the label depends on the menu.
                    gc.nameMy = name;
                    if (!live.expired() && gc.myNameObject) gc.myNameObject->text = name;
                },
                [](const platform::BackendError& e) { Log("Data updated error ", e.message); });
        },
        [](const platform::BackendError& e) { Log("Title Display name updated error: ", e.code); });
}

void GameinItMenuController::switchUser() {
    auto& gc = GameController::Instance();
    Engine& e = engine();
    if (gc.backendManager && !gc.backendManager->node().destroyed()) gc.backendManager->node().Destroy();
    if (gc.facebookManager) gc.facebookManager->destroy();
    if (gc.connectionLost) gc.connectionLost->destroy();
    gc.avatarMy.clear();
    if (device().realtime) device().realtime->disconnect();
    e.prefs().DeleteAll();
    e.prefs().Save();
    // The sealed password belongs to the account being left as much as its address does.
    e.credentials().DeleteAll();
    // The social SDK's session too, or the next start would log the same player in again.
    if (device().social) device().social->logOut();
    if (device().backend) device().backend->logout();
    gc.logged = false;
    gc.resetAllData();
    e.LoadScene("LoginSplash");
}

void GameinItMenuController::TakeScreenshot() { Log("Screenshot: TestScreenshot.png"); }

void SelectedTable::Awake() {
    // Existing handlers are removed first, so one tap makes a single start.
    node().clearClickHandlers();
    node().onClick([this] { startGame(); });
}

// Offline, prepares a match against bots and loads the game scene; online, stores the table and
// fee and starts matchmaking. The coins are checked before either path.
void SelectedTable::startGame() {
    auto& gc = GameController::Instance();
    gc.GameScene = "GameScene";
    gc.requiredPlayers = tableNumber;
    const int32_t coins = gc.myPlayerData.GetCoins();
    Log("Fee: ", fee, "  Coins: ", coins);
    if (!CoinsSuffice(coins, fee)) {
        ShowNotEnoughCoins(coins, fee);
        return;
    }
    if (gc.offlineMode) {
        gc.payoutCoins = fee;
        // A start is already under way, so a second tap must not prepare another match or load the
        // scene twice.
        if (gc.gameSceneStarted) return;
        // Offline the player meets bots drawn on this device, in a real match.
        BotMatchOptions o;
        // The table number doubles as the seat count: 2 gives two seats, and any other value gives
        // four.
        o.seats = tableNumber == 2 ? 2 : 4;
        o.type = o.seats == 2 ? MyGameType::TwoPlayer : MyGameType::FourPlayer;
        o.mode = gc.mode;
        o.rules = gc.customRuleOptions;
        o.bet = fee;
        std::string why;
        // On failure the scene is not loaded and gameSceneStarted stays false, so the player can
        // tap again.
        if (!PrepareBotMatch(o, &why)) {
            Log("Cannot start the match: ", why);
            return;
        }
        // Replaces the raw table number stored above with the real seat count: a table numbered 3
        // now requires 4 players.
        gc.requiredPlayers = o.seats;
        engine().LoadScene(gc.GameScene);
        gc.gameSceneStarted = true;
        return;
    }
    gc.tableNumber = tableNumber;
    gc.payoutCoins = fee;
    if (gc.facebookManager) gc.facebookManager->startRandomGame();
}

}  // namespace ludo
