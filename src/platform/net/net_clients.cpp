/*
 * Builds the three network clients from one set of endpoints, each with the shared host and its
 * own port, and hands ownership to the caller.
 */
#include "platform/net/net_clients.hpp"

#include "platform/net/http_backend_client.hpp"
#include "platform/net/net_chat_client.hpp"
#include "platform/net/net_realtime_client.hpp"

namespace ludo::platform::net {

std::unique_ptr<RealtimeClient> MakeRealtimeClient(const ServerEndpoints& s) {
    return std::make_unique<NetRealtimeClient>(s.host, s.realtimePort);
}

std::unique_ptr<BackendClient> MakeBackendClient(const ServerEndpoints& s) {
    HttpBackendOptions o;
    o.host = s.host;
    o.port = s.backendPort;
    // May stay empty: HttpBackendClient's constructor then takes the default title.
    o.titleId = s.titleId;
    return std::make_unique<HttpBackendClient>(o);
}

std::unique_ptr<ChatClient> MakeChatClient(const ServerEndpoints& s) {
    return std::make_unique<NetChatClient>(s.host, s.chatPort);
}

}  // namespace ludo::platform::net
