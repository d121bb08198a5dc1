#pragma once
// Which button a tap lands on. Kept apart from the window so it can be tried on a
// scene tree without a display.
#include "platform/desktop/desktop_geometry.hpp"
#include "platform/node.hpp"

namespace ludo::desktop {

// Visits the shown nodes under `parent` in draw order (parents before their children), each with its frame.
template <class Visit>
void WalkShown(Node& parent, const Affine& parentFrame, Visit& visit) {
    for (const auto& child : parent.children()) {
        Node& n = *child;
        if (!n.activeSelf() || n.destroyed()) continue;
        Affine frame = ChildFrame(parentFrame, n.position, n.scale, n.rotation);
        visit(n, frame);
        WalkShown(n, frame, visit);
    }
}

// The root's own frame, given the canvas's.
inline Affine RootFrame(Node& root, const Letterbox& box) {
    return ChildFrame(CanvasFrame(box), root.position, root.scale, root.rotation);
}

// The button a tap at `pixel` presses: the last drawn shown, clickable and interactable node
// under it. A node tagged "modal" (a dialog's backdrop) swallows taps meant for what lies beneath;
// other nodes, clickable or not, let them through.
inline Node* ButtonAt(Node& root, const Affine& rootFrame, Vec2 pixel) {
    Node* hit = nullptr;
    auto visit = [&](Node& n, const Affine& f) {
        if (!RectContains(f, n.size, pixel)) return;
        if (n.clickable() && n.interactable)
            hit = &n;
        else if (n.tags.count("modal"))
            hit = nullptr;
    };
    WalkShown(root, rootFrame, visit);
    return hit;
}

}  // namespace ludo::desktop
