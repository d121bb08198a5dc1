#pragma once
// One player's whole online match without a window: log in, find a room (random, or a
// private one by its code), wait for the others or the bots, play with the autoplayer and
// report. Against services in this process on the virtual clock, or against a running
// server over the network in real time. What `ludo --headless --autoplay --online` runs.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/enums.hpp"
#include "platform/net/net_clients.hpp"
#include "scenes/online_world.hpp"

namespace ludo::online {

struct OnlineMatchOptions {
    MyGameType type = MyGameType::TwoPlayer;
    MyGameMode mode = MyGameMode::Classic;
    std::array<int32_t, 3> rules{0, 0, 0};
    int32_t bet = 500;
    uint64_t seed = 1;
    std::string code;      // a private room: joined when listed, created with this code otherwise
    std::string guestId;   // the guest's device id; drawn when empty
    std::string email, password;  // an e-mail login instead of the guest's (registered when new)
    bool overNetwork = false;     // against `server` in real time
    platform::net::ServerEndpoints server;
    std::FILE* transcript = nullptr;
    bool logToStderr = false;
    double limitSeconds = 6 * 3600;
    // Over the network: the game's clocks run this many times faster than the wall clock
    // (every player of the room should use the same; the services keep their own time).
    double speed = 1;
    // Progress lines ("logged in", "in room ...") for whoever runs it; may be empty.
    std::function<void(const std::string&)> progress;
};

struct OnlineMatchResult {
    bool ended = false;
    std::string error;
    std::string room;
    int32_t bet = 0;  // the room's, which a joiner learns from it
    DeviceResult match;
    int32_t coinsBefore = 0;
    double seconds = 0;
    std::vector<std::string> roomEvents;
};

OnlineMatchResult RunOnlineMatch(const OnlineMatchOptions& options);

}  // namespace ludo::online
