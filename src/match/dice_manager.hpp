#pragma once
// A seat's dice: the local player's roll control, and where every roll (local,
// remote or bot) is animated and shown before it is handed to the turn resolution.
#include <array>
#include <string>

#include "platform/script.hpp"

namespace ludo {

class LudoGameControllerScript;
class Node;

class DiceManager : public Script {
public:
    void Awake() override;

    int32_t steps = 1;
    bool isMyDice = false;
    int32_t player = 1;
    LudoGameControllerScript* controller = nullptr;
    Node* button = nullptr;  // the dice itself
    std::array<std::string, 6> diceValueSprites{};
    Node* diceValueObject = nullptr;
    Node* diceAnim = nullptr;
    Node* arrowObject = nullptr;
    Node* notInteractable = nullptr;
    Node* retrybutton = nullptr;
    float retrytime = 0;
    std::string rollSound = "dice_roll";
    std::string myTurnSound = "my_turn";

    void EnableShot();
    void DisableShot();
    void EnableDiceShadow();
    void DisableDiceShadow();
    void RollDice();
    void RollDiceBot(int value);
    void RollDiceStart(int value);
    void SetDiceValue();

private:
    // Whether the roll now showing is this device's to resolve (its player's or a bot's); a
    // remote player's roll is only shown, even when the turn has moved on before its end.
    bool resolveHere_ = false;
};

// On the dice's animation object: the roll clip calls FinishAnim at its end.
class DiceController2 : public Script {
public:
    DiceManager* mainDice = nullptr;
    void FinishAnim();
};

// A seat's turn clock: a radial fill that empties in playerTime seconds.
class PlayerTimeUpdate : public Script {
public:
    PlayerTimeUpdate() { wantsUpdate = true; }
    void Awake() override;
    void Update(float dt) override;
    void OnDisable() override;

    Node* timer = nullptr;
    float playerTime = 20;
    bool paused = false;
    bool timeSoundsStarted = false;
    std::array<std::string, 1> audioSources{"time_warning"};
    bool myTimer = false;
    class GameUIControllerScript* GUIController = nullptr;

    void Pause();
    void restartTimer();
    float fillAmount() const;

private:
    bool warningPlaying_ = false;
    bool zeroHandled_ = false;
};

}  // namespace ludo
