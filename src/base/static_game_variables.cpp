/*
 * Supplies avatar and emoji picture ids from a holder object that survives scene loads. The static
 * getters look the holder up by name at every call and return copies, falling back to freshly
 * built lists when it is absent.
 */
#include "base/static_game_variables.hpp"

#include "platform/device.hpp"
#include "platform/node.hpp"

namespace ludo {

namespace {
constexpr int kBuiltInAvatars = 20;
}

StaticGameVariablesControllerScript::StaticGameVariablesControllerScript()
    : avatars(BuiltInAvatars()), emoji(BuiltInEmoji()) {}

void StaticGameVariablesControllerScript::Awake() { node().keepAcrossLoads = true; }

void StaticGameVariablesControllerScript::destroy() {
    Device* d = Device::current();
    if (!d) return;
    if (Node* n = d->engine().find(ObjectName)) n->Destroy();
}

std::vector<std::string> StaticGameVariablesControllerScript::BuiltInAvatars() {
    std::vector<std::string> list;
    for (int i = 0; i < kBuiltInAvatars; ++i) list.push_back("avatar_" + std::to_string(i));
    return list;
}

std::vector<std::string> StaticGameVariablesControllerScript::BuiltInEmoji() {
    std::vector<std::string> list;
    // The list is flat, so picture i of a pack sits at pack * 12 + i: "emoji_2_3" is entry 27. The
    // 6 and 12 must agree with packsCount and emojiPerPack.
    for (int pack = 0; pack < 6; ++pack)
        for (int i = 0; i < 12; ++i) list.push_back("emoji_" + std::to_string(pack) + "_" + std::to_string(i));
    return list;
}

StaticGameVariablesControllerScript* StaticGameVariablesControllerScript::Find() {
    Device* d = Device::current();
    if (!d) return nullptr;
    Node* n = d->engine().find(ObjectName);
    // A holder already destroyed counts as absent, so its lists are not read.
    return n && !n->destroyed() ? n->getScript<StaticGameVariablesControllerScript>() : nullptr;
}

std::vector<std::string> StaticGameVariablesControllerScript::Avatars() {
    auto* s = Find();
    return s ? s->avatars : BuiltInAvatars();
}

std::vector<std::string> StaticGameVariablesControllerScript::Emoji() {
    auto* s = Find();
    return s ? s->emoji : BuiltInEmoji();
}

}  // namespace ludo
