/*
 * Answers requests by splitting the target into path and query and trying one route after another
 * in handle(). Pictures, logins and token checks come first, as they need no session; the routes
 * after them share one session lookup. A login packs the granted permissions into the signed
 * token, and session() unpacks them again, so no session is stored here. The identity maps are
 * filled by the constructor and only read afterwards, which is why they are read without a lock;
 * mu_ guards the base address and the counter.
 */
#include "services/social/social_core.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "services/social/picture.hpp"

namespace ludo::social {

using nlohmann::json;

namespace {

// A permission in neither list is declined at login. Names must not hold a comma, because granted
// ones are joined with commas inside the token and split there again by session().
const std::vector<std::string> kReadPermissions = {"public_profile", "email", "user_friends"};
// Granted when asked for; the game never asks, but a share answered with a
// post id (which earns no reward) can only be seen with it.
const std::vector<std::string> kPublishPermissions = {"publish_actions"};

// Paths and bodies come from anyone: a stray byte that is not UTF-8 must not
// make writing the answer throw.
std::string dumpJson(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// status is the HTTP status, while code is the number inside the JSON error object; the two are
// independent.
SocialReply error(int status, int code, const std::string& message, const char* type = "OAuthException") {
    return {status, dumpJson(json{{"error", {{"message", message}, {"type", type}, {"code", code}}}})};
}

// A percent sign without two hex digits after it is kept as it stands: "a%20b" gives "a b", but
// "5%" stays "5%". The digits are checked before std::stoi, so it cannot throw.
std::string urlDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splitting comes before decoding, so an encoded separator stays in its value: "a=1%262&b" gives a
// = "1&2" and an empty b. When a key is repeated, the last value wins.
std::map<std::string, std::string> parseQuery(std::string_view q) {
    std::map<std::string, std::string> out;
    while (!q.empty()) {
        auto amp = q.find('&');
        auto part = q.substr(0, amp);
        auto eq = part.find('=');
        out[urlDecode(part.substr(0, eq))] = eq == std::string_view::npos ? "" : urlDecode(part.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return out;
}

// "id,name,picture.width(100).height(100)" → field name → its modifiers.
std::map<std::string, std::map<std::string, std::string>> parseFields(const std::string& fields) {
    std::map<std::string, std::map<std::string, std::string>> out;
    size_t pos = 0;
    // The bound includes the end, so an empty text or a trailing comma yields one empty name,
    // which is erased after the loop.
    while (pos <= fields.size()) {
        size_t comma = fields.find(',', pos);
        std::string f = fields.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t dot = f.find('.');
        auto& mods = out[f.substr(0, dot)];
        while (dot != std::string::npos) {
            size_t next = f.find('.', dot + 1);
            std::string m = f.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
            auto open = m.find('(');
            // For "width(100)" open is 5 and the size 10, so the value is the 3 characters from
            // position 6. A modifier without closed parentheses is skipped.
            if (open != std::string::npos && m.back() == ')') mods[m.substr(0, open)] = m.substr(open + 1, m.size() - open - 2);
            dot = next;
        }
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    out.erase("");
    return out;
}

// Text that is not one to four digits gives the fallback, so std::stoi cannot overflow. Numbers
// are then clamped: "0" becomes 1 and "9999" becomes 512, but "12345" gives the fallback.
int dimension(const std::map<std::string, std::string>& mods, const char* key, int fallback) {
    auto it = mods.find(key);
    if (it == mods.end() || it->second.empty() || it->second.size() > 4 ||
        !std::all_of(it->second.begin(), it->second.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fallback;
    return std::clamp(std::stoi(it->second), 1, 512);
}

// Keyed hash of the label under the secret, so another label would give an unrelated key from the
// same secret. Changing the label or the secret makes the tokens issued before fail their check.
std::string derive(const std::string& secret, const char* label) {
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(label), std::strlen(label),
                       reinterpret_cast<const unsigned char*>(secret.data()),
                       std::min<size_t>(secret.size(), crypto_generichash_KEYBYTES_MAX));
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

bool has(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

// options is moved from in the first initializer, so later ones read options_, which is declared
// before them. hardware_concurrency may return 0; the clamp then still leaves one password slot,
// without which every check would block forever.
SocialCore::SocialCore(SocialOptions options, std::vector<Identity> identities, const std::string& secret)
    : options_(std::move(options)),
      passwordSlots_(static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u))),
      signer_(derive(secret, "ludo social access token")),
      loginsByUser_(options_.freeLoginFailures, options_.maxLoginDelaySeconds, 15 * 60, 100000),
      loginsByAddress_(options_.freeLoginFailures, options_.maxLoginDelaySeconds, 15 * 60, 100000) {
    for (auto& i : identities) {
        pictureIds_.insert(i.id);
        // The friends' ids must be collected before the identity is moved into the map on the next
        // step. If an id came twice, emplace would keep the first.
        for (auto& f : i.friends) pictureIds_.insert(f.id);
        identities_.emplace(i.id, std::move(i));
    }
    baseUrl_ = options_.baseUrl;
}

void SocialCore::setBaseUrl(std::string url) {
    std::lock_guard lk(mu_);
    baseUrl_ = std::move(url);
}

std::string SocialCore::baseUrl() const {
    std::lock_guard lk(mu_);
    return baseUrl_;
}

// A clock given in the options drives token expiry and login waits alike.
int64_t SocialCore::now() const { return options_.clock ? options_.clock() : protocol::unixNow(); }

// With an empty base this calls baseUrl(), which locks mu_, so it must not be called while mu_ is
// held.
std::string SocialCore::pictureUrl(std::string_view base, const std::string& id, int w, int h) const {
    return (base.empty() ? baseUrl() : std::string(base)) + "/picture/" + id + "?width=" + std::to_string(w) +
           "&height=" + std::to_string(h);
}

bool SocialCore::checkPassword(const Identity& who, const std::string& password) {
    if (password.size() > 1024) return false;
    // Blocks while all slots are taken. The verify call is a C function that does not throw, so
    // release is always reached; a return added between the two would lose a slot for good.
    passwordSlots_.acquire();
    bool ok = crypto_pwhash_str_verify(who.passwordHash.c_str(), password.data(), password.size()) == 0;
    passwordSlots_.release();
    return ok;
}

// Gives nothing for an empty token, one the signer rejects, one without the "perms:" mark, or a
// user who is not listed. That last test lets callers use identities_.at() without a throw.
// "perms:public_profile,email" becomes two permissions.
std::optional<SocialCore::Session> SocialCore::session(std::string_view token) const {
    if (token.empty()) return std::nullopt;
    auto claims = signer_.verify(std::string(token), now());
    if (!claims || claims->appId.rfind("perms:", 0) != 0 || !identities_.count(claims->user)) return std::nullopt;
    Session s{claims->user, {}};
    std::string perms = claims->appId.substr(6);
    size_t pos = 0;
    while (pos < perms.size()) {
        size_t c = perms.find(',', pos);
        s.permissions.push_back(perms.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    return s;
}

std::optional<backend::SocialIdentity> SocialCore::verifyAccessToken(const std::string& token) {
    auto s = session(token);
    if (!s) return std::nullopt;
    return backend::SocialIdentity{s->userId, identities_.at(s->userId).name};
}

// An unknown user gives an empty list, the same as one with no playing friends.
std::vector<std::string> SocialCore::friendsWhoPlay(const std::string& userId) {
    std::vector<std::string> out;
    auto it = identities_.find(userId);
    if (it == identities_.end()) return out;
    for (auto& f : it->second.friends)
        if (f.plays) out.push_back(f.id);
    return out;
}

SocialReply SocialCore::handle(std::string_view method, std::string_view target, std::string_view body,
                               std::string_view accessToken, std::string_view base, std::string_view peer) {
    if (target.size() > 4096 || body.size() > 64 * 1024) return error(413, 100, "The request is too large.");
    auto q = target.find('?');
    std::string path(target.substr(0, q));
    auto query = parseQuery(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));
    // A target without its leading slash is accepted: "me" is handled as "/me".
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    std::string token(accessToken);
    // The token passed by the caller wins; the query parameter counts only when that one is empty.
    if (token.empty() && query.count("access_token")) token = query["access_token"];

    if (method == "GET" && path.rfind("/picture/", 0) == 0) {
        std::string id = path.substr(9);
        if (!pictureIds_.count(id)) return error(404, 803, "No such picture.", "GraphMethodException");
        // The height falls back to the width, so "?width=100" gives a 100 by 100 picture and no
        // size at all gives 50 by 50.
        int w = dimension({{"w", query["width"]}}, "w", 50), h = dimension({{"h", query["height"]}}, "h", w);
        return {200, profilePicturePng(id, w, h), "image/png"};
    }

    if (method == "POST" && path == "/oauth/login") {
        json j = json::parse(body.begin(), body.end(), nullptr, false);
        if (!j.is_object() || !j.contains("user") || !j["user"].is_string() || !j.contains("password") ||
            !j["password"].is_string())
            return error(400, 100, "Login needs a user and a password.");
        const std::string& user = j["user"].get_ref<const std::string&>();
        std::string who = "user:" + user.substr(0, 256);
        std::string from(peer.substr(0, 64));
        int64_t t = now();
        // One attempt covers both throttles, by user and by address. The wait is looked at before
        // the password, so a refused try costs no hash and takes no slot.
        backend::LoginTry attempt(loginsByUser_, who, loginsByAddress_, from, t);
        if (int64_t wait = attempt.wait(); wait > 0) {
            auto line = loginRefusals_.note("social login refused: too many failed tries for the user or from " +
                                                (from.empty() ? std::string("this process") : from),
                                            t);
            // note() may return an empty line, in which case nothing is logged for this refusal.
            if (!line.empty() && options_.log) options_.log(line);
            SocialReply r = error(429, 4, "Too many failed logins; please wait " + std::to_string(wait) +
                                              (wait == 1 ? " second" : " seconds") + " and try again.");
            // The HTTP route sends this as the Retry-After header.
            r.retryAfter = wait;
            return r;
        }
        auto it = identities_.find(user);
        const std::string& pw = j["password"].get_ref<const std::string&>();
        if (it == identities_.end() || !checkPassword(it->second, pw)) {
            // The time is read again because the check may have waited for a slot. An unknown name
            // and a wrong password get the same answer.
            attempt.failed(now());
            return error(401, 190, "The user name or the password is wrong.");
        }
        attempt.succeeded();
        std::vector<std::string> granted, declined;
        // Asking for "email" and "foo" grants public_profile and email and declines foo. Entries
        // that are not texts and repeats are skipped, and a list that is missing or not an array
        // leaves public_profile alone.
        if (auto p = j.find("permissions"); p != j.end() && p->is_array()) {
            for (auto& e : *p) {
                if (!e.is_string()) continue;
                auto s = e.get<std::string>();
                if (has(granted, s) || has(declined, s)) continue;
                (has(kReadPermissions, s) || has(kPublishPermissions, s) ? granted : declined).push_back(s);
                // Reading stops once 33 different names are sorted, which bounds both the work and
                // the answer.
                if (granted.size() + declined.size() > 32) break;
            }
        }
        if (!has(granted, "public_profile")) granted.insert(granted.begin(), "public_profile");
        std::string perms;
        for (auto& g : granted) perms += (perms.empty() ? "" : ",") + g;
        // Read again after the password check, so the token and expires_at count from the same
        // moment.
        t = now();
        if (options_.log) options_.log("social login: " + it->first);
        return {200, json{{"access_token", signer_.issue(it->first, "perms:" + perms, options_.tokenTtlSeconds, t)},
                          {"user_id", it->first},
                          {"permissions", granted},
                          {"declined_permissions", declined},
                          {"expires_at", t + options_.tokenTtlSeconds}}
                         .dump(-1, ' ', false, json::error_handler_t::replace)};
    }

    if (method == "GET" && path == "/debug_token") {
        auto s = session(query["input_token"]);
        // A bad token is a valid question here, so the answer is status 200 with is_valid false,
        // not an error.
        if (!s) return {200, dumpJson(json{{"data", {{"is_valid", false}}}})};
        return {200, dumpJson(json{{"data", {{"is_valid", true}, {"user_id", s->userId}, {"scopes", s->permissions}}}})};
    }

    // The routes below need a valid token and speak for its owner.
    auto s = session(token);
    if (!s) return error(401, 190, "Invalid OAuth access token.");
    const Identity& me = identities_.at(s->userId);

    // The owner's own id works like "me"; another person's id falls through to the 404 at the end.
    if (method == "GET" && (path == "/me" || path == "/" + me.id)) {
        auto fields = parseFields(query.count("fields") ? query["fields"] : "id,name");
        json out = json::object();
        for (auto& [f, mods] : fields) {
            if (f == "id") out["id"] = me.id;
            if (f == "name") out["name"] = me.name;
            if (f == "picture") {
                int w = dimension(mods, "width", 50), h = dimension(mods, "height", w);
                out["picture"] = {{"data", {{"height", h}, {"width", w}, {"is_silhouette", false},
                                            {"url", pictureUrl(base, me.id, w, h)}}}};
            }
        }
        // The id is answered even when the fields did not ask for it; unknown field names are
        // ignored.
        if (!out.contains("id")) out["id"] = me.id;
        return {200, dumpJson(out)};
    }

    if (method == "GET" && (path == "/me/invitable_friends" || path == "/me/friends")) {
        if (!has(s->permissions, "user_friends"))
            return error(403, 200, "The user_friends permission is needed.", "OAuthException");
        // Both routes walk the same list: /me/friends takes those who play, /me/invitable_friends
        // the others.
        bool playing = path == "/me/friends";
        auto fields = parseFields(query.count("fields") ? query["fields"] : "id,name");
        size_t limit = 25;
        // Six digits at most, so std::stoul cannot overflow; anything else keeps 25. A limit of 0
        // is accepted and returns just the count.
        if (auto& l = query["limit"]; !l.empty() && l.size() < 7 &&
                                      std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; }))
            limit = std::stoul(l);
        json data = json::array();
        size_t total = 0;
        for (auto& f : me.friends) {
            if (f.plays != playing) continue;
            ++total;
            // Goes on instead of stopping, so the total covers the whole group: 40 matching
            // friends with the default limit give 25 entries and a total_count of 40.
            if (data.size() >= limit) continue;
            json e = json::object();
            for (auto& [name, mods] : fields) {
                if (name == "id") e["id"] = f.id;
                if (name == "name") e["name"] = f.name;
                if (name == "picture") {
                    int w = dimension(mods, "width", 50), h = dimension(mods, "height", w);
                    e["picture"] = {{"data", {{"height", h}, {"width", w}, {"is_silhouette", false},
                                              {"url", pictureUrl(base, f.id, w, h)}}}};
                }
            }
            data.push_back(std::move(e));
        }
        return {200, dumpJson(json{{"data", data}, {"summary", {{"total_count", total}}}})};
    }

    if (method == "POST" && path == "/me/apprequests") {
        json j = json::parse(body.begin(), body.end(), nullptr, false);
        if (!j.is_object() || !j.contains("message") || !j["message"].is_string() || !j.contains("to") ||
            !j["to"].is_array() || j["to"].empty() || j["to"].size() > 50)
            return error(400, 100, "An app request needs a message and 1 to 50 recipients.");
        json to = json::array();
        // One bad recipient refuses the whole request, before the counter moves. Friends count
        // whether they play or not.
        for (auto& t : j["to"]) {
            if (!t.is_string()) return error(400, 100, "Recipients are user ids.");
            auto id = t.get<std::string>();
            bool isFriend = std::any_of(me.friends.begin(), me.friends.end(), [&](const Friend& f) { return f.id == id; });
            if (!isFriend) return error(400, 2, "You can only send requests to your friends.", "FacebookApiException");
            to.push_back(id);
        }
        // Locked only for the counter, which shares are numbered from as well. The first number
        // drawn gives request "1000001", and a new SocialCore starts over.
        std::lock_guard lk(mu_);
        return {200, dumpJson(json{{"request", std::to_string(1000000 + ++counter_)}, {"to", to}})};
    }

    if (method == "POST" && path == "/me/feed") {
        json j = json::parse(body.begin(), body.end(), nullptr, false);
        if (!j.is_object() || !j.contains("link") || !j["link"].is_string() || j["link"].get<std::string>().empty())
            return error(400, 100, "A share needs a link.");
        // Logged before the permission check, so a share that gets no post id is recorded too.
        if (options_.log) options_.log("social share by " + me.id);
        // The share dialog answers a post id only to apps allowed to publish;
        // the game asks for read permissions alone, so it gets none.
        if (!has(s->permissions, "publish_actions")) return {200, "{}"};
        std::lock_guard lk(mu_);
        return {200, dumpJson(json{{"id", me.id + "_" + std::to_string(++counter_)}})};
    }

    // A known path with the wrong method ends here as well. The cut at 100 bytes may split a UTF-8
    // character, which dumpJson replaces instead of throwing.
    return error(404, 803, "Unknown path components: " + path.substr(0, 100), "OAuthException");
}

}  // namespace ludo::social
