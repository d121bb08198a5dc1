#include "platform/net/backend_json_client.hpp"

namespace ludo::platform::net {

using nlohmann::json;

namespace {

// Used both for a 200 answer that cannot be decoded and for a failure status that explains
// nothing.
BackendError badAnswer() {
    return {1098, "InvalidResponse", "The game server sent an answer the game does not understand."};
}

// Thrown by the decoders and caught in service(), which turns it into the failure callback.
struct Malformed {};

// Uses find because operator[] on a const json object is undefined behaviour when the key is
// absent.
const json& member(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) throw Malformed();
    return *it;
}
std::string textOf(const json& j, const char* key) {
    const json& v = member(j, key);
    if (!v.is_string()) throw Malformed();
    return v.get<std::string>();
}

}  // namespace

JsonBackendClient::JsonBackendClient(std::string titleId) : titleId_(std::move(titleId)) {}

// The order matters: status 0 has no answer to read, then the service's own error code wins over
// the status, and the status decides last. A 503 with a plain text body gives 1099, and a 404 with
// the same body gives 1098.
BackendError JsonBackendClient::errorFrom(int status, const std::string& body) {
    if (status == 0) return {1097, "ServiceUnavailable", "Cannot reach the game server. Check your connection."};
    // With exceptions off, unreadable text gives a discarded value, which is not an object and so
    // falls through to the status checks.
    json j = json::parse(body, nullptr, false);
    if (j.is_object() && j.contains("errorCode") && j["errorCode"].is_number_integer()) {
        BackendError e;
        e.code = j["errorCode"].get<int>();
        if (auto it = j.find("error"); it != j.end() && it->is_string()) e.error = it->get<std::string>();
        if (auto it = j.find("errorMessage"); it != j.end() && it->is_string()) e.message = it->get<std::string>();
        return e;
    }
    if (status == 413) return {1002, "RequestTooLarge", "The request is too large."};
    if (status >= 500) return {1099, "InternalError", "The game server could not do this just now; please try again."};
    return badAnswer();
}

void JsonBackendClient::deliver(uint64_t id, int status, std::string body) {
    std::lock_guard lk(mu_);
    arrived_.push_back({id, status, std::move(body)});
    anyArrived_.store(true, std::memory_order_release);
}

bool JsonBackendClient::busy() const { return !pending_.empty() || !awaitingRenewal_.empty(); }

void JsonBackendClient::service() {
    // Most frames nothing has come: a deque made for nothing would still cost its allocations.
    if (!anyArrived_.load(std::memory_order_acquire)) return;
    std::vector<Arrived> batch;
    {
        std::lock_guard lk(mu_);
        anyArrived_.store(false, std::memory_order_relaxed);
        if (arrived_.empty()) return;
        batch.assign(std::make_move_iterator(arrived_.begin()), std::make_move_iterator(arrived_.end()));
        arrived_.clear();
    }
    for (auto& a : batch) {
        auto it = pending_.find(a.id);
        if (it == pending_.end()) continue;
        Pending p = std::move(it->second);
        pending_.erase(it);
        json j = a.status == 200 ? json::parse(a.body, nullptr, false) : json();
        if (a.status == 200 && j.is_object() && j.contains("data") && j["data"].is_object()) {
            std::function<void()> answer;
            try {
                answer = p.ok(j["data"]);
            } catch (const Malformed&) {
            } catch (const json::exception&) {
            }
            if (answer)
                answer();
            else if (p.fail)
                p.fail(badAnswer());
        } else {
            BackendError e = a.status == 200 ? badAnswer() : errorFrom(a.status, a.body);
            if (renewFor(p, e)) continue;
            if (p.fail) p.fail(e);
        }
    }
}

bool JsonBackendClient::renewFor(Pending& p, const BackendError& e) {
    if (p.login || p.resent || e.error != "SessionExpired" || !renewal_.renew) return false;
    if (!renewing_ && !ticket_.empty() && p.session != sessions_) {
        // Sent before a renewal that has already happened: the new ticket is there.
        uint64_t id = nextId_++;
        p.resent = true;
        pending_[id] = std::move(p);
        transmitPending(id);
        return true;
    }
    awaitingRenewal_.emplace_back(std::move(p), e);
    if (renewing_) return true;
    renewing_ = true;
    // Usually the game logs in again through this very client, and the answer comes in a later
    // service(); an answer given at once is as good.
    renewal_.renew([this](const BackendError* failed) { renewed(failed); });
    return true;
}

void JsonBackendClient::renewed(const BackendError* failed) {
    renewing_ = false;
    std::deque<std::pair<Pending, BackendError>> waiting;
    waiting.swap(awaitingRenewal_);
    if (!failed) {
        for (auto& [p, e] : waiting) {
            uint64_t id = nextId_++;
            p.resent = true;
            pending_[id] = std::move(p);
            transmitPending(id);
        }
        return;
    }
    const BackendError why = *failed;
    for (auto& [p, e] : waiting)
        if (p.fail) p.fail(e);
    if (renewal_.lost) renewal_.lost(why);
}

void JsonBackendClient::transmitPending(uint64_t id) {
    Pending& p = pending_[id];
    p.session = sessions_;
    // The answer only ever waits in the queue for service(), so the entry outlives this.
    transmit(id, p.call, p.body, ticket_);
}

void JsonBackendClient::send(const char* call, const json& body, DataFn ok, Fail fail, bool login) {
    uint64_t id = nextId_++;
    Pending& p = pending_[id];
    p.ok = std::move(ok);
    p.fail = std::move(fail);
    p.call = call;
    // Texts the game hands us are not always valid UTF-8; never throw for it.
    p.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    p.login = login;
    transmitPending(id);
}

JsonBackendClient::DataFn JsonBackendClient::done(Done ok) {
    // Each answer's decoder runs once, so it hands its callback on rather than copying it.
    return [ok = std::move(ok)](const json&) mutable -> std::function<void()> {
        return [ok = std::move(ok)] {
            if (ok) ok();
        };
    };
}

void JsonBackendClient::sendLogin(const char* call, const json& body, Ok<LoginResult> ok, Fail fail) {
    send(call, body,
         [this, ok = std::move(ok)](const json& d) mutable -> std::function<void()> {
             LoginResult r;
             r.playerId = textOf(d, "PlayerId");
             r.sessionTicket = textOf(d, "SessionTicket");
             const json& created = member(d, "NewlyCreated");
             if (!created.is_boolean()) throw Malformed();
             r.newlyCreated = created.get<bool>();
             return [this, ok = std::move(ok), r = std::move(r)] {
                 ticket_ = r.sessionTicket;
                 ++sessions_;
                 playerId_ = r.playerId;
                 if (ok) ok(r);
             };
         },
         std::move(fail), true);
}

void JsonBackendClient::loginWithCustomId(const std::string& customId, bool createAccount, Ok<LoginResult> ok,
                                          Fail fail) {
    sendLogin("LoginWithCustomId", {{"TitleId", titleId_}, {"CustomId", customId}, {"CreateAccount", createAccount}},
              std::move(ok), std::move(fail));
}

void JsonBackendClient::loginWithFacebook(const std::string& accessToken, bool createAccount, Ok<LoginResult> ok,
                                          Fail fail) {
    sendLogin("LoginWithFacebook",
              {{"TitleId", titleId_}, {"AccessToken", accessToken}, {"CreateAccount", createAccount}}, std::move(ok),
              std::move(fail));
}

void JsonBackendClient::loginWithEmail(const std::string& email, const std::string& password, Ok<LoginResult> ok,
                                       Fail fail) {
    sendLogin("LoginWithEmail", {{"TitleId", titleId_}, {"Email", email}, {"Password", password}}, std::move(ok),
              std::move(fail));
}

void JsonBackendClient::registerWithEmail(const std::string& email, const std::string& password, Ok<LoginResult> ok,
                                          Fail fail) {
    // Only an email is sent, so the request says outright that a user name is not required as
    // well.
    sendLogin("RegisterWithEmail",
              {{"TitleId", titleId_}, {"Email", email}, {"Password", password}, {"RequireBothUsernameAndEmail", false}},
              std::move(ok), std::move(fail));
}

void JsonBackendClient::linkFacebook(const std::string& accessToken, bool forceLink, Done ok, Fail fail) {
    send("LinkFacebookAccount", {{"AccessToken", accessToken}, {"ForceLink", forceLink}}, done(std::move(ok)),
         std::move(fail));
}

void JsonBackendClient::sendRecoveryEmail(const std::string& email, Done ok, Fail fail) {
    send("SendAccountRecoveryEmail", {{"TitleId", titleId_}, {"Email", email}}, done(std::move(ok)), std::move(fail));
}

void JsonBackendClient::getUserData(const std::string& playerId, Ok<UserData> ok, Fail fail) {
    json body = json::object();
    if (!playerId.empty()) body["PlayerId"] = playerId;
    send("GetUserData", body,
         [ok = std::move(ok)](const json& d) mutable -> std::function<void()> {
             const json& data = member(d, "Data");
             if (!data.is_object()) throw Malformed();
             UserData out;
             for (auto& [k, e] : data.items()) {
                 if (!e.is_object()) throw Malformed();
                 UserDataEntry entry;
                 entry.value = textOf(e, "Value");
                 if (auto it = e.find("LastUpdated"); it != e.end() && it->is_number_integer())
                     entry.lastUpdated = it->get<int64_t>();
                 if (auto it = e.find("Permission"); it != e.end() && it->is_string())
                     entry.permission = it->get<std::string>();
                 out[k] = std::move(entry);
             }
             return [ok = std::move(ok), out = std::move(out)] {
                 if (ok) ok(out);
             };
         },
         std::move(fail));
}

void JsonBackendClient::updateUserData(const std::map<std::string, std::string>& changes, bool publicVisibility,
                                       Done ok, Fail fail) {
    // The map turns into a JSON object with one member for each key, and the one permission goes
    // with the whole request.
    send("UpdateUserData", {{"Data", changes}, {"Permission", publicVisibility ? "Public" : "Private"}},
         done(std::move(ok)), std::move(fail));
}

void JsonBackendClient::updateDisplayName(const std::string& displayName, Done ok, Fail fail) {
    send("UpdateUserTitleDisplayName", {{"DisplayName", displayName}}, done(std::move(ok)), std::move(fail));
}

void JsonBackendClient::getFriendsList(bool includeFacebookFriends, Ok<std::vector<FriendInfo>> ok, Fail fail) {
    send("GetFriendsList", {{"IncludeFacebookFriends", includeFacebookFriends}},
         [ok = std::move(ok)](const json& d) mutable -> std::function<void()> {
             const json& list = member(d, "Friends");
             if (!list.is_array()) throw Malformed();
             std::vector<FriendInfo> out;
             for (auto& f : list) {
                 if (!f.is_object()) throw Malformed();
                 FriendInfo info;
                 info.playerId = textOf(f, "PlayerId");
                 if (auto it = f.find("DisplayName"); it != f.end() && it->is_string()) info.displayName = *it;
                 if (auto it = f.find("FacebookId"); it != f.end() && it->is_string()) info.facebookId = *it;
                 if (auto it = f.find("FromFacebook"); it != f.end() && it->is_boolean()) info.fromFacebook = *it;
                 out.push_back(std::move(info));
             }
             return [ok = std::move(ok), out = std::move(out)] {
                 if (ok) ok(out);
             };
         },
         std::move(fail));
}

void JsonBackendClient::addFriend(const std::string& friendPlayerId, Done ok, Fail fail) {
    send("AddFriend", {{"FriendPlayerId", friendPlayerId}}, done(std::move(ok)), std::move(fail));
}

void JsonBackendClient::removeFriend(const std::string& friendPlayerId, Done ok, Fail fail) {
    send("RemoveFriend", {{"FriendPlayerId", friendPlayerId}}, done(std::move(ok)), std::move(fail));
}

void JsonBackendClient::getRealtimeToken(const std::string& appId, Ok<std::string> ok, Fail fail) {
    send("GetRealtimeToken", {{"AppId", appId}},
         [ok = std::move(ok)](const json& d) mutable -> std::function<void()> {
             std::string token = textOf(d, "Token");
             return [ok = std::move(ok), token = std::move(token)] {
                 if (ok) ok(token);
             };
         },
         std::move(fail));
}

void JsonBackendClient::logout() {
    ticket_.clear();
    ++sessions_;
    playerId_.clear();
    // The calls waiting for a renewal belong to the session being left: they keep their refusal.
    std::deque<std::pair<Pending, BackendError>> waiting;
    waiting.swap(awaitingRenewal_);
    for (auto& [p, e] : waiting)
        if (p.fail) p.fail(e);
}

}  // namespace ludo::platform::net
