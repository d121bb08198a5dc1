#include "platform/script.hpp"

#include "platform/device.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

Script::~Script() = default;

Device& Script::device() const { return engine_->device(); }

void Script::Invoke(const std::string& name, float delay, std::function<void()> fn) {
    if (!alive_) return;
    engine().scheduleBound(delay, token_, name, std::move(fn));
}

void Script::CancelInvoke(const std::string& name) { engine().cancel(token_, name); }
void Script::CancelInvoke() { engine().cancelAll(token_); }
bool Script::IsInvoking(const std::string& name) const { return engine().pending(token_, name); }

void Script::After(float delay, std::function<void()> fn) {
    if (!alive_) return;
    engine().scheduleBound(delay, token_, {}, std::move(fn));
}

void Script::Repeat(float interval, std::function<bool()> step) {
    if (!alive_) return;
    auto shared = std::make_shared<std::function<bool()>>(std::move(step));
    // Each step reschedules the next, so a destroyed script's sequence simply stops.
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakTick = tick;
    *tick = [this, interval, shared, weakTick] {
        if (!(*shared)()) return;
        if (auto t = weakTick.lock()) engine().scheduleBound(interval, token_, {}, [t] { (*t)(); });
    };
    engine().scheduleBound(interval, token_, {}, [tick] { (*tick)(); });
}

}  // namespace ludo
