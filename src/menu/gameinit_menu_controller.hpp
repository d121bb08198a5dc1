#pragma once
// The menu: online play by kind of match, the offline entry against bots, the table screen,
// the rating prompt, the nickname change, the link to the social network and the switch to
// another account. One table button per table, each with its number (the seats) and fee.
#include <cstdint>
#include <string>

#include "platform/script.hpp"

namespace ludo {

class Node;

class GameinItMenuController : public Script {
public:
    Node *rateWindow = nullptr, *FacebookLinkReward = nullptr, *rewardDialogText = nullptr,
         *FacebookLinkButton = nullptr, *playerName = nullptr, *videoRewardText = nullptr, *playerAvatar = nullptr,
         *fbFriendsMenu = nullptr, *matchPlayer = nullptr, *backButtonMatchPlayers = nullptr,
         *MatchPlayersCanvas = nullptr, *teamMatchPlayersCanvas = nullptr, *menuCanvas = nullptr,
         *tablesCanvas = nullptr, *gameTitle = nullptr, *changeDialog = nullptr, *inputNewName = nullptr,
         *tooShortText = nullptr, *coinsText = nullptr, *coinsTextShop = nullptr, *coinsTab = nullptr,
         *onlineOnlyButton = nullptr, *dialog = nullptr, *GameConfigurationScreen = nullptr,
         *FourPlayerMenuButton = nullptr;

    // The menu start; the scene sets the references first.
    void Start() override;
    void OnDestroy() override;

    void ShowGameConfiguration(int index);
    void playOffline();
    void showSelectTableScene(int challengeFriend);
    void backToMenuFromTableSelect();
    void startQuickGame();
    void startQuickGameTableNumer(int32_t tableNumer, int32_t fee);
    void setTableNumber();
    void showFacebookFriends();
    void LinkToFacebook();
    void QuitApp();
    void showChangeDialog();
    void changeUserName();
    void switchUser();
    void TakeScreenshot();
};

class SelectedTable : public Script {
public:
    int32_t tableNumber = 0;
    int32_t fee = 0;

    void Awake() override;
    void startGame();
};

}  // namespace ludo
