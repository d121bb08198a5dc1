/*
 * Puts the local player's picture on the matchmaking panel, resets the matchmaking screen if one
 * is registered with GameController, and shows or hides the back button.
 */
#include "menu/set_player_data.hpp"

#include "base/game_controller.hpp"
#include "online/control_avatars_pics.hpp"
#include "platform/node.hpp"

namespace ludo {

void SetPlayerData::MatchPlayer() {
    GameController& gc = GameController::Instance();
    // With no picture known yet, the node keeps the one it has.
    if (avatar && !gc.avatarMy.empty()) avatar->picture = gc.avatarMy;
    if (ControlAvatarsPics* screen = gc.controlAvatars) screen->reset();
}

void SetPlayerData::setBackButton(bool shown) {
    if (backButton) backButton->SetActive(shown);
}

}  // namespace ludo
