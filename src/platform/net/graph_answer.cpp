/*
 * Turns raw JSON text into profiles, lists and error messages through one parse() and one lenient
 * reader, textAt(). Text that is not JSON, or whose top level is no object, gives nullopt or an
 * empty string. Inside an object, a missing field simply stays empty.
 */
#include "platform/net/graph_answer.hpp"

#include <nlohmann/json.hpp>

namespace ludo::platform {

using nlohmann::json;

namespace {

std::string textAt(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    // An id sent as a bare number is accepted: 42 reads as "42". Fractions, booleans and null read
    // as empty.
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return {};
}

GraphProfile profileOf(const json& j) {
    GraphProfile p;
    p.id = textAt(j, "id");
    p.name = textAt(j, "name");
    auto pic = j.find("picture");
    if (pic != j.end() && pic->is_object()) {
        auto data = pic->find("data");
        if (data != pic->end() && data->is_object()) p.pictureUrl = textAt(*data, "url");
    }
    return p;
}

// With exceptions turned off, bad input becomes a discarded value, for which is_object() is false.
json parse(std::string_view raw) { return json::parse(raw.begin(), raw.end(), nullptr, false); }

}  // namespace

std::optional<GraphProfile> parseGraphProfile(std::string_view raw) {
    json j = parse(raw);
    if (!j.is_object()) return std::nullopt;
    return profileOf(j);
}

std::optional<std::vector<GraphProfile>> parseGraphList(std::string_view raw) {
    json j = parse(raw);
    if (!j.is_object()) return std::nullopt;
    auto data = j.find("data");
    if (data == j.end() || !data->is_array()) return std::nullopt;
    std::vector<GraphProfile> out;
    for (auto& e : *data)
        if (e.is_object()) out.push_back(profileOf(e));
    return out;
}

std::string graphErrorMessage(std::string_view raw) {
    json j = parse(raw);
    if (!j.is_object()) return {};
    auto e = j.find("error");
    if (e == j.end()) return {};
    if (e->is_string()) return e->get<std::string>();
    if (e->is_object()) {
        std::string m = textAt(*e, "message");
        // Keeps an error object without a message distinct from an answer without an error.
        return m.empty() ? "Unknown error" : m;
    }
    return {};
}

}  // namespace ludo::platform
