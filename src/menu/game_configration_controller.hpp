#pragma once
// The game configuration screen: kind of match, mode, bet, custom rules, and the start
// that checks the coins and begins online matchmaking or a private room.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "base/enums.hpp"
#include "platform/script.hpp"

namespace ludo {

class Node;

// Coins grouped as everywhere ("10 000"), with separators a wrapped line never breaks at.
std::string UnbrokenCoins(int32_t coins);
// The coins a start needs: a bet of exactly the player's coins may start, a bet above them
// may not, so no start ever leaves the balance below zero.
bool CoinsSuffice(int32_t coins, int32_t bet);
// What the not-enough-coins dialog says.
std::string NotEnoughCoinsText(int32_t coins, int32_t bet);
// Shows the device's not-enough-coins dialog with its text.
void ShowNotEnoughCoins(int32_t coins, int32_t bet);

class GameConfigrationController : public Script {
public:
    Node* TitleText = nullptr;
    Node* bidText = nullptr;
    Node *MinusButton = nullptr, *PlusButton = nullptr;
    // The rule choice, one group in this order: Classic, Quick, Master, custom.
    std::array<Node*, 4> Toggles{};
    std::array<MyGameMode, 4> modes{MyGameMode::Classic, MyGameMode::Quick, MyGameMode::Master, MyGameMode::custom};
    int32_t currentBidIndex = 0;
    Node* Rulespenal = nullptr;
    Node* Playbutton = nullptr;
    Node* privateRoomJoin = nullptr;
    // What the chosen mode and bet mean, for a player who has not played them yet.
    Node* modeDescription = nullptr;
    Node* bidDescription = nullptr;

    void OnEnable() override;
    void OnDisable() override;

    void IncreaseBid();
    void DecreaseBid();
    void UpdateBid(bool changeBidInGM);
    void ChangeGameMode(bool isActive, MyGameMode mode);
    // The screen's start: checks the coins against the bet, then starts matchmaking, creates
    // the private room, or opens the matchmaking screen for a player who joined by code.
    void startGame();
    void setCreatedProvateRoom();
    void HideThisScreen();

    // A toggle tapped: the group's one switched on, as the toggle group of the screen does.
    void setToggle(int index, bool on);
    bool toggleOn(int index) const;

private:
    std::array<std::function<void(bool)>, 4> toggleHandlers_{};
};

}  // namespace ludo
