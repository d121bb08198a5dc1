#include "platform/service_defaults.hpp"

#include "services/protocol/defaults.hpp"

namespace ludo::platform {

// Constant initialisers, so records built at start-up in other files may read them.
const char* const kDefaultBackendTitleId = protocol::kDefaultBackendTitleId;
const char* const kDefaultRealtimeAppId = protocol::kDefaultRealtimeAppId;
const char* const kDefaultChatAppId = protocol::kDefaultChatAppId;

}  // namespace ludo::platform
