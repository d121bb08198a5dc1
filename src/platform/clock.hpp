#pragma once
// Seconds as a session or an in-process service reads them, several times each frame of every
// device: a call for a real clock or a test's own, or, for a virtual clock that lives in one
// place, that place read as it stands, with no call at all.
#include <functional>
#include <type_traits>
#include <utility>

namespace ludo::platform {

class Clock {
public:
    Clock() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Clock> &&
                                                std::is_invocable_r_v<double, F&>>>
    Clock(F fn) : fn_(std::move(fn)) {}  // NOLINT: any callable giving seconds is a clock
    // The seconds kept at `seconds`, which outlives every reader of the clock.
    static Clock Reading(const double* seconds) {
        Clock c;
        c.seconds_ = seconds;
        return c;
    }
    double operator()() const { return seconds_ ? *seconds_ : fn_(); }
    explicit operator bool() const { return seconds_ != nullptr || bool(fn_); }

private:
    const double* seconds_ = nullptr;
    std::function<double()> fn_;
};

}  // namespace ludo::platform
