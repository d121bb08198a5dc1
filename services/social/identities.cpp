/*
 * Turns the JSON text of an identities file into checked records and throws at the first fault, so
 * a caller gets the whole list or nothing. loadIdentitiesFile reads the file and hands its bytes
 * to parseIdentities, which takes the text fields through text(). A description of the current
 * place is passed down and put in front of the messages, and the loader adds the path.
 */
#include "services/social/identities.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

namespace ludo::social {

namespace {

using nlohmann::json;

// A missing key gives an empty text when it is not required; a key that is present must pass the
// checks either way. The length is counted in bytes, not characters.
std::string text(const json& o, const char* key, const std::string& where, const IdentityLimits& l, bool required) {
    auto it = o.find(key);
    if (it == o.end()) {
        if (required) throw std::runtime_error(where + ": \"" + key + "\" is missing");
        return {};
    }
    if (!it->is_string()) throw std::runtime_error(where + ": \"" + key + "\" must be a text");
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > l.maxTextBytes) throw std::runtime_error(where + ": \"" + key + "\" is too long");
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // be refused as control characters.
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20) throw std::runtime_error(where + ": \"" + key + "\" holds a control character");
    return s;
}

}  // namespace

std::vector<Identity> parseIdentities(std::string_view body, const IdentityLimits& l) {
    if (body.size() > l.maxFileBytes) throw std::runtime_error("identities file is too large");
    // With exceptions off, a syntax error comes back as a discarded value, which the next line
    // turns into a runtime_error like the other faults.
    json j = json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded()) throw std::runtime_error("identities file is not valid JSON");
    if (!j.is_object() || !j.contains("identities") || !j["identities"].is_array())
        throw std::runtime_error("identities file needs an \"identities\" list");
    const json& list = j["identities"];
    if (list.size() > l.maxIdentities) throw std::runtime_error("identities file lists too many identities");
    std::vector<Identity> out;
    std::set<std::string> ids;
    size_t index = 0;
    for (const json& e : list) {
        // Entries count from 0; once the id is read it is added, as in "identity 0 (u1)".
        std::string where = "identity " + std::to_string(index++);
        if (!e.is_object()) throw std::runtime_error(where + " is not an object");
        Identity id;
        id.id = text(e, "id", where, l, true);
        if (id.id.empty()) throw std::runtime_error(where + ": \"id\" is empty");
        where += " (" + id.id + ")";
        id.name = text(e, "name", where, l, true);
        id.passwordHash = text(e, "password_hash", where, l, true);
        if (id.passwordHash.rfind("$argon2id$", 0) != 0)
            throw std::runtime_error(where + ": \"password_hash\" must be an Argon2id hash text");
        if (!ids.insert(id.id).second) throw std::runtime_error(where + ": the id is listed twice");
        if (auto f = e.find("friends"); f != e.end()) {
            if (!f->is_array()) throw std::runtime_error(where + ": \"friends\" must be a list");
            if (f->size() > l.maxFriends) throw std::runtime_error(where + ": too many friends");
            std::set<std::string> seen;
            size_t fi = 0;
            for (const json& fe : *f) {
                std::string fw = where + " friend " + std::to_string(fi++);
                if (!fe.is_object()) throw std::runtime_error(fw + " is not an object");
                Friend fr;
                fr.id = text(fe, "id", fw, l, true);
                // Nobody can be their own friend, but a friend's id need not be listed as an
                // identity.
                if (fr.id.empty() || fr.id == id.id) throw std::runtime_error(fw + ": bad id");
                fr.name = text(fe, "name", fw, l, true);
                if (auto p = fe.find("plays"); p != fe.end()) {
                    if (!p->is_boolean()) throw std::runtime_error(fw + ": \"plays\" must be true or false");
                    fr.plays = p->get<bool>();
                }
                // A friend listed twice is kept once, with the first entry's name and plays flag;
                // a repeated identity id is an error instead.
                if (seen.insert(fr.id).second) id.friends.push_back(std::move(fr));
            }
        }
        out.push_back(std::move(id));
    }
    return out;
}

std::vector<Identity> loadIdentitiesFile(const std::string& path, const IdentityLimits& limits) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read identities file " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        return parseIdentities(ss.str(), limits);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

}  // namespace ludo::social
