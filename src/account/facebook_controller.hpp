#pragma once
// The login screen's handlers and the social network: guest, e-mail and social logins,
// registration, password reset, the remembered login and the account switch, and the
// common entry into random matchmaking.
#include <string>

#include "platform/script.hpp"

namespace ludo {

class FacebookController : public Script {
public:
    void Awake() override;
    void OnDestroy() override;

    bool LoggedIn = false;

    // The common entry into online random matchmaking: prepares the matchmaking panel and
    // asks the backend manager to search.
    void startRandomGame();
    void destroy();
};

}  // namespace ludo
