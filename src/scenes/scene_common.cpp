#include "menu/small_scripts.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::scenes {

void RegisterAll(Engine& engine) {
    engine.registerScene(Match, BuildMatchScene);
    engine.registerScene(Menu, BuildMenuScene);
}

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

}  // namespace ludo::scenes
