#pragma once
// Every service the game talks to, in the same process and on one clock: the backend
// (over its own store in a folder), the realtime rooms and the chat. Devices of one
// process take their clients from here and meet each other as over the network, on the
// virtual clock. The game sees only the platform interfaces.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/chat.hpp"
#include "platform/clock.hpp"
#include "platform/realtime.hpp"

namespace ludo::platform::local {

struct LocalServicesOptions {
    Clock clock;  // seconds; only ever compared with itself
    std::string dataDir;            // the backend's store; empty: a fresh folder removed afterwards
    int64_t unixStart = 1'800'000'000;  // the services' wall clock when `clock` reads 0
    // Password hashing at the cheapest cost: for worlds of many devices in tests and benches.
    bool cheapPasswords = true;
    // Non-zero: new players' identifiers follow from it, so the same run gives the same
    // identifiers (and the same seat order); zero: random ones.
    uint64_t idSeed = 0;
    std::function<void(const std::string&)> log;  // the services' own lines; never a token
    std::vector<std::string> gameVersions;  // the versions the rooms serve; empty: the game's own
};

class LocalServices {
public:
    explicit LocalServices(LocalServicesOptions options);
    ~LocalServices();
    LocalServices(const LocalServices&) = delete;
    LocalServices& operator=(const LocalServices&) = delete;

    std::unique_ptr<RealtimeClient> realtime();
    std::unique_ptr<BackendClient> backend();
    std::unique_ptr<ChatClient> chat();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ludo::platform::local
