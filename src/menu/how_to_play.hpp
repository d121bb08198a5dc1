#pragma once
// The game's own words for its modes and rules: the labels and one-line descriptions the menu
// shows where they are chosen, and the short how-to-play page of the chosen mode.
#include <array>
#include <cstdint>
#include <string>

#include "base/enums.hpp"

namespace ludo {

// The mode as a player reads it ("Custom"); the stored name stays as it is.
std::string ModeLabel(MyGameMode mode);
// What the mode changes, in a sentence or two.
std::string ModeSummary(MyGameMode mode);
// The custom panel's three choices: what each is about, and what each option means.
const char* RuleCaption(int which);
std::string RuleOptionSummary(int which, int option);
// The how-to-play page of a mode (with the custom choices when the mode is custom).
std::string HowToPlayText(MyGameMode mode, const std::array<int32_t, 3>& customRules);

}  // namespace ludo
