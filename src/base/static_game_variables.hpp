#pragma once
// The shared picture holder on the object kept across scene loads: the built-in
// avatars and the emoji packs every subsystem shows.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/script.hpp"

namespace ludo {

class StaticGameVariablesControllerScript : public Script {
public:
    static inline const std::string ObjectName = "StaticGameVariablesContainer";
    std::vector<std::string> avatars;  // built-in avatar picture ids, from 0
    std::vector<std::string> emoji;    // packsCount packs of emojiPerPack pictures, pack 0 first
    int32_t emojiPerPack = 12;
    int32_t packsCount = 6;

    StaticGameVariablesControllerScript();
    void Awake() override;
    static void destroy();

    // The built-in pictures, the same on every device; the holder's lists start as these.
    static std::vector<std::string> BuiltInAvatars();
    static std::vector<std::string> BuiltInEmoji();
    // The live holder's lists, or the built-in ones when no holder exists yet.
    static std::vector<std::string> Avatars();
    static std::vector<std::string> Emoji();
    static StaticGameVariablesControllerScript* Find();
};

}  // namespace ludo
