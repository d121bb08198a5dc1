#pragma once
// Readers of the social network's graph answers, for the fields the game uses:
// a profile's "id", "name" and "picture" → "data" → "url", and the "data" list
// of a friends answer. They never throw: a malformed answer reads as nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ludo::platform {

struct GraphProfile {
    std::string id;
    std::string name;
    std::string pictureUrl;  // empty when the answer has none
};

// The answer as a profile, when it is a JSON object.
std::optional<GraphProfile> parseGraphProfile(std::string_view raw);
// The entries of "data" that are objects, in order; nullopt when there is no list.
std::optional<std::vector<GraphProfile>> parseGraphList(std::string_view raw);
// "error" → "message" of an error answer; empty when there is none.
std::string graphErrorMessage(std::string_view raw);

}  // namespace ludo::platform
