// The engine layer may not see the game records.
#include "base/game_controller.hpp"
