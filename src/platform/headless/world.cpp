#include "platform/headless/world.hpp"

#include <algorithm>
#include <cmath>

namespace ludo::headless {

Device& World::addDevice(Engine::Options options, std::string name) {
    devices_.push_back(std::make_unique<Device>(std::move(options), std::move(name)));
    return *devices_.back();
}

double World::nextFrameLength(double remaining) const {
    double len = idleFrame;
    for (auto& d : devices_) {
        Engine& e = d->engine();
        // Whether it moves only matters when a moving frame would be the shorter one.
        if (movingFrame < len && e.moving()) len = movingFrame;
        double due = e.nextDue();
        if (e.timeScale() > 0 && std::isfinite(due)) len = std::min(len, std::max(due, 0.0) / e.timeScale());
    }
    // Never a frame of no length: a call due now runs in a frame of the smallest step.
    len = std::max(len, 1e-4);
    return std::min(len, remaining);
}

void World::frame(double dt) {
    for (auto& d : devices_) d->engine().step(dt);
    now_ += dt;
}

void World::advance(double seconds) {
    double remaining = seconds;
    while (remaining > 1e-9) {
        double dt = nextFrameLength(remaining);
        frame(dt);
        remaining -= dt;
    }
}

bool World::runUntil(const std::function<bool()>& done, double limit) {
    double remaining = limit;
    // Asked before the first frame, so a condition already met costs no time.
    while (!done()) {
        if (remaining <= 1e-9) return false;
        double dt = nextFrameLength(remaining);
        frame(dt);
        remaining -= dt;
    }
    return true;
}

bool World::tap(Device& device, const std::string& nodeName) {
    Device::Scope scope(device);
    Node* n = device.engine().find(nodeName);
    return n && n->click();
}

}  // namespace ludo::headless
