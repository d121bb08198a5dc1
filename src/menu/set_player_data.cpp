#include "menu/set_player_data.hpp"

namespace ludo {

void SetPlayerData::MatchPlayer() {}
void SetPlayerData::setBackButton(bool) {}

}  // namespace ludo
