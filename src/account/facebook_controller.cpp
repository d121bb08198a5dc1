#include "account/facebook_controller.hpp"

#include <cstdio>

#include "account/email_check.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "menu/set_player_data.hpp"
#include "online/backend_game_manager.hpp"
#include "online/internet_connection_controller.hpp"
#include "platform/device.hpp"
#include "platform/engine.hpp"
#include "platform/net/graph_answer.hpp"
#include "platform/node.hpp"
#include "platform/text_field.hpp"

namespace ludo {

namespace {

// These three texts are stored under the LoggedType preference and sent to the backend as the
// player's login type. initSession compares them at the next start, so a changed text would leave
// players with the old value stored without their automatic login. kGuest is also the start of a
// generated guest name.
const std::string kGuest = "Guest";
const std::string kFacebook = "Facebook";
const std::string kEmailAccount = "EmailAccount";
const std::string kMenuScene = "MenuScene";

// What the flows say where the backend's own message would not help a player.
const std::string kInvalidInput = "Invalid input specified";
const std::string kResetSent = "Email sent to your address. Check your inbox";
const std::string kResetUnknown = "Account with specified email doesn't exist";

// The password rule counts characters, not bytes: a UTF-8 continuation byte starts none.
size_t characters(const std::string& s) {
    // Example: a two-byte letter such as 0xC5 0xBC counts once, as 0xC5 & 0xC0 is 0xC0 and 0xBC &
    // 0xC0 is 0x80. An empty text gives 0.
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

// The object must survive scene loads because the login it starts ends in another scene. It
// registers itself here already, before the first frame, so others can reach it through the
// GameController.
void FacebookController::Awake() {
    node().keepAcrossLoads = true;
    GameController::Instance().facebookManager = this;
}

// The start-up runs on the first frame, once the splash's canvases and the other long-lived
// objects of the scene exist.
void FacebookController::Start() {
    auto& gc = GameController::Instance();
    gc.facebookManager = this;
    if (platform::BackendClient* b = device().backend) {
        auto live = liveToken();
        platform::SessionRenewal renewal;
        renewal.renew = [this, live](std::function<void(const platform::BackendError*)> done) {
            if (live.expired()) {
                const platform::BackendError gone{0, "NotAuthenticated", "Please log in again."};
                done(&gone);
                return;
            }
            renewSession(std::move(done));
        };
        renewal.lost = [this, live](const platform::BackendError& why) {
            if (!live.expired()) sessionLost(why);
        };
        b->setSessionRenewal(std::move(renewal));
    }
    if (!gc.loginNotice.empty()) {
        setText(LoginNoticeName, gc.loginNotice);
        show(LoginNoticeName, true);
        gc.loginNotice.clear();
    }
    if (!gc.logged) {
        platform::SocialSdk* sdk = device().social;
        const bool socialRemembered = engine().prefs().GetString(prefkeys::LoggedType) == kFacebook;
        if (sdk && sdk->isInitialized()) {
            sdk->activateApp();
            initSession();
        } else {
            if (sdk) {
                auto live = liveToken();
                sdk->init([this, live] {
                    if (!live.expired()) InitCallback();
                });
            }
            // A remembered social login waits for the SDK's init answer.
            if (!socialRemembered || !sdk) initSession();
        }
        gc.logged = true;
    }
    engine().keepScreenAwake = true;
}

void FacebookController::OnDestroy() {
    // Only its own registration is withdrawn. A newer controller may have registered before this
    // one is finally destroyed, and clearing the pointer blindly would lose it.
    auto& gc = GameController::Instance();
    if (gc.facebookManager == this) gc.facebookManager = nullptr;
}

// The match panel is brought up first and given its back button, then the room is asked for.
// Without a panel the game is still joined; without a backend manager only the panel shows.
void FacebookController::startRandomGame() {
    auto& gc = GameController::Instance();
    if (gc.matchPlayerObject)
        if (auto* panel = gc.matchPlayerObject->getScript<SetPlayerData>()) {
            panel->MatchPlayer();
            panel->setBackButton(true);
        }
    if (gc.backendManager) gc.backendManager->JoinRoomAndStartGame();
}

// Its timed calls stop at once; the object itself goes at the end of the frame.
void FacebookController::destroy() { node().Destroy(); }

// --- scene helpers: the dialogs belong to the login splash, which goes while this object
// lives on, so they are looked up by name each time rather than held.

Node* FacebookController::ui(const std::string& name) const { return engine().find(name); }

// A name that is not found is no error: the flows also run in scenes without the login splash,
// where these calls then do nothing.
void FacebookController::show(const std::string& name, bool shown) const {
    if (Node* n = ui(name)) n->SetActive(shown);
}

void FacebookController::setText(const std::string& name, const std::string& text) const {
    if (Node* n = ui(name)) n->text = text;
}

// A missing field reads as an empty text, so the callers' checks for empty input cover it too.
std::string FacebookController::fieldText(const std::string& name) const {
    Node* n = ui(name);
    return n ? n->text : std::string();
}

// Switched off while a login is under way and on again when it fails or is cancelled. Each button
// is looked up on its own, so a missing one does not keep the others from changing.
void FacebookController::setLoginButtonsUsable(bool usable) const {
    for (const char* name : {"FacebookLoginButton", "GuestLoginButton", "EmailLoginButton"})
        if (Node* n = ui(name)) n->interactable = usable;
}

void FacebookController::splashStatus(const std::string& text) const { setText(SplashStatusName, text); }

// The common way out of a failed guest or social login. The in-flight mark has to be cleared along
// with freeing the buttons, or the next tap would be ignored by the check in Login().
void FacebookController::showConnectionProblem(const std::string& why) {
    loginInFlight_ = false;
    setLoginButtonsUsable(true);
    auto& gc = GameController::Instance();
    if (gc.connectionLost) gc.connectionLost->showDialog(why);
}

// Has to run before setTitleDisplayName() and getPlayerDataRequest(), which both read the id back
// from the backend manager. Without a manager the id is only logged.
void FacebookController::setBackendId(const std::string& id) {
    auto& gc = GameController::Instance();
    if (gc.backendManager) gc.backendManager->BackendId = id;
    Log("Logged in with BackendId: ", id);
}

// Makes the lasting id of a guest from two 64-bit random numbers: hi fills the first three groups
// of the text, lo the last two.
std::string FacebookController::newGuid() {
    Random& r = engine().random();
    uint64_t hi = r.next(), lo = r.next();
    // A version 4 GUID: the version nibble and the variant bits as the usual form has them.
    hi = (hi & ~0xF000ull) | 0x4000ull;
    // The two top bits become 10, so the fourth group starts with 8, 9, a or b: a leading f (1111)
    // turns into b (1011). The 4 set in hi above likewise leads the third group.
    lo = (lo & ~(3ull << 62)) | (2ull << 62);
    // 32 hex digits, 4 hyphens and the closing zero make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", unsigned(hi >> 32), unsigned((hi >> 16) & 0xFFFF),
                  unsigned(hi & 0xFFFF), unsigned(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

// --- buttons and dialogs

void FacebookController::GuestLogin() {
    if (!LoggedIn) Login();
}

// A dialog opens with the typing in its first field.
void FacebookController::typeInto(const std::string& field) const {
    if (Node* f = ui(field)) FocusTextField(*f);
}

// The focus comes last, when the dialog that holds the field has been made active. The register
// and reset dialogs keep the same order.
void FacebookController::IDLoginButtonPressed() {
    show("LoginCanvas", false);
    show("EmailLoginDialog", true);
    typeInto("LoginEmailField");
}

void FacebookController::showRegisterDialog() {
    show("EmailLoginDialog", false);
    show("RegisterDialog", true);
    typeInto("RegisterEmailField");
}

void FacebookController::showForgetPasswordDialog() {
    show("ForgetPasswordDialog", true);
    show("EmailLoginDialog", false);
    typeInto("ResetEmailField");
}

// The typed address and password are wiped as well as hidden, so that opening the dialog again
// starts with empty fields and no old error.
void FacebookController::CloseLoginDialog() {
    show("InvalidLoginText", false);
    setText("LoginEmailField", "");
    setText("LoginPasswordField", "");
    show("LoginCanvas", true);
    show("EmailLoginDialog", false);
}

void FacebookController::CloseRegisterDialog() {
    setText("RegisterEmailField", "");
    setText("RegisterPasswordField", "");
    setText("RegisterNicknameField", "");
    show("InvalidInputText", false);
    show("InvalidInputHint", false);
    show("LoginCanvas", true);
    show("RegisterDialog", false);
}

void FacebookController::CloseForgetPasswordDialog() {
    setText("ResetEmailField", "");
    show("ResetInfoText", false);
    show("ForgetPasswordDialog", false);
    show("LoginCanvas", true);
}

void FacebookController::showLoadingCanvas() {
    show(LoginNoticeName, false);
    show("LoginCanvas", false);
    show("SplashCanvas", true);
}

// Resumes the login remembered from an earlier start. With no remembered kind, or one not known
// here, nothing is started and the canvases stay as they are. Start() and InitCallback() share the
// calls between them so that one start-up does not resume the same login twice.
void FacebookController::initSession() {
    Log("FbManager init session");
    const std::string kind = engine().prefs().GetString(prefkeys::LoggedType);
    if (kind == kFacebook) {
        platform::SocialSdk* sdk = device().social;
        const platform::AccessToken* token = sdk ? sdk->currentAccessToken() : nullptr;
        if (!sdk || !token) {
            // Nothing to restore the social login from: the player chooses again.
            show("SplashCanvas", false);
            show("LoginCanvas", true);
            return;
        }
        splashStatus("Logging in...");
        // The user id is needed later as the fallback when the token can no longer be read in a
        // backend answer.
        GameController::Instance().facebookIDMy = token->userId;
        // The two requests are independent. Only the picture's answer leads on to the backend,
        // through LoginWithFacebook() or LinkFacebookAccount().
        callApiToGetName();
        getMyProfilePicture();
        LoggedIn = true;
    } else if (kind == kGuest) {
        splashStatus("Logging in...");
        Login();
    } else if (kind == kEmailAccount) {
        splashStatus("Logging in...");
        LoginWithEmailAccount();
    }
}

// --- the social network

void FacebookController::FBLogin() {
    platform::SocialSdk* sdk = device().social;
    if (LoggedIn) {
        startRandomGame();
        return;
    }
    if (!sdk) {
        showConnectionProblem("The social network cannot be reached from this device.");
        return;
    }
    setLoginButtonsUsable(false);
    auto live = liveToken();
    sdk->logInWithReadPermissions({"public_profile", "email", "user_friends"},
                                  [this, live](const platform::SocialResult& r) {
                                      if (!live.expired()) AuthCallback(r);
                                  });
}

// The flag has to be set before the login starts, since AuthCallback() and the picture's answer
// read it from the GameController much later. Both entry points set it explicitly, so a value left
// from an earlier attempt does not decide the path.
void FacebookController::FBLoginWithoutLink() {
    GameController::Instance().LinkFbAccount = false;
    FBLogin();
}

void FacebookController::FBLinkAccount() {
    GameController::Instance().LinkFbAccount = true;
    FBLogin();
}

// Asks for the same permissions as FBLogin() and ends in the same callback, but returns silently
// when already logged in or without an SDK, and leaves the buttons and the link flag alone.
void FacebookController::IDLogin() {
    if (LoggedIn || !device().social) return;
    auto live = liveToken();
    device().social->logInWithReadPermissions({"public_profile", "email", "user_friends"},
                                              [this, live](const platform::SocialResult& r) {
                                                  if (!live.expired()) AuthCallback(r);
                                              });
}

// The result passed in is not looked at; the SDK's own state decides. No login or no token counts
// as cancelled, whatever the cause, and the player may choose again.
void FacebookController::AuthCallback(const platform::SocialResult&) {
    platform::SocialSdk* sdk = device().social;
    const platform::AccessToken* token = sdk ? sdk->currentAccessToken() : nullptr;
    if (!sdk || !sdk->isLoggedIn() || !token) {
        setLoginButtonsUsable(true);
        Log("User cancelled login");
        return;
    }
    auto& gc = GameController::Instance();
    gc.facebookIDMy = token->userId;
    for (const auto& p : token->permissions) Log(p);
    LoggedIn = true;
    // Stored as soon as the network has agreed, before the backend is asked, so the next start
    // takes the social path in initSession().
    engine().prefs().SetString(prefkeys::LoggedType, kFacebook);
    engine().prefs().Save();
    // The splash is brought up for a login only. Linking happens while the player is already in
    // the game, so the canvases are left alone.
    if (!gc.LinkFbAccount) {
        show("LoginCanvas", false);
        show("SplashCanvas", true);
        splashStatus("Logging in...");
    }
    callApiToGetName();
    getMyProfilePicture();
}

// Start() has already begun the session for the other kinds of login without waiting for the SDK.
// Only the social one is begun here; calling initSession() for a guest would run that login a
// second time.
void FacebookController::InitCallback() {
    platform::SocialSdk* sdk = device().social;
    if (!sdk || !sdk->isInitialized()) {
        Log("Failed to Initialize the Facebook SDK");
        return;
    }
    sdk->activateApp();
    if (engine().prefs().GetString(prefkeys::LoggedType) == kFacebook) initSession();
}

// The argument tells whether the game is visible: true runs game time at normal speed, false stops
// it at 0.
void FacebookController::OnHideGame(bool shown) { engine().setTimeScale(shown ? 1.0f : 0.0f); }

// Fills nameMy for later steps and starts nothing itself. On an error or an unreadable answer the
// earlier name stays.
void FacebookController::callApiToGetName() {
    if (!device().social) return;
    auto live = liveToken();
    device().social->api("me?fields=name", [live](const platform::SocialResult& r) {
        if (live.expired() || !r.error.empty()) return;
        auto profile = platform::parseGraphProfile(r.rawResult);
        if (!profile) return;
        GameController::Instance().nameMy = profile->name;
        Log("My name ", profile->name);
    });
}

void FacebookController::getMyProfilePicture() {
    if (!device().social) return;
    auto live = liveToken();
    device().social->api("/me?fields=picture.width(200).height(200)", [this, live](const platform::SocialResult& r) {
        if (live.expired()) return;
        if (!r.error.empty()) {
            Log("Error retreiving image: ", r.error);
            platform::SocialSdk* sdk = device().social;
            if (sdk && !sdk->isLoggedIn() && !GameController::Instance().LinkFbAccount) {
                // The network no longer takes the kept token: waiting on the splash would be for ever.
                forgetRememberedSocial("Your Facebook login has ended. Log in again or choose another way to play.");
                return;
            }
            splashStatus("Your social network picture could not be read: " + r.error);
            return;
        }
        auto profile = platform::parseGraphProfile(r.rawResult);
        if (!profile) {
            Log("JEST NULL");
            splashStatus("The social network answered in a way the game does not understand.");
            return;
        }
        Log("nie null");
        auto& gc = GameController::Instance();
        gc.avatarMyUrl = profile->pictureUrl;
        Log("My avatar ", gc.avatarMyUrl);
        loadImageMy(gc.avatarMyUrl);
        if (gc.LinkFbAccount)
            LinkFacebookAccount();
        else
            LoginWithFacebook();
    });
}

void FacebookController::loadImageMy(const std::string& url) {
    if (!device().social || url.empty()) return;
    auto live = liveToken();
    // The bytes serve only as proof that the address yields a picture; they are not kept here. An
    // empty download leaves the earlier avatar in place. The address is captured by value because
    // the caller's string may be gone by then.
    device().social->downloadPicture(url, [live, url](const std::string& bytes) {
        if (live.expired() || bytes.empty()) return;
        // The picture is known by its address from here on; the renderer makes it from there.
        auto& gc = GameController::Instance();
        gc.avatarMy = url;
        gc.facebookAvatar = url;
    });
}

// --- the backend side

void FacebookController::OnBackendError(const platform::BackendError& error) { Log(error.message); }

// The backend id itself is sent as the display name, not the player's nickname, which goes to the
// user data as PlayerName. Needs setBackendId() to have run.
void FacebookController::setTitleDisplayName() {
    auto& gc = GameController::Instance();
    platform::BackendClient* b = device().backend;
    if (!b || !gc.backendManager) return;
    b->updateDisplayName(
        gc.backendManager->BackendId, [] { Log("Title Display name updated successfully"); },
        [](const platform::BackendError& e) { Log("Title Display name updated error: ", e.code); });
}

// The last step of each successful guest, e-mail, registration or social login. It ends the
// in-flight state and hands over to the backend manager, which asks for the realtime token.
void FacebookController::startRealtime() {
    loginInFlight_ = false;
    showLoadingCanvas();
    splashStatus("Connecting to the game...");
    // A wait without end should not look like a hang: after a while the splash says so and
    // offers a way out.
    Invoke("slowLogin", 20.0f, [this] {
        // This object lives on after the splash, so the timer can fire when the player is already
        // in another scene; then there is nothing to report.
        if (engine().sceneName() != "LoginSplash") return;
        splashStatus("Still connecting. The game server is slow to answer; wait a little longer or quit and try "
                     "again later.");
        show("SplashQuitButton", true);
    });
    auto& gc = GameController::Instance();
    if (gc.backendManager) gc.backendManager->GetRealtimeToken();
}

// The guest login. The account hangs on an id kept in the preferences, so the same installation
// comes back to the same account as long as that id is kept.
void FacebookController::Login() {
    platform::BackendClient* b = device().backend;
    if (!b) {
        showConnectionProblem("No game server is set up for this game.");
        return;
    }
    if (loginInFlight_) return;  // a second tap while the first login is under way
    auto& prefs = engine().prefs();
    std::string id = prefs.GetString(prefkeys::UniqueIdentifier);
    // Made on the first guest login only, and saved before the request, so that a crash or a lost
    // answer does not leave an account whose id is unknown here.
    if (id.empty()) {
        id = newGuid();
        prefs.SetString(prefkeys::UniqueIdentifier, id);
        prefs.Save();
    }
    // Set only after the early returns above, and cleared by startRealtime() or
    // showConnectionProblem(), one of which each answer that still finds this object alive
    // reaches.
    loginInFlight_ = true;
    setLoginButtonsUsable(false);
    auto live = liveToken();
    b->loginWithCustomId(
        id, true,
        [this, live](const platform::LoginResult& r) {
            if (live.expired()) return;
            auto& gc = GameController::Instance();
            // The id comes first because setTitleDisplayName() below reads it.
            setBackendId(r.playerId);
            ChangeMap changes;
            if (r.newlyCreated) {
                Log("(new account)");
                // The starting data is sent before the changes gathered here, so where both hold
                // the same key the later call carries this player's value.
                setInitNewAccountData(false);
                std::string name = kGuest;
                // Six random digits after the prefix give names such as Guest042917. Only a new
                // account gets one; an existing account keeps the name it has.
                for (int i = 0; i < 6; ++i) name += char('0' + engine().random().range(0, 9));
                changes.push_back({MyPlayerData::PlayerName, name});
            } else {
                CheckIfFirstTitleLogin(r.playerId, false);
                Log("(existing account)");
            }
            changes.push_back({MyPlayerData::LoggedTypeKey, kGuest});
            setTitleDisplayName();
            gc.myPlayerData.UpdateUserData(changes);
            engine().prefs().SetString(prefkeys::LoggedType, kGuest);
            engine().prefs().Save();
            startRealtime();
        },
        [this, live](const platform::BackendError& e) {
            if (live.expired()) return;
            Log("Error logging in player with custom ID:", e.message);
            // Clears the waiting message that initSession() put on the splash, so it does not
            // stand beside the error dialog.
            splashStatus("");
            showConnectionProblem(e.message);
        });
}

// Turns a failed automatic e-mail login into a typed one: the stored address, kind and password
// go, and the dialog opens with the reason. With the kind deleted as well, the next start does not
// try an e-mail login by itself.
void FacebookController::forgetRememberedEmail(const std::string& why) {
    // Without this the dialog would send the refused stored address again at every try.
    auto& prefs = engine().prefs();
    prefs.DeleteKey(prefkeys::EmailAccount);
    prefs.DeleteKey(prefkeys::LoggedType);
    prefs.Save();
    engine().credentials().Delete(prefkeys::Password);
    show("SplashCanvas", false);
    show("LoginCanvas", false);
    show("EmailLoginDialog", true);
    setText("InvalidLoginText", why);
    show("InvalidLoginText", true);
}

// Serves both the start-up and the dialog's button. A stored address decides which: if there is
// one, the stored pair is sent and the fields are not read; otherwise the typed texts are used.
// Typed input is checked only for being empty, and the backend judges the rest.
void FacebookController::LoginWithEmailAccount() {
    show("InvalidLoginText", false);
    platform::BackendClient* b = device().backend;
    auto& prefs = engine().prefs();
    std::string email, password;
    const bool remembered = prefs.HasKey(prefkeys::EmailAccount);
    if (remembered) {
        email = prefs.GetString(prefkeys::EmailAccount);
        auto stored = engine().credentials().Get(prefkeys::Password);
        // An address without a readable password cannot log in, so the stored login is dropped and
        // the player types it again.
        if (!stored) {
            forgetRememberedEmail("Your saved password could not be read. Log in again.");
            return;
        }
        password = *stored;
    } else {
        email = fieldText("LoginEmailField");
        password = fieldText("LoginPasswordField");
        if (email.empty() || password.empty()) {
            setText("InvalidLoginText", "Enter your e-mail address and your password.");
            show("InvalidLoginText", true);
            return;
        }
    }
    if (!b) {
        setText("InvalidLoginText", "No game server is set up for this game.");
        show("InvalidLoginText", true);
        return;
    }
    if (loginInFlight_) return;
    loginInFlight_ = true;
    setText("InvalidLoginText", "Logging in...");
    // The dialog's line shows progress for a typed login only; a remembered one has its message on
    // the splash.
    show("InvalidLoginText", !remembered);
    auto live = liveToken();
    b->loginWithEmail(
        email, password,
        [this, live, email, password](const platform::LoginResult& r) {
            if (live.expired()) return;
            setBackendId(r.playerId);
            show("InvalidLoginText", false);
            show("EmailLoginDialog", false);
            show("LoginCanvas", false);
            auto& prefs = engine().prefs();
            prefs.SetString(prefkeys::EmailAccount, email);
            // The password goes to the credential store, not the preferences. A failure to store
            // it does not undo the login; if none can be read at the next start, the player is
            // asked for it then.
            if (!engine().credentials().Set(prefkeys::Password, password))
                Log("The password could not be kept for the next start");
            prefs.SetString(prefkeys::LoggedType, kEmailAccount);
            prefs.Save();
            if (r.newlyCreated) {
                Log("(new account)");
                setInitNewAccountData(false);
            } else {
                CheckIfFirstTitleLogin(r.playerId, false);
                Log("(existing account)");
            }
            // The name held by the backend wins over the local one. Only if the account has none
            // is the local name sent up. The realtime start below does not wait for this answer.
            device().backend->getUserData(
                r.playerId,
                [live](const platform::UserData& data) {
                    if (live.expired()) return;
                    auto& gc = GameController::Instance();
                    if (auto it = data.find(MyPlayerData::PlayerName); it != data.end())
                        gc.nameMy = it->second.value;
                    else
                        gc.myPlayerData.UpdateUserData({{MyPlayerData::PlayerName, gc.nameMy}});
                },
                [](const platform::BackendError& e) { Log("Data updated error ", e.message); });
            startRealtime();
        },
        [this, live, remembered](const platform::BackendError& e) {
            if (live.expired()) return;
            loginInFlight_ = false;
            Log("Error logging in player with custom ID: ", e.message);
            // A refused stored login has to be forgotten before the player can type another,
            // because the stored address takes precedence over the fields.
            if (remembered) {
                forgetRememberedEmail(e.message);
                return;
            }
            setText("InvalidLoginText", e.message);
            show("InvalidLoginText", true);
        });
}

// Checks the three fields, registers, and on success stores the login as LoginWithEmailAccount()
// does, so the next start logs in by itself.
void FacebookController::RegisterNewAccountWithID() {
    const std::string email = fieldText("RegisterEmailField"), password = fieldText("RegisterPasswordField"),
                      nickname = fieldText("RegisterNicknameField");
    show("InvalidInputText", false);
    show("InvalidInputHint", false);
    // Which rule failed, under the dialog's own words, so the player knows what to mend.
    std::string hint;
    // The first broken rule gives the hint, in the order address, password, nickname. An empty
    // address fails the pattern too and gets its own words. The password is measured in
    // characters: three two-byte letters and three digits are 9 bytes but 6 characters, and pass.
    if (!IsValidEmail(email))
        hint = email.empty() ? "Enter your e-mail address." : "This is not an e-mail address the game takes.";
    else if (characters(password) < 6)
        hint = "The password needs at least 6 characters.";
    else if (nickname.empty())
        hint = "Enter a nickname.";
    if (!hint.empty()) {
        setText("InvalidInputText", kInvalidInput);
        show("InvalidInputText", true);
        setText("InvalidInputHint", hint);
        show("InvalidInputHint", true);
        return;
    }
    platform::BackendClient* b = device().backend;
    if (!b) {
        setText("InvalidInputText", "No game server is set up for this game.");
        show("InvalidInputText", true);
        return;
    }
    if (loginInFlight_) return;
    loginInFlight_ = true;
    auto live = liveToken();
    b->registerWithEmail(
        email, password,
        [this, live, email, password, nickname](const platform::LoginResult& r) {
            if (live.expired()) return;
            auto& gc = GameController::Instance();
            setBackendId(r.playerId);
            show("RegisterDialog", false);
            auto& prefs = engine().prefs();
            prefs.SetString(prefkeys::EmailAccount, email);
            if (!engine().credentials().Set(prefkeys::Password, password))
                Log("The password could not be kept for the next start");
            prefs.SetString(prefkeys::LoggedType, kEmailAccount);
            prefs.Save();
            // The nickname becomes the local name at once and is sent as PlayerName after the
            // starting data. The id was set above, before the display name call that needs it.
            gc.nameMy = nickname;
            setInitNewAccountData(false);
            setTitleDisplayName();
            gc.myPlayerData.UpdateUserData(
                {{MyPlayerData::LoggedTypeKey, kEmailAccount}, {MyPlayerData::PlayerName, nickname}});
            startRealtime();
        },
        [this, live](const platform::BackendError& e) {
            if (live.expired()) return;
            loginInFlight_ = false;
            setText("InvalidInputText", e.message);
            show("InvalidInputText", true);
            Log("Error registering new account with email: ", e.message, "\n", e.error);
        });
}

// Asks the backend to send a recovery mail and reports only in the dialog's info line. It logs
// nobody in and leaves loginInFlight_ alone.
void FacebookController::resetPassword() {
    show("ResetInfoText", false);
    const std::string email = fieldText("ResetEmailField");
    if (email.empty()) {
        setText("ResetInfoText", "Enter the e-mail address of your account.");
        show("ResetInfoText", true);
        return;
    }
    platform::BackendClient* b = device().backend;
    if (!b) {
        setText("ResetInfoText", "No game server is set up for this game.");
        show("ResetInfoText", true);
        return;
    }
    auto live = liveToken();
    b->sendRecoveryEmail(
        email,
        [this, live] {
            if (live.expired()) return;
            setText("ResetInfoText", kResetSent);
            show("ResetInfoText", true);
        },
        [this, live](const platform::BackendError& e) {
            if (live.expired()) return;
            // An address the backend does not know (or cannot take) reads as the dialog says;
            // a server that could not be reached says so instead of blaming the address.
            const bool aboutTheAddress = e.error == "AccountNotFound" || e.error == "InvalidEmailAddress" ||
                                         e.error == "InvalidRequest" || e.message.empty();
            // Example: the error AccountNotFound shows the fixed text whatever its message says,
            // while an error outside the three codes shows its own message if it has one. The test
            // for an empty message keeps the line from being blank.
            setText("ResetInfoText", aboutTheAddress ? kResetUnknown : e.message);
            show("ResetInfoText", true);
        });
}

void FacebookController::LoginWithFacebook() {
    platform::BackendClient* b = device().backend;
    platform::SocialSdk* sdk = device().social;
    const platform::AccessToken* token = sdk ? sdk->currentAccessToken() : nullptr;
    if (!b || !token) {
        showConnectionProblem("The social network login could not reach the game server.");
        return;
    }
    auto live = liveToken();
    b->loginWithFacebook(
        token->tokenString, true,
        [this, live](const platform::LoginResult& r) {
            if (live.expired()) return;
            auto& gc = GameController::Instance();
            setBackendId(r.playerId);
            if (r.newlyCreated) {
                Log("(new account)");
                setInitNewAccountData(true);
                gc.myPlayerData.UpdateUserData({{MyPlayerData::AvatarIndexKey, "fb"}});
            } else {
                CheckIfFirstTitleLogin(r.playerId, true);
                Log("(existing account)");
            }
            setTitleDisplayName();
            const platform::AccessToken* t = device().social ? device().social->currentAccessToken() : nullptr;
            ChangeMap changes{{MyPlayerData::LoggedTypeKey, kFacebook},
                              {MyPlayerData::FacebookIDKey, t ? t->userId : gc.facebookIDMy}};
            if (r.newlyCreated) {
                changes.push_back({MyPlayerData::PlayerName, gc.nameMy});
            } else {
                device().backend->getUserData(
                    r.playerId,
                    [live](const platform::UserData& data) {
                        if (live.expired()) return;
                        auto& gc = GameController::Instance();
                        if (auto it = data.find(MyPlayerData::PlayerName); it != data.end())
                            gc.nameMy = it->second.value;
                        else
                            gc.myPlayerData.UpdateUserData(
                                {{MyPlayerData::PlayerName, gc.nameMy}, {MyPlayerData::AvatarIndexKey, "fb"}});
                    },
                    [](const platform::BackendError& e) { Log("Data updated error ", e.message); });
            }
            changes.push_back({MyPlayerData::PlayerAvatarUrlKey, gc.avatarMyUrl});
            gc.myPlayerData.UpdateUserData(changes);
            startRealtime();
        },
        [this, live](const platform::BackendError& e) {
            if (live.expired()) return;
            Log("Error logging in player with custom ID: ", e.message, "\n", e.error);
            if (e.error == "InvalidSocialToken") {
                if (device().social) device().social->logOut();
                forgetRememberedSocial(e.message);
                return;
            }
            showConnectionProblem(e.message);
        });
}

void FacebookController::forgetRememberedSocial(const std::string& why) {
    LoggedIn = false;
    loginInFlight_ = false;
    auto& prefs = engine().prefs();
    if (prefs.GetString(prefkeys::LoggedType) == kFacebook) {
        prefs.DeleteKey(prefkeys::LoggedType);
        prefs.Save();
    }
    show("SplashCanvas", false);
    show("LoginCanvas", true);
    setLoginButtonsUsable(true);
    setText(LoginNoticeName, why);
    show(LoginNoticeName, true);
}

// Joins the social account to the player already logged in. The session goes on: no new backend id
// is set and no realtime connection started. On success the visible name and picture change, the
// reward is added and the link button disappears.
void FacebookController::LinkFacebookAccount() {
    platform::BackendClient* b = device().backend;
    platform::SocialSdk* sdk = device().social;
    const platform::AccessToken* token = sdk ? sdk->currentAccessToken() : nullptr;
    if (!b || !token) {
        showConnectionProblem("The social network login could not reach the game server.");
        return;
    }
    auto live = liveToken();
    b->linkFacebook(
        token->tokenString, true,
        [this, live] {
            if (live.expired()) return;
            auto& gc = GameController::Instance();
            // The objects on screen may not exist in the current scene, and the download may not
            // have finished; in either case the picture shown stays as it is.
            if (gc.myAvatarObject && !gc.facebookAvatar.empty()) gc.myAvatarObject->picture = gc.facebookAvatar;
            if (gc.myNameObject) gc.myNameObject->text = gc.nameMy;
            const platform::AccessToken* t = device().social ? device().social->currentAccessToken() : nullptr;
            // Added as unsigned numbers, since signed overflow is undefined in C++: 2147483647
            // plus 1 wraps to -2147483648. The new total is sent, not the difference, so it rests
            // on the local count of coins at this moment.
            const int32_t coins =
                int32_t(uint32_t(gc.myPlayerData.GetCoins()) + uint32_t(StaticObjectStrings::CoinsForLinkToFacebook));
            gc.myPlayerData.UpdateUserData({{MyPlayerData::LoggedTypeKey, kFacebook},
                                            {MyPlayerData::FacebookIDKey, t ? t->userId : gc.facebookIDMy},
                                            {MyPlayerData::PlayerAvatarUrlKey, gc.avatarMyUrl},
                                            {MyPlayerData::PlayerName, gc.nameMy},
                                            {MyPlayerData::AvatarIndexKey, "fb"},
                                            {MyPlayerData::CoinsKey, std::to_string(coins)}});
            if (gc.FacebookLinkButton) gc.FacebookLinkButton->SetActive(false);
        },
        [this, live](const platform::BackendError& e) {
            if (live.expired()) return;
            Log("Error linking facebook account: ", e.message, "\n", e.error);
            showConnectionProblem(e.message);
        });
}

// Gives starting data to an account that exists at the backend but has not been set up for this
// title. The caller does not wait for the answer, so the starting data may be sent after the
// caller's own changes.
void FacebookController::CheckIfFirstTitleLogin(const std::string& playerId, bool fb) {
    platform::BackendClient* b = device().backend;
    if (!b) return;
    auto live = liveToken();
    b->getUserData(
        playerId,
        [this, live, fb](const platform::UserData& data) {
            if (live.expired()) return;
            // Only the presence of the key counts, not its value.
            if (!data.count(MyPlayerData::TitleFirstLoginKey)) {
                Log("First login for this title. Set initial data");
                setInitNewAccountData(fb);
            }
        },
        [](const platform::BackendError& e) { Log("Data updated error ", e.message); });
}

// The flag tells InitialUserData() whether the account comes from the social network; the callers
// for guest and e-mail accounts pass false.
void FacebookController::setInitNewAccountData(bool fb) {
    GameController::Instance().myPlayerData.UpdateUserData(MyPlayerData::InitialUserData(fb));
}

// Replaces the local player data as a whole with the backend's and only then heads for the menu.
// On an error the splash says why and the menu is not loaded, so it does not open without the
// player's data.
void FacebookController::getPlayerDataRequest() {
    auto& gc = GameController::Instance();
    platform::BackendClient* b = device().backend;
    if (!b || !gc.backendManager) return;
    Log("Get player data request!!");
    splashStatus("Loading your coins and statistics...");
    auto live = liveToken();
    b->getUserData(
        gc.backendManager->BackendId,
        [this, live](const platform::UserData& data) {
            if (live.expired()) return;
            GameController::Instance().myPlayerData = MyPlayerData(data, true);
            Log("Get player data request finish!!");
            loadSceneMenu();
        },
        [this, live](const platform::BackendError& e) {
            if (live.expired()) return;
            Log("Data updated error ", e.message);
            splashStatus("Your data could not be loaded: " + e.message);
        });
}

// Looks every 0.1 seconds whether the realtime connection has reached both the master server and
// the lobby, and loads the menu once it has. The wait has no end of its own; the message from
// startRealtime() covers a long one.
void FacebookController::loadSceneMenu() {
    // The status is written on the first round only. Written at each round it would replace the
    // slow-connection message within a tenth of a second.
    if (!waitingForLobby_) splashStatus("Joining the game lobby...");
    waitingForLobby_ = true;
    Invoke("loadSceneMenu", 0.1f, [this] {
        auto& gc = GameController::Instance();
        if (gc.backendManager && gc.backendManager->isInMaster && gc.backendManager->isInLobby)
            engine().LoadScene(kMenuScene);
        else
            loadSceneMenu();
    });
}

void FacebookController::renewSession(std::function<void(const platform::BackendError* failed)> done) {
    platform::BackendClient* b = device().backend;
    auto& gc = GameController::Instance();
    const std::string player = gc.backendManager ? gc.backendManager->BackendId : std::string();
    auto& prefs = engine().prefs();
    const std::string kind = prefs.GetString(prefkeys::LoggedType);
    Log("Session ended; logging in again");
    auto live = liveToken();
    auto answered = [live, player, done](const platform::LoginResult& r) {
        if (!player.empty() && r.playerId != player) {
            // Never carry on under another account than the one the game shows.
            const platform::BackendError other{0, "AccountNotFound", "The saved login now belongs to another account."};
            done(&other);
            return;
        }
        if (!live.expired()) Log("Session renewed");
        done(nullptr);
    };
    auto refused = [done](const platform::BackendError& e) { done(&e); };
    const platform::BackendError none{0, "NotAuthenticated", "There is no saved login to renew it with."};
    if (!b || player.empty()) {
        done(&none);
    } else if (kind == kGuest && prefs.HasKey(prefkeys::UniqueIdentifier)) {
        b->loginWithCustomId(prefs.GetString(prefkeys::UniqueIdentifier), false, answered, refused);
    } else if (kind == kEmailAccount && prefs.HasKey(prefkeys::EmailAccount)) {
        auto password = engine().credentials().Get(prefkeys::Password);
        if (!password) {
            done(&none);
            return;
        }
        b->loginWithEmail(prefs.GetString(prefkeys::EmailAccount), *password, answered, refused);
    } else if (kind == kFacebook && device().social && device().social->currentAccessToken()) {
        b->loginWithFacebook(device().social->currentAccessToken()->tokenString, false, answered, refused);
    } else {
        done(&none);
    }
}

void FacebookController::sessionLost(const platform::BackendError& why) {
    Log("The session could not be renewed: ", why.message);
    auto& gc = GameController::Instance();
    auto& prefs = engine().prefs();
    // A server that could not be reached or was busy says nothing against the saved login:
    // it stays for the next try. A refused one would only be refused again.
    const bool passing = why.error == "ServiceUnavailable" || why.error == "ServiceBusy" ||
                         why.error == "TooManyRequests" || why.error == "InternalError";
    const std::string kind = prefs.GetString(prefkeys::LoggedType);
    if (!passing && kind == kEmailAccount) {
        prefs.DeleteKey(prefkeys::EmailAccount);
        engine().credentials().Delete(prefkeys::Password);
    }
    if (!passing && kind == kFacebook && device().social) device().social->logOut();
    // Back to the choices rather than a login by itself that would fail the same way at once.
    prefs.DeleteKey(prefkeys::LoggedType);
    prefs.Save();
    Engine& e = engine();
    if (gc.backendManager && !gc.backendManager->node().destroyed()) gc.backendManager->node().Destroy();
    if (gc.connectionLost) gc.connectionLost->destroy();
    if (device().realtime) device().realtime->disconnect();
    destroy();
    gc.avatarMy.clear();
    gc.logged = false;
    gc.resetAllData();
    gc.loginNotice = "Your session has ended and the game could not log you in again: " + why.message;
    e.LoadScene("LoginSplash");
}

// Takes down the long-lived objects of the old session, resets the shared state and returns to the
// login splash. The code after destroy() still runs because the object goes only at the end of the
// frame.
void FacebookController::switchUser() {
    auto& gc = GameController::Instance();
    Engine& e = engine();
    // The manager may already be marked for destruction while its pointer is still set, so that is
    // checked before it is destroyed.
    if (gc.backendManager && !gc.backendManager->node().destroyed()) gc.backendManager->node().Destroy();
    if (gc.connectionLost) gc.connectionLost->destroy();
    destroy();
    gc.avatarMy.clear();
    // Without this the controller of the new splash would skip the session start in Start().
    gc.logged = false;
    gc.resetAllData();
    e.LoadScene("LoginSplash");
}

}  // namespace ludo
