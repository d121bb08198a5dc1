#pragma once
// Text entry fields: nodes tagged "input" ("secret" for a password). Typing goes to one
// field at a time, the shown one tagged "editing"; the desktop window types into it.
namespace ludo {

class Node;

// Gives `field` the typing focus, taking it from every other field of its tree.
void FocusTextField(Node& field);
// The shown field that has the typing focus under `root`, or null.
Node* EditingField(Node& root);

}  // namespace ludo
