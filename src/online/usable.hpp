#pragma once
// A control that can or cannot be used now, and looks it: an unusable one turns grey, so the
// player sees why tapping it does nothing; its own colour comes back when it is usable again.
#include <cstdio>
#include <string>

#include "platform/node.hpp"

namespace ludo {

inline void SetUsable(Node* control, bool usable) {
    if (!control) return;
    control->interactable = usable;
    const Color grey{97, 97, 97, 255};
    auto saved = control->tags.find("usableColor");
    if (!usable) {
        if (saved == control->tags.end() && !(control->color == grey))
            control->tags["usableColor"] = std::to_string(control->color.r) + "," + std::to_string(control->color.g) +
                                           "," + std::to_string(control->color.b) + "," +
                                           std::to_string(control->color.a);
        control->color = grey;
    } else if (saved != control->tags.end()) {
        int r = 0, g = 0, b = 0, a = 255;
        std::sscanf(saved->second.c_str(), "%d,%d,%d,%d", &r, &g, &b, &a);
        control->color = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
        control->tags.erase(saved);
    }
}

}  // namespace ludo
