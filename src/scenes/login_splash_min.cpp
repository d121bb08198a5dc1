// A plain login splash: where the game starts and where a lost connection returns the
// player. It makes the long-lived objects afresh and offers the guest login.
#include "base/game_controller.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "scenes/online_world.hpp"
#include "scenes/scenes.hpp"

namespace ludo::scenes {

namespace {
// The managers are made before any button, so a click on the guest login finds them in place.
void BuildLoginSplashMin(Engine& engine, Node& root) {
    root.size = {720, 1280};
    CreatePersistentObjects(engine);
    online::EnsureFacebookManager(engine);
    Node& canvas = AddBox(root, "LoginSplashCanvas", 0, 0, 720, 1280);
    canvas.color = {24, 61, 92, 255};
    AddText(canvas, "LoginTitle", 0, -420, 600, 120, "LUDO", 96);
    Node& status = AddText(canvas, "LoginStatus", 0, -200, 640, 100,
                           "Log in to play online, or play against bots on this device.", 26);
    status.tags["wrap"] = "1";
    Node& guest = AddButton(canvas, "GuestLoginButton", 0, 0, 420, 90, "Play online as a guest");
    Engine* e = &engine;
    // Capturing status by reference binds to the node, not to the local name, so it holds after
    // this function returns for as long as the node lives.
    guest.onClick([e, &status] {
        status.text = "Logging in...";
        std::string id = e->prefs().GetString("GuestDeviceId", "");
        if (id.empty()) {
            // Twenty random letters, made only when none are stored. Offset 0 gives 'a' and 25
            // gives 'z', so the range must exclude 26.
            for (int i = 0; i < 20; ++i) id += char('a' + e->random().range(0, 26));
            // Stored before the login starts, so a failed attempt is repeated with the same id.
            e->prefs().SetString("GuestDeviceId", id);
        }
        online::LoginStraight(e->device(), id);
    });
    Node& offline = AddButton(canvas, "OfflineButton", 0, 120, 420, 90, "Play against bots");
    offline.color = {69, 90, 100, 255};
    offline.onClick([e] { e->LoadScene(Menu); });
}
}  // namespace

void RegisterLoginSplashMin(Engine& engine) { engine.registerScene(LoginSplash, BuildLoginSplashMin); }

}  // namespace ludo::scenes
