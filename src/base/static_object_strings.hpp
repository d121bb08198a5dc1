#pragma once
// Every fixed value of the game. The settings among them belong to the deployment:
// they have defaults here and may be replaced once, at start, from a settings file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ludo {

struct StaticObjectStrings {
    // --- deployment settings
    static std::string AndroidPackageName;  // reverse-domain store identifier
    static std::string BackendTitleID;      // 5 hexadecimal characters
    static std::string RealtimeAppID;       // GUID
    static std::string ChatServiceAppID;    // GUID
    static std::string notificationTitle;
    static std::string addCoinsHackString;  // the hidden nickname that grants coins
    static std::string storePageLink;       // the store page address up to and including "id="
    static std::string privacyPolicyLink;
    static const std::string notificationMessage;

    // Reads settings from a JSON object file ({"AndroidPackageName": "...", ...}); unknown keys
    // and values of the wrong form are refused with the reason. Call before the first read.
    static bool LoadSettings(const std::string& path, std::string* error);
    // Forms the settings must have; empty when they all hold.
    static std::string CheckSettings();
    static std::string StorePageUrl() { return storePageLink + AndroidPackageName; }
    static std::string RatingUrl() { return "market://details?id=" + AndroidPackageName; }

    // --- share and invitation texts
    static const std::string facebookShareLinkTitle;
    static const std::string SharePrivateLinkMessage;
    static const std::string SharePrivateLinkMessage2;
    static const std::string ShareScreenShotText;
    static const std::string facebookInviteMessage;
    static const std::string waitingForOpponent;

    // --- coins and rewards
    static constexpr int32_t initCoinsCountGuest = 5000;
    static constexpr int32_t initCoinsCountFacebook = 20000;
    static constexpr int32_t CoinsForLinkToFacebook = 15000;
    static constexpr int32_t rewardForVideoAd = 250;
    static constexpr int32_t rewardCoinsForFriendInvite = 250;
    static constexpr int32_t rewardCoinsForShareViaFacebook = 50;
    static constexpr bool hideCoinsTabInShop = false;

    // --- bet table
    static constexpr std::array<int32_t, 8> bidValues{500, 2000, 10000, 50000, 250000, 1000000, 2000000, 5000000};
    static const std::array<std::string, 8> bidValuesStrings;

    // --- timing and feature switches
    static constexpr float WaitTimeUntilStartWithBots = 5.0f;
    static constexpr float realtimeDisconnectTimeout = 0.2f;
    static constexpr float realtimeDisconnectTimeoutLong = 300.0f;
    static constexpr bool isFourPlayerModeEnabled = true;

    // --- preference key names ("Enable..." keys hold 1 when the feature is switched off)
    static inline const std::string SoundsKey = "EnableSounds";
    static inline const std::string VibrationsKey = "EnableVibrations";
    static inline const std::string NotificationsKey = "EnableNotifications";
    static inline const std::string FriendsRequestesKey = "EnableFriendsRequestes";
    static inline const std::string PrivateRoomKey = "EnablePrivateRoomRequestes";

    // --- chat tables
    static const std::array<std::string, 18> chatMessages;
    static const std::array<std::string, 6> chatNames;
    static constexpr std::array<int32_t, 6> chatPrices{1000, 5000, 10000, 50000, 100000, 250000};
    static const std::array<std::array<std::string, 6>, 6> chatMessagesExtended;
    static constexpr std::array<int32_t, 5> emojisPrices{1000, 5000, 10000, 50000, 100000};
};

// Local preference keys other than the five "Enable" switches.
namespace prefkeys {
inline const std::string Board = "Board";
inline const std::string LastFreeTurnTimeTicks = "LastFreeTurnTimeTicks";
inline const std::string LoggedType = "LoggedType";
inline const std::string EmailAccount = "email_account";
inline const std::string Password = "password";
inline const std::string UniqueIdentifier = "unique_identifier";
inline const std::string GamesPlayed = "GamesPlayed";
inline const std::string GameRated = "GameRated";
inline const std::string PP = "PP";
}  // namespace prefkeys

}  // namespace ludo
