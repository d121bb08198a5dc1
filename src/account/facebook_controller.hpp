#pragma once
// The login screen's handlers and the social network: guest, e-mail and social logins,
// registration, password reset, the remembered login and the account switch, and the
// common entry into random matchmaking.
#include <functional>
#include <string>

#include "base/my_player_data.hpp"
#include "platform/backend.hpp"
#include "platform/script.hpp"
#include "platform/social.hpp"

namespace ludo {

class Node;

class FacebookController : public Script {
public:
    // The login splash's object; the backend manager finds the controller by it.
    static inline const std::string ObjectName = "FacebookManager";

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    bool LoggedIn = false;

    // The common entry into online random matchmaking: prepares the matchmaking panel and
    // asks the backend manager to search.
    void startRandomGame();
    void destroy();

    // --- the login screen's buttons and dialogs
    void GuestLogin();
    void FBLogin();
    void FBLoginWithoutLink();
    void FBLinkAccount();
    void IDLogin();
    void IDLoginButtonPressed();
    void showRegisterDialog();
    void showForgetPasswordDialog();
    void CloseLoginDialog();
    void CloseRegisterDialog();
    void CloseForgetPasswordDialog();
    void showLoadingCanvas();
    void initSession();

    // --- the social network
    void AuthCallback(const platform::SocialResult& result);
    void InitCallback();
    void OnHideGame(bool shown);
    void callApiToGetName();
    void getMyProfilePicture();
    void loadImageMy(const std::string& url);

    // --- the backend side of every login
    void Login();  // the guest
    void LoginWithEmailAccount();
    void RegisterNewAccountWithID();
    void resetPassword();
    void LoginWithFacebook();
    void LinkFacebookAccount();
    void CheckIfFirstTitleLogin(const std::string& playerId, bool fb);
    void setInitNewAccountData(bool fb);
    // The own record, once the realtime token has come; then the wait for the lobby.
    void getPlayerDataRequest();
    void loadSceneMenu();
    void switchUser();
    // The remembered login again, quietly, for a session the backend has ended; `done` hears
    // null once the same account is logged in again, or why not.
    void renewSession(std::function<void(const platform::BackendError* failed)> done);
    // A renewal that failed: back to the login choices, saying why.
    void sessionLost(const platform::BackendError& why);
    void OnBackendError(const platform::BackendError& error);

    // What the splash says while a login goes on.
    static inline const std::string SplashStatusName = "SplashStatus";
    // Why the login choices show again when a remembered login could not go on.
    static inline const std::string LoginNoticeName = "LoginNotice";

private:
    Node* ui(const std::string& name) const;
    void show(const std::string& name, bool shown) const;
    void setText(const std::string& name, const std::string& text) const;
    std::string fieldText(const std::string& name) const;
    void typeInto(const std::string& field) const;
    void setLoginButtonsUsable(bool usable) const;
    void splashStatus(const std::string& text) const;
    // The steps every login ends with once its account answered.
    void setTitleDisplayName();
    void startRealtime();
    void showConnectionProblem(const std::string& why);
    // An e-mail login whose stored credentials the backend refused: back to the dialog.
    void forgetRememberedEmail(const std::string& why);
    // A social login whose token the network or the backend refused: the SDK forgets the
    // token and the player chooses again.
    void forgetRememberedSocial(const std::string& why);
    void setBackendId(const std::string& id);
    std::string newGuid();

    bool loginInFlight_ = false;
    bool waitingForLobby_ = false;
};

}  // namespace ludo
