/*
 * Registers the scenes and builds the interface pieces that their layouts share. AddBox is the
 * base: texts, buttons and backdrops are boxes with further properties set, and the how-to window
 * is put together from these helpers. That window is built once, hidden, and filled in when shown,
 * with its parts found again by name.
 */
#include "menu/how_to_play.hpp"
#include "menu/small_scripts.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::scenes {

void RegisterAll(Engine& engine) {
    engine.registerScene(Match, BuildMatchScene);
    engine.registerScene(Menu, BuildMenuScene);
    RegisterLoginSplashMin(engine);
}

// An object that is already there is kept, so calling this again does not make a second one.
void CreatePersistentObjects(Engine& engine) {
    Node& root = engine.root();
    if (!engine.find(StaticGameVariablesControllerScript::ObjectName))
        root.addChild(StaticGameVariablesControllerScript::ObjectName).addScript<StaticGameVariablesControllerScript>();
    if (!engine.find("BackendGameManager")) root.addChild("BackendGameManager").addScript<BackendGameManager>();
}

Node& AddBox(Node& parent, const std::string& name, float x, float y, float w, float h, const std::string& picture) {
    Node& n = parent.addChild(name);
    n.position = {x, y};
    n.size = {w, h};
    n.picture = picture;
    return n;
}

Node& AddText(Node& parent, const std::string& name, float x, float y, float w, float h, const std::string& text,
              int fontSize) {
    Node& n = AddBox(parent, name, x, y, w, h);
    // Clears the box's own fill so that the text stands without a background; the text has a
    // separate colour.
    n.color.a = 0;
    n.text = text;
    n.fontSize = fontSize;
    return n;
}

Node& AddButton(Node& parent, const std::string& name, float x, float y, float w, float h, const std::string& label) {
    Node& n = AddBox(parent, name, x, y, w, h, "button");
    n.color = {46, 125, 50, 255};
    n.text = label;
    n.fontSize = 30;
    n.tags["button"] = "1";
    return n;
}

Node& AddWindowBackdrop(Node& parent, const std::string& name, const std::string& closeButton, Color color) {
    Node& b = AddBox(parent, name, 0, 0, 720, 1280);
    b.color = color;
    b.tags["modal"] = "1";
    b.tags["window"] = "1";
    // The button is stored by name, so it must match the name given to the window's close button,
    // as HowToClose does below.
    b.tags["close"] = closeButton;
    return b;
}

Node& AddHowToWindow(Node& parent) {
    Node& backdrop = AddWindowBackdrop(parent, "HowToWindow", "HowToClose", {0, 0, 0, 170});
    Node& panel = AddBox(backdrop, "HowToPanel", 0, 0, 660, 1000, "panel");
    panel.color = {38, 50, 56, 255};
    Node& title = AddText(panel, "HowToTitle", 0, -440, 600, 60, "How to play", 40);
    title.tags["bold"] = "1";
    Node& body = AddText(panel, "HowToText", 0, -20, 600, 740, "", 24);
    body.tags["wrap"] = "1";
    AddText(panel, "HowToKeys", 0, 375, 600, 60,
            "Keys: Space or Enter rolls, 1 to 4 pick a pawn, Tab moves between buttons, Escape closes.", 19)
        .textColor = {176, 196, 210, 255};
    Node& close = AddButton(panel, "HowToClose", 0, 445, 240, 70, "Close");
    // The button sits inside the backdrop, so the captured reference lasts as long as the button
    // does. Closing hides the window and keeps it for the next showing.
    close.onClick([&backdrop] { backdrop.SetActive(false); });
    backdrop.SetActive(false);
    return backdrop;
}

// Title and body are rewritten at each showing, since mode and rules may have changed. A part that
// is not found is skipped and the window still opens.
void ShowHowTo(Node& window, MyGameMode mode, const std::array<int32_t, 3>& customRules) {
    if (Node* title = window.find("HowToTitle")) title->text = "How to play: " + ModeLabel(mode);
    if (Node* body = window.find("HowToText")) body->text = HowToPlayText(mode, customRules);
    window.SetActive(true);
}

}  // namespace ludo::scenes
