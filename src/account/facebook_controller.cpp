#include "account/facebook_controller.hpp"

#include "base/game_controller.hpp"
#include "menu/set_player_data.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/node.hpp"

namespace ludo {

void FacebookController::Awake() {
    node().keepAcrossLoads = true;
    GameController::Instance().facebookManager = this;
}

void FacebookController::OnDestroy() {
    auto& gc = GameController::Instance();
    if (gc.facebookManager == this) gc.facebookManager = nullptr;
}

void FacebookController::startRandomGame() {
    auto& gc = GameController::Instance();
    if (gc.matchPlayerObject)
        if (auto* panel = gc.matchPlayerObject->getScript<SetPlayerData>()) {
            panel->MatchPlayer();
            panel->setBackButton(true);
        }
    if (gc.backendManager) gc.backendManager->JoinRoomAndStartGame();
}

// Its timed calls stop at once; the object itself goes at the end of the frame.
void FacebookController::destroy() { node().Destroy(); }

}  // namespace ludo
