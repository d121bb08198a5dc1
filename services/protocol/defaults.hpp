#pragma once
// Values the game and the services must agree on when nobody configures them.
// Deployments override them with settings; none of them is a secret.
namespace ludo::protocol {
inline constexpr const char* kDefaultBackendTitleId = "4C7D2";
inline constexpr const char* kDefaultRealtimeAppId = "5f0c7a3e-2b1d-4e8a-9c6f-1a2b3c4d5e6f";
inline constexpr const char* kDefaultChatAppId = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
inline constexpr const char* kGameVersion = "1.4";
inline constexpr int kDefaultBackendPort = 8470;
inline constexpr int kDefaultSocialPort = 8471;
inline constexpr int kDefaultRealtimePort = 8472;
inline constexpr int kDefaultChatPort = 8473;
}  // namespace ludo::protocol
