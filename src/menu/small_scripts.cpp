/*
 * Small independent scripts for the start, login and menu screens, each working on its own node or
 * on nodes the scene assigned. They meet through shared state: the coin display polls the player
 * record in GameController, the start screen and the privacy notice decide from saved preferences,
 * and the dialog holder registers itself in GameController so that it can be found from anywhere.
 * Node references are mostly checked before use, so a scene may leave out the parts it doesn't
 * have.
 */
#include "menu/small_scripts.hpp"

#include <map>

#include "base/my_player_data.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "platform/device.hpp"
#include "platform/node.hpp"

namespace ludo {

std::string GroupedCoins(int32_t coins) {
    if (coins == 0) return "0";
    // Widened to 64 bits because the lowest 32-bit value has no positive counterpart to negate
    // into.
    int64_t v = coins;
    bool negative = v < 0;
    std::string digits = std::to_string(negative ? -v : v);
    std::string out;
    // The length of the short first group, 0 when the digits divide evenly by three. For 1234567
    // it is 1, so spaces go before positions 1 and 4, giving "1 234 567".
    int lead = int(digits.size() % 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (int(i) - lead) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

void CoinValueUpdate::Awake() {
    text = &node();
    // The balance is polled five times a second, so code that changes coins needn't know about the
    // displays. Returning true keeps the repeat going.
    Repeat(0.2f, [this] {
        CheckAndUpdateValue();
        return true;
    });
}

void CoinValueUpdate::CheckAndUpdateValue() {
    int32_t coins = GameController::Instance().myPlayerData.GetCoins();
    // The text is formatted and written again only when the balance has changed.
    if (coins == currentValue) return;
    currentValue = coins;
    if (text) text->text = GroupedCoins(coins);
}

void StartScriptGameController::Start() {
    if (fbLoginCoinText) fbLoginCoinText->text = std::to_string(StaticObjectStrings::initCoinsCountFacebook);
    if (guestLoginCoinText) guestLoginCoinText->text = std::to_string(StaticObjectStrings::initCoinsCountGuest);
    Log("START SCRIPT");
    // A stored login type means the player has signed in before, so the splash shows instead of
    // the choice of login.
    if (engine().prefs().HasKey(prefkeys::LoggedType)) {
        if (splashCanvas) splashCanvas->SetActive(true);
    } else {
        if (LoginCanvas) LoginCanvas->SetActive(true);
    }
}

void StartScriptGameController::HideAllElements() {
    if (menuCanvas) menuCanvas->SetActive(true);
}

void PPPolicy::Start() {
    if (engine().prefs().GetInt(prefkeys::PP, 0) != 0) {
        if (PPpenal) PPpenal->SetActive(false);
        engine().setTimeScale(1);
    } else {
        if (PPpenal) PPpenal->SetActive(true);
        // Scaled time stands still behind the notice until ok() sets the scale back to 1.
        engine().setTimeScale(0);
    }
}

void PPPolicy::pp() { engine().openURL(StaticObjectStrings::privacyPolicyLink); }

void PPPolicy::ok() {
    engine().setTimeScale(1);
    if (PPpenal) PPpenal->SetActive(false);
    // The stored mark is what makes Start skip the notice on later runs; Save follows at once so
    // that it doesn't wait for a later write.
    engine().prefs().SetInt(prefkeys::PP, 1);
    engine().prefs().Save();
}

void WindowController::Awake() { animator = &node(); }

void WindowController::OnEnable() {
    if (animator && animator->hasClip("ShowScreen")) animator->play("ShowScreen");
}

// When the clip exists this only starts it and leaves the node active; switching the node off is
// DisableWindow's part.
void WindowController::HideScreen() {
    if (animator && animator->hasClip("HideScreen"))
        animator->play("HideScreen");
    else
        DisableWindow();  // a window without its animation still closes
}

void WindowController::DisableWindow() { node().SetActive(false); }

DialogGUIControllerScript* DialogGUIControllerScript::instance() {
    // Without a current device there is no holder to look up, so callers must be ready for null.
    return Device::current() ? GameController::Instance().dialogHolder : nullptr;
}

void DialogGUIControllerScript::Awake() {
    GameController& gc = GameController::Instance();
    // The holder outlives scene loads, so a scene that brings its own copy would leave two. The
    // newcomer destroys itself while the registered one is alive; a dead one is replaced.
    if (gc.dialogHolder && gc.dialogHolder != this && gc.dialogHolder->alive()) {
        node().Destroy();
        return;
    }
    gc.dialogHolder = this;
    node().keepAcrossLoads = true;
}

void DialogGUIControllerScript::OnDestroy() {
    GameController& gc = GameController::Instance();
    // A duplicate that destroyed itself in Awake also ends here, and must not clear the
    // registration of the holder that stays.
    if (gc.dialogHolder == this) gc.dialogHolder = nullptr;
}

void QuitOnEscapeOrBack::Update(float) {
    if (engine().backPressed()) engine().Quit();
}

void InviteRewardTextScript::Awake() {
    node().text = "Earn " + std::to_string(StaticObjectStrings::rewardCoinsForFriendInvite) + " coins";
}

void MenuEffect::Awake() {
    if (!effect) effect = &node();
    effect->SetActive(false);
    // A random wait of up to a second and a random speed in start() keep several decorations from
    // moving in step.
    After(engine().random().rangef(0, 1), [this] { start(); });
}

void MenuEffect::start() {
    effect->SetActive(true);
    float speed = engine().random().rangef(0.1f, 0.3f);
    if (effect->hasClip("Menu_Effect")) effect->play("Menu_Effect", speed);
}

}  // namespace ludo
