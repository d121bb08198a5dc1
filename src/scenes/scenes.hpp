#pragma once
// The scenes of the game and the long-lived objects every scene relies on.
#include <array>
#include <cstdint>
#include <string>

#include "base/enums.hpp"

namespace ludo {

class Engine;
class Node;

namespace scenes {
inline const std::string Match = "GameScene";
inline const std::string Menu = "MenuScene";
inline const std::string LoginSplash = "LoginSplash";

// Registers every scene with the engine.
void RegisterAll(Engine& engine);
// The objects that outlive scene loads: the shared pictures and the online manager.
void CreatePersistentObjects(Engine& engine);

void BuildMatchScene(Engine& engine, Node& root);
void BuildMenuScene(Engine& engine, Node& root);
void BuildLoginScene(Engine& engine, Node& root);
// The matchmaking screen and the join-by-code panel, added to the menu scene (hidden).
void BuildMatchmakingScreen(Engine& engine, Node& root);

// Small scene-building helpers shared by the scenes.
Node& AddBox(Node& parent, const std::string& name, float x, float y, float w, float h,
             const std::string& picture = {});
Node& AddText(Node& parent, const std::string& name, float x, float y, float w, float h, const std::string& text,
              int fontSize = 28);
Node& AddButton(Node& parent, const std::string& name, float x, float y, float w, float h, const std::string& label);
// Makes `field` a text entry: a tap gives it the typing focus (the desktop window types into
// the shown field tagged "editing"); `secret` fields show dots.
void MakeTextField(Node& field, bool secret);
// The how-to-play page, hidden until ShowHowTo fills it with a mode's rules and opens it.
// A full-screen backdrop for a window: it takes every tap under it (nothing behind can be
// pressed), is what Escape and Tab treat as the top window, and closes through `closeButton`.
Node& AddWindowBackdrop(Node& parent, const std::string& name, const std::string& closeButton, Color color);
Node& AddHowToWindow(Node& parent);
// The larger-text switch: a button that says whether text is drawn larger and changes it,
// kept in the local preferences at once.
Node& AddTextSizeButton(Node& parent, const std::string& name, float x, float y, float w, float h);
void ShowHowTo(Node& window, MyGameMode mode, const std::array<int32_t, 3>& customRules);
}  // namespace scenes

}  // namespace ludo
