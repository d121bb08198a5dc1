// The chat service: presence of friends and invitations to private rooms.
#include "online/backend_game_manager.hpp"

#include "base/game_controller.hpp"

namespace ludo {

void BackendGameManager::connectToChat() {}
void BackendGameManager::challengeFriend(const std::string&, const std::string&) {}

void BackendGameManager::OnConnected() {}
void BackendGameManager::OnDisconnected() {}
void BackendGameManager::OnSubscribed(const std::vector<std::string>&) {}
void BackendGameManager::OnPrivateMessage(const std::string&, const std::string&, const std::string&) {}
void BackendGameManager::OnStatusUpdate(const std::string&, int, bool, const std::string&) {}

}  // namespace ludo
