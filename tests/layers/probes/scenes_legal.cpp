// Scene content sees every layer of the game below it.
#include "base/game_controller.hpp"
#include "match/bot_match.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"
