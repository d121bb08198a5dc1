#pragma once
// Windows and the keyboard, the same in every scene. A window is a node tagged "window"
// (its backdrop, tagged "modal" too); the top one is the last shown in draw order. With a
// window open, Tab and Shift+Tab move between its buttons, Enter or Space presses the one
// in focus and Escape closes it the way its own close button would (the button named by its
// "close" tag). With none open the scene's own handlers get the keys.
#include <functional>
#include <vector>

#include "platform/engine.hpp"
#include "platform/script.hpp"

namespace ludo {

class Node;

// The top shown window of the tree `root` belongs to, or null.
Node* TopWindow(Node& root);
// Closes the top window as its close button would; false when none is open.
bool CloseTopWindow(Node& root);
// The buttons a player could press now inside `scope`, in draw order.
std::vector<Node*> PressableButtons(Node& scope);

class KeyboardControls : public Script {
public:
    KeyboardControls() { wantsUpdate = true; }
    void Update(float dt) override;
    void OnDestroy() override;

    // Every frame, before the keys: the scene keeps what depends on its state up to date.
    std::function<void(float)> onFrame;
    // The window's close button was pressed while the engine was asked to check first.
    std::function<void()> onClose;
    // Escape with no window open.
    std::function<void()> onBack;
    // A key with no window open; true when the scene used it (else Tab and Enter move and press
    // the focus among the scene's buttons).
    std::function<bool(Key)> onKey;

    Node* focused() const { return focus_; }
    // Moves the focus by `step` among the buttons of the top window (or of the scene).
    void moveFocus(int step);

private:
    void setFocus(Node* n);
    Node* scope();
    Node* focus_ = nullptr;
    Node* focusWindow_ = nullptr;  // the window the focus was given in
};

}  // namespace ludo
