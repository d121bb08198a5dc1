/*
 * Moves the typing focus by keeping the "editing" tag on one node of a tree, and finds that node
 * again by a depth-first search.
 */
#include "platform/text_field.hpp"

#include "platform/node.hpp"

namespace ludo {

namespace {
void stopEditing(Node& n) {
    n.tags.erase("editing");
    for (auto& c : n.children()) stopEditing(*c);
}
}  // namespace

void FocusTextField(Node& field) {
    Node* top = &field;
    while (top->parent()) top = top->parent();
    // Clearing comes before tagging, as the sweep covers the field itself.
    stopEditing(*top);
    field.tags["editing"] = "1";
}

Node* EditingField(Node& n) {
    // A hidden node ends the search for its whole subtree.
    if (!n.activeSelf() || n.destroyed()) return nullptr;
    if (n.tags.count("input") && n.tags.count("editing")) return &n;
    for (auto& c : n.children())
        if (Node* f = EditingField(*c)) return f;
    return nullptr;
}

}  // namespace ludo
