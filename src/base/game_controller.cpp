#include "base/game_controller.hpp"

#include "base/player_object.hpp"

namespace ludo {

GameController& GameController::Instance() {
    Device& d = Device::currentOrDie();
    if (!d.record) d.record = std::make_unique<GameController>();
    return static_cast<GameController&>(*d.record);
}

int32_t& GameController::teamMark(int seat) {
    switch (seat & 3) {
        case 0: return player0;
        case 1: return player1;
        case 2: return player2;
        default: return player3;
    }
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
    player0 = player1 = player2 = player3 = 0;
}

}  // namespace ludo
