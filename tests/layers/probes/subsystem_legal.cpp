// A subsystem sees the other subsystems, the records, the engine layer and the rules.
#include "base/game_controller.hpp"
#include "match/dice_manager.hpp"
#include "match/rules/board_rules.hpp"
#include "menu/small_scripts.hpp"
#include "online/bot_moves.hpp"
#include "platform/engine.hpp"
