#pragma once
// The game's clients of a running server, over UDP (realtime, chat) and HTTP (backend).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/backend.hpp"
#include "platform/chat.hpp"
#include "platform/realtime.hpp"

namespace ludo::platform::net {

struct ServerEndpoints {
    std::string host = "127.0.0.1";
    uint16_t backendPort = 8470, realtimePort = 8472, chatPort = 8473;
    std::string titleId;  // the backend's title identifier; empty: the game's default
};

std::unique_ptr<RealtimeClient> MakeRealtimeClient(const ServerEndpoints& server);
std::unique_ptr<BackendClient> MakeBackendClient(const ServerEndpoints& server);
std::unique_ptr<ChatClient> MakeChatClient(const ServerEndpoints& server);

}  // namespace ludo::platform::net
