#pragma once
// How the player wants the game shown, kept in the local preferences: the window reads
// it at every frame, the menu offers the switch.
#include <string>

#include "platform/preferences.hpp"

namespace ludo {

// 1: every text is drawn larger. Not one of the "Enable" keys, so 0 (or no key) means off.
inline const std::string kLargerTextKey = "LargerText";
inline constexpr float kLargerTextScale = 1.3f;
// No text is drawn smaller than this, however small the window: below it the game's captions
// stop being readable.
inline constexpr int kSmallestTextPixels = 14;

inline bool LargerText(const PreferenceStore& prefs) { return prefs.GetInt(kLargerTextKey) == 1; }
inline float TextScale(const PreferenceStore& prefs) { return LargerText(prefs) ? kLargerTextScale : 1.0f; }

}  // namespace ludo
