#pragma once
// What the window's picture depends on, folded into numbers, so the window draws a frame only
// when one of them changed. Kept apart from the window so it can be tried without a display.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/node.hpp"

namespace ludo::desktop {

// What the drawn picture depends on, folded into one number: when it is the same as last
// frame's and nothing animates, the frame need not be drawn again. A turn clock's fill counts
// only in the steps its rim shows on screen, and apart from the rest, so a clock running alone
// redraws a few times a second instead of at every frame.
struct SceneLook {
    static constexpr uint64_t kSeed = 1469598103934665603ULL;
    uint64_t hash = kSeed;
    uint64_t clockHash = kSeed;
    uint64_t animatedHash = kSeed;  // which nodes move by themselves
    bool animated = false;
    bool clockRunning = false;  // a shown turn clock is part-way: it will change
    float pixelsPerUnit = 1;
    static void mixInto(uint64_t& h, const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
    }
    void mix(const void* p, size_t n) { mixInto(hash, p, n); }
    template <class T>
    void mix(const T& v) {
        mix(&v, sizeof v);
    }
    void visit(const Node& n, float scale) {
        if (!n.activeSelf() || n.destroyed()) return;
        scale *= std::sqrt(std::fabs(n.scale.x * n.scale.y));
        mix(n.position);
        mix(n.size);
        mix(n.scale);
        mix(n.rotation);
        mix(n.color);
        mix(n.textColor);
        mix(n.fontSize);
        mix(n.picture.data(), n.picture.size());
        mix(n.text.data(), n.text.size());
        if (n.picture == "clock") {
            // One step for each pixel of its rim: finer steps would draw the same picture.
            const float rim = float(M_PI) * std::min(n.size.x, n.size.y) * scale * pixelsPerUnit;
            const float steps = std::max(8.0f, rim);
            const auto shown = int32_t(std::floor(std::clamp(n.fill, 0.0f, 1.0f) * steps));
            mixInto(clockHash, &shown, sizeof shown);
            if (n.fill > 0 && n.fill < 1) clockRunning = true;
        } else if (n.radialFill) {
            mix(n.fill);
        }
        const bool focus = n.tags.count("focus") != 0;
        mix(focus);
        // Pictures that move by themselves: the pulsing ring, the rolling dice, the bobbing arrow.
        if (n.picture == "ring" || n.picture == "dice_roll" || n.picture.rfind("arrow_", 0) == 0) {
            animated = true;
            const Node* self = &n;
            mixInto(animatedHash, &self, sizeof self);
        }
        const size_t count = n.children().size();
        mix(count);
        for (const auto& c : n.children()) visit(*c, scale);
    }
};

}  // namespace ludo::desktop
