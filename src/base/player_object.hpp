#pragma once
// One seat of the running match, and the avatar panel that carries whether the
// seat still plays (Active) and whether it is ranked (finished).
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/my_player_data.hpp"
#include "match/rules/turn_engine.hpp"
#include "platform/script.hpp"

namespace ludo {

class DiceManager;
class PownController;
class PlayerTimeUpdate;
class PlayerAvatarController;
class Node;

class PlayerObject {
public:
    PlayerObject(std::string name, std::string id, std::string avatar);

    std::string name;
    std::string id;
    std::string avatar;  // picture id, may be empty
    bool isBot = false;
    MyPlayerData data;
    // The seat's index in the seat order, and the match it plays in: what the seat has achieved
    // is read from the turn engine, never counted apart.
    int seatIndex = -1;
    const rules::Match* match = nullptr;
    bool canEnterHome() const { return match && seatIndex >= 0 && match->board.canEnterHome[size_t(seatIndex)]; }
    int32_t finishedPawns() const { return match && seatIndex >= 0 ? match->board.finishedPawns[size_t(seatIndex)] : 0; }
    DiceManager* dice = nullptr;
    std::array<PownController*, 4> pawns{};
    Node* homeLockObjects = nullptr;
    PlayerTimeUpdate* timer = nullptr;
    PlayerAvatarController* AvatarObject = nullptr;
    Node *ChatBubble = nullptr, *ChatBubbleText = nullptr, *ChatbubbleImage = nullptr;
    int boardPosition = -1;

    void getPlayerDataRequest(const std::string& playerId);

private:
    std::shared_ptr<PlayerObject*> keepAlive_;  // lets a late answer see that the seat is gone
};

class PlayerAvatarController : public Script {
public:
    bool Active = true;
    bool finished = false;
    Node* Name = nullptr;
    Node* Avatar = nullptr;
    Node* Crown = nullptr;
    Node* Position = nullptr;
    std::vector<std::string> PositionSprites;
    Node* MainObject = nullptr;
    Node* leftRoomObject = nullptr;
    std::string PlayerLeftRoomAudio = "player_left";

    void PlayerLeftRoom();
    void setPositionSprite(int place);
};

}  // namespace ludo
