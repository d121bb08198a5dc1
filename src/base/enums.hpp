#pragma once
#include <cstdint>
#include <string>

namespace ludo {

enum class MyGameType : int32_t { TwoPlayer = 0, FourPlayer = 1, Private = 2, teamplay = 3 };
enum class MyGameMode : int32_t { Classic = 0, Master = 1, Quick = 2, custom = 3 };

// Member names as they are written into room keys.
const char* Name(MyGameType t);
const char* Name(MyGameMode m);
bool ParseGameType(const std::string& s, MyGameType& out);
bool ParseGameMode(const std::string& s, MyGameMode& out);

// Room message codes.
namespace EnumGame {
inline constexpr uint8_t DiceRoll = 50, PawnMove = 51, PawnRemove = 52;
}
namespace EnumRoom {
inline constexpr uint8_t BeginPrivateGame = 171, NextPlayerTurn = 172, StartWithBots = 173, StartGame = 174,
                         SendChatMessage = 175, SendChatEmojiMessage = 176, AddFriend = 177, FinishedGame = 178,
                         ReadyToPlay = 179;
}
inline constexpr uint8_t kFriendRequestSentCode = 192;

// How the turn order drives the rules controller of the running match.
class IMiniGame {
public:
    virtual ~IMiniGame() = default;
    virtual void setMyTurn() = 0;
    virtual void setOpponentTurn() = 0;
    virtual void CheckShot() = 0;
    virtual void BotTurn(bool first) = 0;
};

}  // namespace ludo
