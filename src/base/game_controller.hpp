#pragma once
// The one record of an app run on a device: the match configuration chosen in the
// menu, the roster the room produced, the local player, the running match and the
// long-lived objects. One per device; Instance() answers the current device's.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/my_player_data.hpp"
#include "match/rules/turn_engine.hpp"
#include "base/enums.hpp"
#include "platform/device.hpp"

namespace ludo {

class PlayerObject;
class BackendGameManager;
class Node;
class MatchObserver;
class RulesController;
class GameUIControllerScript;
class DialogGUIControllerScript;
class FacebookController;
class FacebookFriendsMenu;
class ControlAvatarsPics;
class GameinItMenuController;
class internetConnectionController;
namespace platform {
class ChatClient;
}

class GameController : public DeviceRecord {
public:
    static GameController& Instance() {
        Device& d = Device::currentOrDie();
        if (!d.record) [[unlikely]]
            return makeRecord(d);
        return static_cast<GameController&>(*d.record);
    }

    // --- match configuration
    MyGameMode mode = MyGameMode::Classic;
    MyGameType type = MyGameType::TwoPlayer;
    int32_t requiredPlayers = 4;
    int32_t payoutCoins = 15000000;
    int32_t tableNumber = 0;
    std::string privateRoomID;
    bool JoinedByID = false;
    bool roomOwner = false;
    bool offlineMode = false;
    std::string GameScene;
    bool gameSceneStarted = false;

    // --- roster
    std::array<std::string, 3> opponentsIDs{};
    std::array<std::string, 3> opponentsNames{};
    std::array<std::string, 3> opponentsAvatars{};  // picture ids
    int32_t currentPlayersCount = 0;
    int32_t readyPlayersCount = 1;
    int32_t firstPlayerInGame = 0;
    std::vector<int32_t> botDiceValues;
    std::vector<float> botDelays;
    bool opponentDisconnected = false;

    // --- local player
    MyPlayerData myPlayerData;
    std::string nameMy, avatarMy;
    std::string avatarMyUrl, facebookIDMy, facebookAvatar;
    bool logged = false, LinkFbAccount = false;
    // What the next login screen tells the player about why he is back on it; empty: nothing.
    std::string loginNotice;
    int32_t myPlayerIndex = 0;

    // --- running match
    // The match as the turn engine holds it: every decision of a turn reads and writes this,
    // and the scene's fields below that describe the match are views of it.
    rules::Match match;
    std::vector<std::shared_ptr<PlayerObject>>* playerObjects = nullptr;  // the orchestrator's list
    std::shared_ptr<PlayerObject> currentPlayer;
    bool isMyTurn = false;
    bool diceShot = false;
    bool needToKillOpponentToEnterHome = false;
    // Team marks by seat, kept by the turn engine from the board.
    int32_t &player0 = match.teamMark[0], &player1 = match.teamMark[1], &player2 = match.teamMark[2],
            &player3 = match.teamMark[3];
    std::array<int32_t, 2> teamAplayer{0, 2};
    std::array<int32_t, 2> teamBplayer{1, 3};
    float playerTime = 20;
    IMiniGame* miniGame = nullptr;
    MatchObserver* observer = nullptr;  // who watches the running match, if anyone
    // The custom-rules panel's choices (opening value, home lock, blockades), kept past the panel.
    std::array<int32_t, 3> customRuleOptions{0, 0, 0};

    // --- references published by long-lived and menu objects
    BackendGameManager* backendManager = nullptr;
    FacebookController* facebookManager = nullptr;
    FacebookFriendsMenu* facebookFriendsMenu = nullptr;
    ControlAvatarsPics* controlAvatars = nullptr;  // the matchmaking screen, while the menu is loaded
    internetConnectionController* connectionLost = nullptr;
    GameinItMenuController* initMenuScript = nullptr;
    platform::ChatClient* chatClient = nullptr;
    Node *dialog = nullptr, *invitationDialog = nullptr, *FacebookLinkButton = nullptr,
         *matchPlayerObject = nullptr, *backButtonMatchPlayers = nullptr, *MatchPlayersCanvas = nullptr,
         *teamMatchPlayersCanvas = nullptr, *tablesCanvas = nullptr, *reconnectingWindow = nullptr,
         *myAvatarObject = nullptr, *myNameObject = nullptr, *coinsTextMenu = nullptr, *coinsTextShop = nullptr,
         *friendButtonMenu = nullptr, *smallMenu = nullptr;
    // The live custom-rules panel and dialog holder of this device, if any.
    RulesController* rulesPanel = nullptr;
    GameUIControllerScript* gameUi = nullptr;  // the running match's orchestrator, if any
    DialogGUIControllerScript* dialogHolder = nullptr;
    std::vector<std::string> friendsIDForStatus;
    std::vector<std::vector<std::string>> friendsStatuses;

    // Opens the friend-request dialog (member name, display name) once the menus provide one.
    std::function<void(const std::string&, const std::string&)> onFriendRequest;

    // Team marks by seat number.
    int32_t& teamMark(int seat) { return match.teamMark[size_t(seat & 3)]; }

    void resetAllData();

private:
    // The record of a device that has none yet (its first Instance()).
    static GameController& makeRecord(Device& d);
};

}  // namespace ludo
