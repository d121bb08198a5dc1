#include "menu/game_configration_controller.hpp"

namespace ludo {

void GameConfigrationController::startGame() {}

}  // namespace ludo
