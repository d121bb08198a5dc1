/*
 * Converts game types and modes to the spellings used in text and back, with the parsers reusing
 * Name so both directions share one spelling.
 */
#include "base/enums.hpp"

namespace ludo {

const char* Name(MyGameType t) {
    switch (t) {
        case MyGameType::TwoPlayer: return "TwoPlayer";
        case MyGameType::FourPlayer: return "FourPlayer";
        case MyGameType::Private: return "Private";
        case MyGameType::teamplay: return "teamplay";
    }
    // A value outside the enum, such as a cast 7, ends here and reads as "TwoPlayer".
    return "TwoPlayer";
}

const char* Name(MyGameMode m) {
    switch (m) {
        case MyGameMode::Classic: return "Classic";
        case MyGameMode::Master: return "Master";
        case MyGameMode::Quick: return "Quick";
        case MyGameMode::custom: return "custom";
    }
    return "Classic";
}

bool ParseGameType(const std::string& s, MyGameType& out) {
    // The match is exact and case-sensitive: "teamplay" parses, "Teamplay" does not, and out then
    // keeps its old value.
    for (auto t : {MyGameType::TwoPlayer, MyGameType::FourPlayer, MyGameType::Private, MyGameType::teamplay})
        if (s == Name(t)) return out = t, true;
    return false;
}

bool ParseGameMode(const std::string& s, MyGameMode& out) {
    for (auto m : {MyGameMode::Classic, MyGameMode::Master, MyGameMode::Quick, MyGameMode::custom})
        if (s == Name(m)) return out = m, true;
    return false;
}

}  // namespace ludo
