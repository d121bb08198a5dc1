#pragma once
// Text entry fields: nodes tagged "input" ("secret" for a password). Typing goes to one
// field at a time, the shown one tagged "editing"; the desktop window types into it.
namespace ludo {

class Node;

// Gives `field` the typing focus, taking it from every other field of its tree.
void FocusTextField(Node& field);
// The shown field that has the typing focus under `root`, or null.
Node* EditingField(Node& root);
// What a keyboard does to the focused field under `root`: appends text (a field holds at most
// 254 bytes) or takes back one character, however many bytes it took. The field's
// onTextChanged hears of each change. False when no field has the focus (the key is the game's).
bool TypeText(Node& root, const char* text);
bool EraseLastCharacter(Node& root);

}  // namespace ludo
