#include "base/game_controller.hpp"

#include "base/player_object.hpp"

namespace ludo {

GameController& GameController::makeRecord(Device& d) {
    d.record = std::make_unique<GameController>();
    return static_cast<GameController&>(*d.record);
}

void GameController::resetAllData() {
    gameSceneStarted = false;
    readyPlayersCount = 1;
    opponentsIDs = {};
    opponentsAvatars = {};
    opponentsNames = {};
    currentPlayersCount = 0;
    opponentDisconnected = false;
    offlineMode = false;
    // These four are references into match.teamMark, so this line clears the turn engine's marks
    // too.
    player0 = player1 = player2 = player3 = 0;
}

}  // namespace ludo
