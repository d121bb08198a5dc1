#include "menu/keyboard_controls.hpp"

#include <algorithm>
#include <functional>

#include "platform/node.hpp"

namespace ludo {

namespace {
Node& rootOf(Node& n) {
    Node* top = &n;
    while (top->parent()) top = top->parent();
    return *top;
}

void clearFocusMarks(Node& n) {
    n.tags.eraseFocus();
    for (auto& c : n.children()) clearFocusMarks(*c);
}

void visitShown(Node& n, const std::function<void(Node&)>& visit) {
    if (!n.activeSelf() || n.destroyed()) return;
    visit(n);
    for (auto& c : n.children()) visitShown(*c, visit);
}
}  // namespace

Node* TopWindow(Node& root) {
    Node* top = nullptr;
    visitShown(rootOf(root), [&](Node& n) {
        if (n.tags.count("window")) top = &n;
    });
    return top;
}

bool CloseTopWindow(Node& root) {
    Node* w = TopWindow(root);
    if (!w) return false;
    auto it = w->tags.find("close");
    if (it != w->tags.end())
        if (Node* b = w->find(it->second); b && b->click()) return true;
    w->SetActive(false);
    return true;
}

std::vector<Node*> PressableButtons(Node& scope) {
    std::vector<Node*> out;
    visitShown(scope, [&](Node& n) {
        if (n.clickable() && n.interactable && !n.underModal()) out.push_back(&n);
    });
    return out;
}

Node* KeyboardControls::scope() {
    Node* w = TopWindow(node());
    return w ? w : &rootOf(node());
}

void KeyboardControls::setFocus(Node* n) {
    // The old focus may be gone with a closed window: marks are dropped by walking the tree,
    // never through the pointer.
    clearFocusMarks(rootOf(node()));
    focus_ = n;
    focusWindow_ = n ? TopWindow(node()) : nullptr;
    if (n) n->tags.emplace("focus", "1");
}

void KeyboardControls::moveFocus(int step) {
    std::vector<Node*> buttons = PressableButtons(*scope());
    if (buttons.empty()) return setFocus(nullptr);
    auto it = std::find(buttons.begin(), buttons.end(), focus_);
    int i = it == buttons.end() ? (step > 0 ? -1 : 0) : int(it - buttons.begin());
    const int n = int(buttons.size());
    setFocus(buttons[size_t(((i + step) % n + n) % n)]);
}

void KeyboardControls::Update(float dt) {
    Engine& e = engine();
    if (onFrame) onFrame(dt);
    if (e.closePressed() && onClose) onClose();
    // Finding the top window walks the scene: a frame with no key and no focus has none to find.
    if (!focus_ && !e.backPressed() && e.keysPressed().empty()) return;
    Node* window = TopWindow(node());
    // A focus given in another window (or outside any) does not carry over.
    if (focus_) {
        std::vector<Node*> reachable = PressableButtons(*scope());
        if (focusWindow_ != window || std::find(reachable.begin(), reachable.end(), focus_) == reachable.end()) {
            setFocus(nullptr);
        }
    }
    if (e.backPressed()) {
        if (window)
            CloseTopWindow(node());
        else if (onBack)
            onBack();
        return;  // whatever else came in this frame was meant for what Escape just changed
    }
    for (Key k : e.keysPressed()) {
        window = TopWindow(node());
        if (!window && onKey && onKey(k)) continue;
        switch (k) {
            case Key::Tab:
            case Key::Down:
            case Key::Right:
                moveFocus(1);
                break;
            case Key::BackTab:
            case Key::Up:
            case Key::Left:
                moveFocus(-1);
                break;
            case Key::Enter:
            case Key::Space:
                if (focus_) {
                    Node* pressed = focus_;
                    setFocus(nullptr);
                    pressed->click();
                } else if (window) {
                    // No focus yet: Enter takes the window's first button, as a dialog's default.
                    std::vector<Node*> buttons = PressableButtons(*window);
                    if (!buttons.empty()) buttons.front()->click();
                }
                break;
            default:
                break;
        }
    }
}

void KeyboardControls::OnDestroy() { focus_ = nullptr; }

}  // namespace ludo
