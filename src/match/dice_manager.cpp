#include "match/dice_manager.hpp"

#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/match_observer.hpp"
#include "match/room_messages.hpp"
#include "base/static_object_strings.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

void DiceManager::Awake() {
    if (Node* lc = engine().find("LudoController")) controller = lc->getScript<LudoGameControllerScript>();
    if (!button) button = &node();
    retrybutton = node().find("retrybtn");
    Log("in start Retry Time is:- ", retrytime);
    button->onClick([this] { RollDice(); });
}

// A bot's turn goes to the controller and returns early, so the button is not opened for taps and
// neither sound nor vibration marks it.
void DiceManager::EnableShot() {
    PlayerObject* current = GameController::Instance().currentPlayer.get();
    if (current && current->isBot) {
        if (controller) controller->BotTurn(false);
        if (notInteractable) notInteractable->SetActive(false);
        return;
    }
    // The key holds nonzero when vibration is switched off, so a missing key, read as 0, vibrates.
    if (engine().prefs().GetInt(StaticObjectStrings::VibrationsKey, 0) != 0) {
        Log("Vibrations OFF");
    } else {
        Log("Vibrate");
        engine().vibrate();
    }
    engine().playSound(myTurnSound);
    if (notInteractable) notInteractable->SetActive(false);
    button->interactable = true;
    if (arrowObject) arrowObject->SetActive(true);
}

void DiceManager::DisableShot() {
    if (notInteractable) notInteractable->SetActive(true);
    button->interactable = false;
    if (arrowObject) arrowObject->SetActive(false);
}

void DiceManager::EnableDiceShadow() {
    if (notInteractable) notInteractable->SetActive(true);
}

void DiceManager::DisableDiceShadow() {
    if (notInteractable) notInteractable->SetActive(false);
}

void DiceManager::RollDice() {
    if (!isMyDice || !controller) return;
    controller->nextShotPossible = false;
    if (auto* ui = controller->gUIController) ui->PauseTimers();
    button->interactable = false;
    Log("Roll Dice");
    if (arrowObject) arrowObject->SetActive(false);
    int value = engine().random().range(1, 7);
    RollDiceStart(value);
    // Must follow RollDiceStart, which clears the flag; set earlier, the roll would be shown but
    // no pawns would be offered.
    resolveHere_ = true;
    int seat = controller->currentSeat();
    Raise(msg::DiceRoll{value, seat});
    Log("Value: ", value);
}

void DiceManager::RollDiceBot(int value) {
    if (!controller) return;
    controller->nextShotPossible = false;
    if (auto* ui = controller->gUIController) ui->PauseTimers();
    steps = value;
    RollDiceStart(value);
    resolveHere_ = true;
}

void DiceManager::RollDiceStart(int value) {
    resolveHere_ = false;
    engine().playSound(rollSound);
    steps = value;
    if (MatchObserver* o = GameController::Instance().observer)
        o->onRoll(controller ? controller->currentSeat() : -1, value);
    if (diceValueObject) diceValueObject->SetActive(false);
    if (diceAnim) {
        diceAnim->SetActive(true);
        static const std::string kRollClip = "RollDiceAnimation";  // longer than a string holds in itself
        diceAnim->play(kRollClip);
    }
}

void DiceManager::SetDiceValue() {
    if (diceValueObject) {
        // Faces are stored from index 0, so a roll of 6 shows sprite 5. A value outside 1 to 6
        // keeps the old picture.
        if (steps >= 1 && steps <= 6) diceValueObject->picture = diceValueSprites[size_t(steps - 1)];
        diceValueObject->SetActive(true);
    }
    if (diceAnim) diceAnim->SetActive(false);
    if (!controller) return;
    if (auto* ui = controller->gUIController) ui->restartTimer();
    if (!resolveHere_) return;
    // Cleared before the hand-over, so a second call for the same roll cannot resolve it again.
    resolveHere_ = false;
    controller->HighlightPawnsToMove(player, steps);
}

void DiceController2::FinishAnim() {
    if (mainDice) mainDice->SetDiceValue();
}

// ------------------------------------------------------------------ turn clock

void PlayerTimeUpdate::Awake() {
    if (!timer) timer = &node();
    timer->radialFill = true;
}

void PlayerTimeUpdate::Update(float dt) {
    if (paused) return;
    playerTime = GameController::Instance().playerTime;
    // The fill is a share of the whole turn: with 20 seconds a frame of 0.5 takes 0.025. A
    // playerTime of zero or less empties the clock in one frame instead of dividing by it.
    float fill = timer->fill - (playerTime > 0 ? dt / playerTime : 1.0f);
    if (fill < 0) fill = 0;
    if (fill > 1) fill = 1;
    timer->fill = fill;
    if (fill < 0.25f && !timeSoundsStarted) {
        timeSoundsStarted = true;
        warningPlaying_ = true;
        engine().playSound(audioSources[0]);
    }
    if (fill == 0 && !zeroHandled_) {
        zeroHandled_ = true;  // a clock runs out once per decision
        Log("TIME 0");
        if (warningPlaying_) {
            engine().stopSound(audioSources[0]);
            warningPlaying_ = false;
        }
        // Only the local player's clock ends a turn; another seat's clock stops at zero. The
        // reason is set before SendFinishTurn so that it is in place when the turn ends.
        if (myTimer && GUIController) {
            Log("Timer call finish turn");
            GUIController->showTurnNote("Time is up: your turn passed", 3.0f);
            GUIController->turnEndReason = "time-out";
            GUIController->SendFinishTurn();
        }
    }
}

// Hiding the clock also readies it for its next use: full, running and with the zero step armed
// again.
void PlayerTimeUpdate::OnDisable() {
    timer->fill = 1;
    zeroHandled_ = false;
    paused = false;
    if (warningPlaying_) {
        engine().stopSound(audioSources[0]);
        warningPlaying_ = false;
    }
}

void PlayerTimeUpdate::Pause() {
    paused = true;
    if (warningPlaying_) {
        engine().stopSound(audioSources[0]);
        warningPlaying_ = false;
    }
}

void PlayerTimeUpdate::restartTimer() {
    timer->fill = 1;
    zeroHandled_ = false;
    paused = false;
}

float PlayerTimeUpdate::fillAmount() const { return timer->fill; }

}  // namespace ludo
