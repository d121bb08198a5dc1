// Rooms, matchmaking with bots filling the empty seats, and private rooms.
#include "online/backend_game_manager.hpp"

#include "base/game_controller.hpp"

namespace ludo {

void BackendGameManager::JoinRoomAndStartGame() {}
std::string BackendGameManager::generateBotMoves() { return {}; }
void BackendGameManager::extractBotMoves(const std::string&) {}
int BackendGameManager::GetFirstFreeSlot() const { return 0; }
void BackendGameManager::WaitForNewPlayer() {}
void BackendGameManager::StartGameWithBots() {}
void BackendGameManager::LoadBots() {}
void BackendGameManager::AddBots() {}
void BackendGameManager::AddBot(int) {}
void BackendGameManager::StartGame() {}
void BackendGameManager::startGameScene() {}
void BackendGameManager::LoadGameScene() {}
void BackendGameManager::getOpponentData(const platform::UserData&, int, bool, int, const std::string&) {}
void BackendGameManager::loadImageOpponent(const std::string&, int, const std::string&) {}
void BackendGameManager::OnEvent(uint8_t, const platform::EventContent&, int) {}
void BackendGameManager::CreatePrivateRoom() {}

void BackendGameManager::onCreatedRoom() {}
void BackendGameManager::onCreateRoomFailed(int, const std::string&) {}
void BackendGameManager::onJoinedRoom() {}
void BackendGameManager::onJoinRoomFailed(int, const std::string&) {}
void BackendGameManager::onJoinRandomFailed(int, const std::string&) {}
void BackendGameManager::onLeftRoom() {}
void BackendGameManager::onMemberEntered(const platform::Member&) {}
void BackendGameManager::onMemberLeft(const platform::Member&) {}
void BackendGameManager::onMasterClientSwitched(const platform::Member&) {}
void BackendGameManager::onEvent(uint8_t code, const platform::EventContent& content, int senderNumber) {
    OnEvent(code, content, senderNumber);
}

}  // namespace ludo
