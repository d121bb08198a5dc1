#pragma once
// The shown scene tree as JSON, with where each node lies in the window, for scripts that
// drive the window from outside (they find buttons by name, not by pixel) and check what
// it shows. A debugging aid: the game never reads it back.
#include <string>

#include "platform/desktop/desktop_geometry.hpp"

namespace ludo {
class Node;
}

namespace ludo::desktop {

// One JSON document: the scene's name, the window's size in pixels and every shown node in
// draw order with its name, parent, rectangle on screen (x, y, w, h: its bounds in pixels),
// picture, text, marks, and for a button whether a tap at its centre would press it.
std::string DumpTree(Node& root, const Affine& rootFrame, const std::string& scene, int pixelWidth, int pixelHeight);

// Writes `text` to `path` through a temporary file and a rename, so a reader never sees half.
bool WriteWhole(const std::string& path, const std::string& text);

}  // namespace ludo::desktop
