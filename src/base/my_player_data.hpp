#pragma once
// The local copy of one player's backend user data, with typed getters and the
// single write path. The client is the authority: it computes new absolute values
// from this copy and sends them without waiting.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.hpp"

namespace ludo {

class Random;

// Changes in the order they are made, which is the order they are logged in.
using ChangeMap = std::vector<std::pair<std::string, std::string>>;

class MyPlayerData {
public:
    static inline const std::string TitleFirstLoginKey = "TitleFirstLogin";
    static inline const std::string TotalEarningsKey = "TotalEarnings";
    static inline const std::string GamesPlayedKey = "GamesPlayed";
    static inline const std::string TwoPlayerWinsKey = "TwoPlayerWins";
    static inline const std::string FourPlayerWinsKey = "FourPlayerWins";
    static inline const std::string PlayerName = "PlayerName";
    static inline const std::string CoinsKey = "Coins";
    static inline const std::string ChatsKey = "Chats";
    static inline const std::string EmojiKey = "Emoji";
    static inline const std::string AvatarIndexKey = "AvatarIndex";
    static inline const std::string FortuneWheelLastFreeKey = "FortuneWheelLastFreeTime";
    // Written as literals where they are used.
    static inline const std::string LoggedTypeKey = "LoggedType";
    static inline const std::string FacebookIDKey = "FacebookID";
    static inline const std::string PlayerAvatarUrlKey = "PlayerAvatarUrl";

    MyPlayerData() = default;  // not loaded
    // From fetched user data; an own record also sets the local player's avatar and name.
    MyPlayerData(const platform::UserData& fetched, bool own);

    static ChangeMap InitialUserData(bool fb);
    // A bot seat's record: statistics drawn at random, nothing fetched.
    static MyPlayerData BotRecord(Random& random);

    void UpdateUserData(const ChangeMap& changes);

    bool loaded() const { return data.has_value(); }
    int32_t GetCoins() const;
    int32_t GetTotalEarnings() const;
    int32_t GetTwoPlayerWins() const;
    int32_t GetFourPlayerWins() const;
    int32_t GetPlayedGamesCount() const;
    std::string GetAvatarIndex() const;
    std::string GetChats() const;
    std::string GetEmoji() const;
    std::string GetPlayerName() const;
    std::string GetLastFortuneTime();
    std::optional<std::string> value(const std::string& key) const;

    // Bought-item lists: ";'3';'11'" owns 3 and 11 and not 1.
    static std::string BoughtItem(int index);
    static bool Owns(const std::string& list, int index);

    std::optional<platform::UserData> data;
};

// Decimal 32-bit value of a stored string; `fallback` when it is not one.
int32_t ParseStoredInt(const std::string& s, int32_t fallback);

}  // namespace ludo
