#pragma once
// The virtual clock over one or more devices. Frames are at most `movingFrame`
// long while anything animates or a service has work queued, and otherwise jump
// to the next due call, at most `idleFrame` at a time so per-frame scripts (the
// turn clocks) still see time pass. Timed calls always run at their own due time,
// so the outcome does not depend on the frame lengths chosen.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device.hpp"

namespace ludo::headless {

class World {
public:
    double movingFrame = 1.0 / 30;
    double idleFrame = 0.25;

    Device& addDevice(Engine::Options options, std::string name = "device");
    Device& device(size_t i) { return *devices_[i]; }
    size_t size() const { return devices_.size(); }

    double time() const { return now_; }
    // Where the time is kept, for clocks that read it in place (it lives as long as the world).
    const double* timeKept() const { return &now_; }
    // Runs frames for `seconds` of real (virtual) time.
    void advance(double seconds);
    // Runs frames until `done` answers true or `limit` seconds have passed; whether it was done.
    bool runUntil(const std::function<bool()>& done, double limit);
    void frame(double dt);

    // Taps a node by name as a player would; false when it is absent, hidden, inert or no button.
    static bool tap(Device& device, const std::string& nodeName);

private:
    double nextFrameLength(double remaining) const;
    std::vector<std::unique_ptr<Device>> devices_;
    double now_ = 0;
};

}  // namespace ludo::headless
