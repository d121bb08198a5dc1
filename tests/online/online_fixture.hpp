/*
 * Shorthand for building a world's options and reading one device's log, nodes, room and game
 * controller. GC enters the device's scope before asking for the singleton, so that each device in
 * the process answers with its own controller; the other readers go straight through the device
 * they are given.
 */
#pragma once
// Helpers over the in-process online world: what a device's log and room show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/game_controller.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "scenes/online_world.hpp"

namespace ludo::test {

inline online::WorldOptions Opts(uint64_t seed, bool logging = true) {
    online::WorldOptions o;
    o.seed = seed;
    o.logging = logging;
    return o;
}

inline bool Logged(online::OnlineDevice& d, const std::string& line) { return d.device->engine().logged(line); }

inline GameController& GC(online::OnlineDevice& d) {
    Device::Scope scope(*d.device);
    return GameController::Instance();
}

inline Node* Find(online::OnlineDevice& d, const std::string& name) { return d.device->engine().find(name); }

// False for a missing node as well as an inactive one, so a misspelt name passes an EXPECT_FALSE.
inline bool Shown(online::OnlineDevice& d, const std::string& name) {
    Node* n = Find(d, name);
    return n && n->activeInHierarchy();
}

inline const platform::RoomState& Room(online::OnlineDevice& d) { return d.device->realtime->room(); }

}  // namespace ludo::test
