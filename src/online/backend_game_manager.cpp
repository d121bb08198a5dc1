#include "online/backend_game_manager.hpp"

#include "base/game_controller.hpp"
#include "platform/node.hpp"

namespace ludo {

BackendGameManager::BackendGameManager() { wantsUpdate = true; }

void BackendGameManager::Awake() {
    node().keepAcrossLoads = true;
    GameController::Instance().backendManager = this;
}

void BackendGameManager::Start() {}
void BackendGameManager::Update(float) {}

void BackendGameManager::OnDestroy() {
    auto& gc = GameController::Instance();
    if (gc.backendManager == this) gc.backendManager = nullptr;
}

void BackendGameManager::GetRealtimeToken() {}
void BackendGameManager::OnRealtimeAuthenticationSuccess(const std::string&) {}
void BackendGameManager::OnBackendError(const platform::BackendError&) {}
void BackendGameManager::DisconnecteFromRealtime() {}
void BackendGameManager::destroy() {}
void BackendGameManager::showMenu() {}

void BackendGameManager::onConnectedToMaster() {}
void BackendGameManager::onJoinedLobby() {}
void BackendGameManager::onLeftLobby() {}
void BackendGameManager::onDisconnected(const std::string&) {}

void BackendGameManager::addCoinsRequest(int32_t count) {
    auto& data = GameController::Instance().myPlayerData;
    // Wraps like the 32-bit balance it is rather than overflowing.
    int32_t coins = int32_t(uint32_t(data.GetCoins()) + uint32_t(count));
    data.UpdateUserData({{MyPlayerData::CoinsKey, std::to_string(coins)}});
}

void BackendGameManager::updateBoughtChats(int index) {
    auto& data = GameController::Instance().myPlayerData;
    data.UpdateUserData({{MyPlayerData::ChatsKey, data.GetChats() + MyPlayerData::BoughtItem(index)}});
}

void BackendGameManager::UpdateBoughtEmojis(int index) {
    auto& data = GameController::Instance().myPlayerData;
    data.UpdateUserData({{MyPlayerData::EmojiKey, data.GetEmoji() + MyPlayerData::BoughtItem(index)}});
}

}  // namespace ludo
