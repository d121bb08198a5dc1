#pragma once
// The small menu scripts: coin displays, the start
// screen's choice, the privacy notice, window animations, the dialog holder, the
// back-key quit, the invite reward text and the decorative menu effect.
#include <cstdint>
#include <string>
#include <vector>

#include "base/static_game_variables.hpp"
#include "platform/script.hpp"

namespace ludo {

class Node;

// "5 000 000": digits in threes with a space, whatever the device's language.
std::string GroupedCoins(int32_t coins);

class CoinValueUpdate : public Script {
public:
    int32_t currentValue = 0;
    Node* text = nullptr;
    void Awake() override;
    void CheckAndUpdateValue();
};

class StartScriptGameController : public Script {
public:
    Node *splashCanvas = nullptr, *LoginCanvas = nullptr, *menuCanvas = nullptr, *fbLoginCoinText = nullptr,
         *guestLoginCoinText = nullptr;
    void Start() override;
    void HideAllElements();
};

class PPPolicy : public Script {
public:
    Node* PPpenal = nullptr;
    void Start() override;
    void pp();
    void ok();
};

class WindowController : public Script {
public:
    Node* animator = nullptr;
    void Awake() override;
    void OnEnable() override;
    void HideScreen();
    void DisableWindow();
};

class DialogGUIControllerScript : public Script {
public:
    // The one live holder of the current device.
    static DialogGUIControllerScript* instance();
    void Awake() override;
    void OnDestroy() override;
};

class QuitOnEscapeOrBack : public Script {
public:
    QuitOnEscapeOrBack() { wantsUpdate = true; }
    void Update(float dt) override;
};

class InviteRewardTextScript : public Script {
public:
    void Awake() override;
};

class MenuEffect : public Script {
public:
    Node* effect = nullptr;  // the decorated node; its own node when unset
    void Awake() override;
    void start();
};

}  // namespace ludo
