/*
 * Holds the app's fixed texts and its replaceable service settings. LoadSettings merges a JSON
 * file over the current values, checks the result and stores it only when everything passes.
 * CheckSettings applies the same form rules to the values currently in force, so both paths accept
 * the same identifiers, package names and store links.
 */
#include "base/static_object_strings.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "platform/service_defaults.hpp"

namespace ludo {

// The settings without const are the ones LoadSettings can replace; the const texts below stay as
// compiled.
std::string StaticObjectStrings::AndroidPackageName = "com.korvane.ludo";
std::string StaticObjectStrings::BackendTitleID = platform::kDefaultBackendTitleId;
std::string StaticObjectStrings::RealtimeAppID = platform::kDefaultRealtimeAppId;
std::string StaticObjectStrings::ChatServiceAppID = platform::kDefaultChatAppId;
std::string StaticObjectStrings::notificationTitle = "Ludo Korvane";
std::string StaticObjectStrings::addCoinsHackString = "korvane-coins";
std::string StaticObjectStrings::storePageLink = "https://play.google.com/store/apps/details?id=";
std::string StaticObjectStrings::privacyPolicyLink = "https://ludo.korvane.example/privacy";
const std::string StaticObjectStrings::notificationMessage = "Get your FREE fortune spin!";

const std::string StaticObjectStrings::facebookShareLinkTitle = "I'm playing Ludo Korvane!. Available on Android and iOS.";
const std::string StaticObjectStrings::SharePrivateLinkMessage = "Join me in Ludo Korvane. My PRIVATE ROOM CODE is:";
const std::string StaticObjectStrings::SharePrivateLinkMessage2 = "Download Ludo Korvane from:";
const std::string StaticObjectStrings::ShareScreenShotText =
    "I finished game in Ludo Korvane. It's my score :-) Join me and download Ludo Korvane:";
const std::string StaticObjectStrings::facebookInviteMessage = "Come play this great game!";
const std::string StaticObjectStrings::waitingForOpponent = "Waiting for your opponent";

const std::array<std::string, 8> StaticObjectStrings::bidValuesStrings{"500", "2000", "10k", "50k",
                                                                       "250k", "1M", "2M", "5M"};

const std::array<std::string, 18> StaticObjectStrings::chatMessages{
    "Please don't kill", "Play Fast",   "I will eat you", "You are good", "Well played",  "Today is your day",
    "Hehehe",            "Unlucky",     "Thanks",         "Yeah",         "Remove Blockade", "Good Game",
    "Oops",              "Today is my day", "All the best", "Hi",         "Hello",        "Nice move"};

const std::array<std::string, 6> StaticObjectStrings::chatNames{"Motivate", "Emoticons", "Cheers",
                                                                "Gags",     "Laughing",  "Talking"};

// Rows follow the order of chatNames: index 1 is "Emoticons" there and the row starting with ":)"
// here. Moving or adding a category means changing both arrays.
const std::array<std::array<std::string, 6>, 6> StaticObjectStrings::chatMessagesExtended{{
    {"Never give up", "You can do it", "I know you have it in you!", "You play like a pro!", "You can win now!",
     "You're great!"},
    {":)", ":(", ":o", ";D", ":P", ":|"},
    {"Keep it going", "Go opponents!", "Fabulastic", "You're awesome", "Best shot ever", "That was amazing"},
    {"OMG", "LOL", "ROFL", "O'RLY?!", "CYA", "YOLO"},
    {"Hahaha!!!", "Ho ho ho!!!", "Mwhahahaa", "Jejeje", "Booooo!", "Muuuuuuuhhh!"},
    {"Yes", "No", "I don't know", "Maybe", "Definitely", "Of course"},
}};

namespace {
// Accepts the plain 8-4-4-4-12 form in either letter case, without surrounding braces.
const std::regex kGuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
const std::regex kTitle("^[0-9a-fA-F]{5}$");
// At least one dot is required and every part starts with a letter: "com.korvane.ludo" passes,
// while "ludo" and "com.2go" do not.
const std::regex kPackage("^[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)+$");
std::string trim(const std::string& s) {
    // For " ab " a is 1 and b is 2, so two characters are kept. Text of nothing but whitespace has
    // no first character to keep and gives an empty string.
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
}  // namespace

namespace {
struct Settings {
    // Both callers fill these by position, and all five are strings, so a changed order here would
    // still compile but check values against the wrong rules.
    std::string AndroidPackageName, BackendTitleID, RealtimeAppID, ChatServiceAppID, storePageLink;
};
// Returns the message for the first rule broken, in the order below; an empty string means all
// five passed.
std::string checkForms(const Settings& s) {
    if (!std::regex_match(s.AndroidPackageName, kPackage)) return "AndroidPackageName must be a reverse-domain name";
    if (!std::regex_match(s.BackendTitleID, kTitle)) return "BackendTitleID must be 5 hexadecimal characters";
    if (!std::regex_match(s.RealtimeAppID, kGuid)) return "RealtimeAppID must be a GUID";
    if (!std::regex_match(s.ChatServiceAppID, kGuid)) return "ChatServiceAppID must be a GUID";
    // The length test must come first: for a shorter string the unsigned size() - 3 would wrap
    // round and substr would throw.
    if (s.storePageLink.size() < 3 || s.storePageLink.substr(s.storePageLink.size() - 3) != "id=")
        return "storePageLink must end with id=";
    return {};
}
}  // namespace

std::string StaticObjectStrings::CheckSettings() {
    return checkForms({AndroidPackageName, BackendTitleID, RealtimeAppID, ChatServiceAppID, storePageLink});
}

bool StaticObjectStrings::LoadSettings(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read settings file " + path;
        return false;
    }
    // With exceptions turned off, malformed text yields a discarded value, which is no object
    // either and so is refused by the next test.
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
        if (error) *error = "settings file " + path + " is not a JSON object";
        return false;
    }
    // fields and names are parallel: the same index must mean the same setting in both. The fixed
    // indexes further down rely on this order as well, 2 and 3 for the two GUIDs and 6 for the
    // store link.
    std::string* fields[] = {&AndroidPackageName, &BackendTitleID,   &RealtimeAppID,     &ChatServiceAppID,
                             &notificationTitle,  &addCoinsHackString, &storePageLink,   &privacyPolicyLink};
    const char* names[] = {"AndroidPackageName", "BackendTitleID", "RealtimeAppID",      "ChatServiceAppID",
                           "notificationTitle",  "addCoinsHackString", "storePageLink", "privacyPolicyLink"};
    // Read into copies first: a file that is refused must leave every setting as it was.
    std::string values[std::size(names)];
    // Starting from the current values lets a file name just the settings it changes; the rest
    // carry over.
    for (size_t i = 0; i < std::size(names); ++i) values[i] = *fields[i];
    for (auto& [key, value] : j.items()) {
        bool known = false;
        for (size_t i = 0; i < std::size(names); ++i) {
            if (key != names[i]) continue;
            known = true;
            if (!value.is_string()) {
                if (error) *error = "setting " + key + " must be a string";
                return false;
            }
            values[i] = value.get<std::string>();
        }
        // A misspelled key is refused with its name rather than ignored, which would leave the old
        // value in force unnoticed.
        if (!known) {
            if (error) *error = "unknown setting " + key;
            return false;
        }
    }
    // Identifiers copied with a stray space or line end still name the same application.
    values[2] = trim(values[2]);
    values[3] = trim(values[3]);
    // The check runs on the merged set after trimming, so a GUID with a trailing line end passes,
    // and values carried over are checked along with those from the file.
    std::string bad = checkForms({values[0], values[1], values[2], values[3], values[6]});
    if (!bad.empty()) {
        if (error) *error = bad;
        return false;
    }
    // Every refusal has returned by now, so the settings change together or not at all.
    for (size_t i = 0; i < std::size(names); ++i) *fields[i] = std::move(values[i]);
    return true;
}

}  // namespace ludo
