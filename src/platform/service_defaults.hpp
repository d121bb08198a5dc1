#pragma once
// The ids the game uses for the services when nobody configures them. The services
// keep the one definition; the game reads it here, as it reaches the services only
// through the engine layer.
namespace ludo::platform {

extern const char* const kDefaultBackendTitleId;
extern const char* const kDefaultRealtimeAppId;
extern const char* const kDefaultChatAppId;

}  // namespace ludo::platform
