#include "platform/text_field.hpp"

#include "platform/node.hpp"

#include <string_view>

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

bool TypeText(Node& root, const char* text) {
    Node* field = EditingField(root);
    if (!field) return false;
    // No more than an e-mail address may be long.
    constexpr size_t kFieldBytes = 254;
    const std::string_view add(text);
    if (field->text.size() + add.size() > kFieldBytes) return true;
    field->text += add;
    if (field->onTextChanged) field->onTextChanged();
    return true;
}

bool EraseLastCharacter(Node& root) {
    Node* field = EditingField(root);
    if (!field) return false;
    std::string& t = field->text;
    if (t.empty()) return true;
    while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
    if (!t.empty()) t.pop_back();
    if (field->onTextChanged) field->onTextChanged();
    return true;
}

}  // namespace ludo
