// The login splash: the login choices with the coins each starts with, the e-mail login,
// registration and reset dialogs, the splash that says how far a login has come, the
// connection dialog and the privacy notice. It also makes the long-lived objects of a login:
// the online manager, the login controller and the connectivity watchdog.
#include <string>

#include "account/facebook_controller.hpp"
#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "menu/keyboard_controls.hpp"
#include "menu/small_scripts.hpp"
#include "online/backend_game_manager.hpp"
#include "online/internet_connection_controller.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::scenes {

namespace {

const Color kPanel{38, 50, 56, 255};
const Color kCaption{176, 196, 210, 255};
const Color kError{255, 138, 128, 255};

// A text entry: the desktop window types into it while it has the focus.
Node& AddField(Node& parent, const std::string& name, float y, const std::string& caption, bool secret) {
    // Places are centres and y grows downward. For y = -230 the caption, 30 high, spans -293 to
    // -263 and the field, 64 high, starts at -262, so the two stay one unit apart whatever y is; a
    // taller field or caption needs a larger offset than 48.
    AddText(parent, name + "Caption", 0, y - 48, 520, 30, caption, 20).textColor = kCaption;
    Node& f = AddBox(parent, name, 0, y, 520, 64, "panel");
    f.color = {250, 250, 250, 255};
    f.textColor = {33, 33, 33, 255};
    f.fontSize = 26;
    MakeTextField(f, secret);
    return f;
}

// A message line that keeps its place in the panel while hidden, so showing it moves nothing else.
// The callers here pass empty text: whoever has something to say must set the text and activate
// the node. The error colour is only the default; a caller can change it on the node it gets back.
Node& AddNote(Node& parent, const std::string& name, float y, const std::string& text) {
    Node& n = AddText(parent, name, 0, y, 560, 60, text, 21);
    n.tags["wrap"] = "1";
    n.textColor = kError;
    n.SetActive(false);
    return n;
}

// Returns the backdrop, not the panel, because switching the backdrop shows or hides the whole
// dialog. Callers then fetch the panel as name + "Panel" to fill it, so that suffix and the names
// they ask for must change together. closeButton is only a name at this point: the caller makes
// the button afterwards and must give it exactly this name.
Node& AddDialog(Node& parent, const std::string& name, const std::string& closeButton, const std::string& title,
                float height) {
    Node& backdrop = AddWindowBackdrop(parent, name, closeButton, {0, 0, 0, 190});
    Node& panel = AddBox(backdrop, name + "Panel", 0, 0, 640, height, "panel");
    panel.color = kPanel;
    // The title hangs from the panel's top edge: a height of 860 puts that edge at -430 and the
    // title's centre at -380.
    Node& t = AddText(panel, name + "Title", 0, -height / 2 + 50, 560, 50, title, 34);
    t.tags["bold"] = "1";
    backdrop.SetActive(false);
    return backdrop;
}

// The objects a login needs that outlive the splash; the account switch destroys the first
// three, and the next splash makes them again.
void CreateLoginObjects(Engine& engine, Node& root) {
    // Called on each build of the splash without a lookup like those below, so it has to cope by
    // itself with objects that are already there.
    CreatePersistentObjects(engine);
    // Looked up by name first, as are the two holders below: a splash built again while the object
    // still lives keeps it with its state instead of adding a second one.
    if (!engine.find(FacebookController::ObjectName))
        root.addChild(FacebookController::ObjectName).addScript<FacebookController>();

    if (!engine.find(internetConnectionController::ObjectName)) {
        Node& holder = root.addChild(internetConnectionController::ObjectName);
        auto& watchdog = holder.addScript<internetConnectionController>();
        // The dialog hangs under the watchdog's holder and not under the splash's canvas, so it
        // does not go away with the splash. The Quit button lies under the same holder as the
        // watchdog its handler refers to.
        Node& dialog = AddWindowBackdrop(holder, "ConnectionDialog", "ConnectionQuitButton", {0, 0, 0, 200});
        Node& panel = AddBox(dialog, "ConnectionPanel", 0, 0, 620, 520, "panel");
        panel.color = kPanel;
        AddText(panel, "ConnectionTitle", 0, -190, 560, 50, "Connection problem", 36).tags["bold"] = "1";
        Node& text = AddText(panel, "ConnectionText", 0, -90, 560, 110,
                             "The game cannot reach its server. Check your internet connection, then start the "
                             "game again.",
                             23);
        text.tags["wrap"] = "1";
        Node& reason = AddText(panel, "ConnectionReason", 0, 40, 560, 100, "", 21);
        reason.tags["wrap"] = "1";
        reason.textColor = kError;
        Node& quit = AddButton(panel, "ConnectionQuitButton", 0, 180, 300, 80, "Quit");
        quit.color = {198, 40, 40, 255};
        quit.onClick([&watchdog] { watchdog.closeApp(); });
        dialog.SetActive(false);
        // The watchdog gets the dialog and the line for the reason as plain pointers. That line
        // starts empty, while the general advice above it is fixed.
        watchdog.canvas = &dialog;
        watchdog.reasonText = &reason;
    }
    if (!engine.find(ReconnectWindowController::ObjectName)) {
        Node& holder = root.addChild(ReconnectWindowController::ObjectName);
        auto& reconnect = holder.addScript<ReconnectWindowController>();
        // This window has text only and no button, so nothing in it lets the player dismiss it;
        // the script is handed the node through its window field.
        Node& window = AddWindowBackdrop(holder, "ReconnectingWindow", "", {0, 0, 0, 170});
        AddText(window, "ReconnectingText", 0, 0, 560, 60, "Reconnecting...", 32);
        window.SetActive(false);
        reconnect.window = &window;
    }
}

}  // namespace

void BuildLoginScene(Engine& engine, Node& root) {
    root.size = {720, 1280};
    Node& canvas = AddBox(root, "LoginSplashCanvas", 0, 0, 720, 1280);
    canvas.color = {24, 61, 92, 255};
    AddText(canvas, "Title", 0, -420, 600, 140, "LUDO", 110).tags["bold"] = "1";

    CreateLoginObjects(engine, root);
    FacebookController* fb = root.find(FacebookController::ObjectName)->getScript<FacebookController>();

    // The login choices, each with the coins a new account of that kind starts with.
    Node& login = AddBox(canvas, "LoginCanvas", 0, 80, 720, 900);
    login.color.a = 0;
    AddText(login, "LoginCaption", 0, -300, 620, 40, "Choose how to play", 30);
    Node& fbButton = AddButton(login, "FacebookLoginButton", 0, -200, 480, 90, "Log in with Facebook");
    fbButton.color = {59, 89, 152, 255};
    fbButton.onClick([fb] { fb->FBLoginWithoutLink(); });
    Node& fbCoins = AddText(login, "FacebookCoinText", 70, -135, 140, 34, "", 22);
    AddText(login, "FacebookCoinCaption", -50, -135, 160, 34, "Start with", 22).textColor = kCaption;
    fbCoins.textColor = {255, 213, 79, 255};
    Node& guest = AddButton(login, "GuestLoginButton", 0, -30, 480, 90, "Play as guest");
    guest.onClick([fb] { fb->GuestLogin(); });
    Node& guestCoins = AddText(login, "GuestCoinText", 70, 35, 140, 34, "", 22);
    AddText(login, "GuestCoinCaption", -50, 35, 160, 34, "Start with", 22).textColor = kCaption;
    guestCoins.textColor = {255, 213, 79, 255};
    Node& email = AddButton(login, "EmailLoginButton", 0, 140, 480, 90, "Log in with e-mail");
    email.color = {69, 90, 100, 255};
    email.onClick([fb] { fb->IDLoginButtonPressed(); });
    AddText(login, "EmailCaption", 0, 210, 620, 60,
            "An e-mail account keeps your coins on any device; register from the e-mail login.", 20)
        .tags["wrap"] = "1";
    Node& quit = AddButton(login, "LoginQuitButton", 0, 330, 240, 70, "Quit");
    quit.color = {198, 40, 40, 255};
    quit.onClick([&engine] { engine.Quit(); });
    // Why the choices are back when a remembered login could not go on by itself.
    AddNote(login, FacebookController::LoginNoticeName, 410, "");
    login.SetActive(false);

    // The splash while a login goes on; the status line says which step it is at.
    Node& splash = AddBox(canvas, "SplashCanvas", 0, 80, 720, 600);
    splash.color.a = 0;
    AddText(splash, "SplashTitle", 0, -80, 600, 50, "Please wait", 34);
    Node& status = AddText(splash, FacebookController::SplashStatusName, 0, 0, 620, 90, "Logging in...", 24);
    status.tags["wrap"] = "1";
    status.textColor = kCaption;
    Node& splashQuit = AddButton(splash, "SplashQuitButton", 0, 140, 240, 70, "Quit");
    splashQuit.color = {198, 40, 40, 255};
    splashQuit.onClick([&engine] { engine.Quit(); });
    splashQuit.SetActive(false);
    splash.SetActive(false);

    // The e-mail login.
    Node& loginDialog = AddDialog(canvas, "EmailLoginDialog", "CloseLoginButton", "E-mail login", 860);
    Node& lp = *loginDialog.child("EmailLoginDialogPanel");
    AddField(lp, "LoginEmailField", -230, "E-mail address", false);
    AddField(lp, "LoginPasswordField", -100, "Password", true);
    AddNote(lp, "InvalidLoginText", -20, "");
    AddButton(lp, "LoginSubmitButton", 0, 70, 400, 80, "Log in").onClick([fb] { fb->LoginWithEmailAccount(); });
    Node& reg = AddButton(lp, "ShowRegisterButton", 0, 170, 400, 70, "Register a new account");
    reg.color = {69, 90, 100, 255};
    reg.onClick([fb] { fb->showRegisterDialog(); });
    Node& forgot = AddButton(lp, "ShowResetButton", 0, 255, 400, 70, "Forgot your password?");
    forgot.color = {69, 90, 100, 255};
    forgot.onClick([fb] { fb->showForgetPasswordDialog(); });
    Node& closeLogin = AddButton(lp, "CloseLoginButton", 0, 350, 240, 70, "Back");
    closeLogin.color = {198, 40, 40, 255};
    closeLogin.onClick([fb] { fb->CloseLoginDialog(); });

    // Registration.
    Node& regDialog = AddDialog(canvas, "RegisterDialog", "CloseRegisterButton", "New account", 900);
    Node& rp = *regDialog.child("RegisterDialogPanel");
    AddField(rp, "RegisterEmailField", -250, "E-mail address", false);
    AddField(rp, "RegisterPasswordField", -130, "Password (at least 6 characters)", true);
    AddField(rp, "RegisterNicknameField", -10, "Nickname", false);
    AddNote(rp, "InvalidInputText", 70, "");
    AddNote(rp, "InvalidInputHint", 120, "");
    AddButton(rp, "RegisterSubmitButton", 0, 230, 400, 80, "Register").onClick([fb] {
        fb->RegisterNewAccountWithID();
    });
    Node& closeReg = AddButton(rp, "CloseRegisterButton", 0, 340, 240, 70, "Back");
    closeReg.color = {198, 40, 40, 255};
    closeReg.onClick([fb] { fb->CloseRegisterDialog(); });

    // The password reset: a recovery mail to the account's address.
    Node& resetDialog = AddDialog(canvas, "ForgetPasswordDialog", "CloseResetButton", "Reset your password", 640);
    Node& xp = *resetDialog.child("ForgetPasswordDialogPanel");
    AddText(xp, "ResetCaption", 0, -170, 560, 60, "We send a link to set a new password to your e-mail address.", 21)
        .tags["wrap"] = "1";
    AddField(xp, "ResetEmailField", -40, "E-mail address", false);
    Node& info = AddNote(xp, "ResetInfoText", 50, "");
    info.textColor = {255, 213, 79, 255};
    AddButton(xp, "ResetSubmitButton", 0, 140, 400, 80, "Send").onClick([fb] { fb->resetPassword(); });
    Node& closeReset = AddButton(xp, "CloseResetButton", 0, 240, 240, 70, "Back");
    closeReset.color = {198, 40, 40, 255};
    closeReset.onClick([fb] { fb->CloseForgetPasswordDialog(); });

    // The start screen's choice between the login choices and the splash.
    auto& start = canvas.addChild("StartScript").addScript<StartScriptGameController>();
    start.splashCanvas = &splash;
    start.LoginCanvas = &login;
    start.fbLoginCoinText = &fbCoins;
    start.guestLoginCoinText = &guestCoins;

    // The privacy notice, over everything of the scene until accepted.
    Node& privacy = AddWindowBackdrop(canvas, "PrivacyPanel", "PrivacyOkButton", {0, 0, 0, 200});
    Node& pp = AddBox(privacy, "PrivacyWindow", 0, 0, 640, 640, "panel");
    pp.color = kPanel;
    AddText(pp, "PrivacyTitle", 0, -250, 560, 50, "Privacy", 36).tags["bold"] = "1";
    AddText(pp, "PrivacyText", 0, -90, 560, 220,
            "The game keeps your account, coins and statistics on its server, and your settings on this device. "
            "Read the privacy policy to see what is kept and why.",
            22)
        .tags["wrap"] = "1";
    auto& policy = privacy.addScript<PPPolicy>();
    policy.PPpenal = &privacy;
    Node& read = AddButton(pp, "PrivacyPolicyButton", 0, 110, 400, 70, "Privacy policy");
    read.color = {2, 119, 189, 255};
    read.onClick([&policy] { policy.pp(); });
    AddButton(pp, "PrivacyOkButton", 0, 220, 300, 80, "Accept").onClick([&policy] { policy.ok(); });

    auto& keys = canvas.addChild("LoginKeyboard").addScript<KeyboardControls>();
    keys.onBack = [&engine] { engine.Quit(); };
}

}  // namespace ludo::scenes
