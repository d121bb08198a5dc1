#include "platform/device.hpp"

#include <cstdio>
#include <cstdlib>

namespace ludo {
Device::Device(Engine::Options options, std::string name) : name_(std::move(name)) {
    Scope scope(*this);
    engine_ = std::make_unique<Engine>(*this, std::move(options));
}

// Engine and record are torn down by hand while the device is still current, the engine first;
// left to member destruction, they would go after the scope had ended.
Device::~Device() {
    Scope scope(*this);
    engine_.reset();
    record.reset();
}

void Device::noCurrentDevice() {
    std::fputs("no current device: game code ran outside a device's loop\n", stderr);
    std::abort();
}

void Device::attachClients() {
    // An owned client only fills an empty slot; a pointer set beforehand wins.
    if (!realtime && ownedRealtime) realtime = ownedRealtime.get();
    if (!backend && ownedBackend) backend = ownedBackend.get();
    if (!chat && ownedChat) chat = ownedChat.get();
    if (!social && ownedSocial) social = ownedSocial.get();
    if (realtime) engine_->addService([this] { realtime->service(); }, [this] { return realtime->busy(); });
    if (backend) engine_->addService([this] { backend->service(); }, [this] { return backend->busy(); });
    if (social) engine_->addService([this] { social->service(); }, nullptr);
    // The chat client is serviced by the game's own manager each frame, as its library expects.
}

}  // namespace ludo
