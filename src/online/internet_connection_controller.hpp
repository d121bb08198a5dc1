#pragma once
// The connection-problem dialog and the reconnecting window. The dialog opens when the app
// starts without any network and when a guest or social login, or a social account link,
// fails; it stays until the player quits. Both holders outlive scene loads.
#include <string>

#include "platform/script.hpp"

namespace ludo {

class Node;

class internetConnectionController : public Script {
public:
    static inline const std::string ObjectName = "InternetConnectionController";
    Node* canvas = nullptr;      // the dialog, with its quit control
    Node* reasonText = nullptr;  // what went wrong, when the game knows

    void Start() override;
    void OnDestroy() override;
    void showDialog();
    void showDialog(const std::string& why);
    void closeApp();
    void destroy();
};

class ReconnectWindowController : public Script {
public:
    static inline const std::string ObjectName = "ReconnectWindowController";
    Node* window = nullptr;

    void Start() override;
    void OnDestroy() override;
    void destroy();
};

}  // namespace ludo
