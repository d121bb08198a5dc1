/*
 * Holds two windows that any scene can reach through GameController: the connection dialog and the
 * reconnecting window. Each registers in Start and withdraws in OnDestroy, but only if the entry
 * is still its own. The dialog registers its script, so callers can open it with a reason, while
 * the other holder registers just the window node.
 */
#include "online/internet_connection_controller.hpp"

#include "base/game_controller.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

void internetConnectionController::Start() {
    node().keepAcrossLoads = true;
    GameController::Instance().connectionLost = this;
    // Registered first, so the dialog can be reached by others even when it opens right here.
    if (!engine().internetReachable) showDialog("No network is reachable. Connect to the internet and start again.");
}

void internetConnectionController::OnDestroy() {
    auto& gc = GameController::Instance();
    if (gc.connectionLost == this) gc.connectionLost = nullptr;
}

void internetConnectionController::showDialog() {
    // Over whatever scene is showing.
    node().bringToFront();
    if (canvas) canvas->SetActive(true);
}

void internetConnectionController::showDialog(const std::string& why) {
    // An empty reason leaves the text already shown in place.
    if (reasonText && !why.empty()) reasonText->text = why;
    showDialog();
}

void internetConnectionController::closeApp() { engine().Quit(); }

void internetConnectionController::destroy() {
    // Guards against destroying the node again when it is already on its way out.
    if (!node().destroyed()) node().Destroy();
}

void ReconnectWindowController::Start() {
    node().keepAcrossLoads = true;
    GameController::Instance().reconnectingWindow = window;
}

void ReconnectWindowController::OnDestroy() {
    auto& gc = GameController::Instance();
    // Compared by window, because that is what Start stored; another holder's window is left
    // registered.
    if (gc.reconnectingWindow == window) gc.reconnectingWindow = nullptr;
}

void ReconnectWindowController::destroy() {
    if (!node().destroyed()) node().Destroy();
}

}  // namespace ludo
