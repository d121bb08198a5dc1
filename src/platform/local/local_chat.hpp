#pragma once
// The chat service in the same process, on the hub's clock; deliveries happen
// only while the receiving client is serviced, as with the realtime hub.
#include <memory>
#include <string>

#include "platform/local/local_hub.hpp"
#include "platform/net/chat_session.hpp"
#include "services/chat/core.hpp"

namespace ludo::platform::local {

using LocalChatHub = LocalHub<chat::Core>;

class LocalChatClient : public LocalClient<net::ChatSession, chat::Core> {
public:
    using LocalClient::LocalClient;

protected:
    void sendBytes(const std::string& bytes) override { deliver(bytes); }
};

}  // namespace ludo::platform::local

extern template class ludo::platform::local::LocalHub<ludo::chat::Core>;
extern template class ludo::platform::local::LocalClient<ludo::platform::net::ChatSession, ludo::chat::Core>;
