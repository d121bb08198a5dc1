#include "platform/net/social_json_sdk.hpp"

#include <nlohmann/json.hpp>

#include "platform/credential_store.hpp"
#include "platform/net/graph_answer.hpp"

namespace ludo::platform::net {

using nlohmann::json;

namespace {

// Status 0 ignores the body. Otherwise a message found in it wins, and a 503 without one gives
// "The social network answered 503."
std::string failureText(int status, const std::string& body) {
    if (status == 0) return "Cannot reach the social network.";
    std::string m = graphErrorMessage(body);
    return m.empty() ? "The social network answered " + std::to_string(status) + "." : m;
}

// The graph's code for an access token it no longer takes (expired, revoked or forged).
constexpr int kInvalidTokenCode = 190;

}  // namespace

void JsonSocialSdk::restoreSession() {
    if (!store_ || token_) return;
    auto text = store_->Get(SessionEntry);
    if (!text) return;
    json j = json::parse(*text, nullptr, false);
    if (!j.is_object() || !j.contains("token") || !j["token"].is_string() || !j.contains("user_id") ||
        !j["user_id"].is_string() || j["token"].get_ref<const std::string&>().empty()) {
        store_->Delete(SessionEntry);  // damaged: a login screen is better than a login that cannot work
        return;
    }
    AccessToken t;
    t.tokenString = j["token"];
    t.userId = j["user_id"];
    if (auto p = j.find("permissions"); p != j.end() && p->is_array())
        for (auto& e : *p)
            if (e.is_string()) t.permissions.push_back(e);
    token_ = std::move(t);
}

void JsonSocialSdk::saveSession() {
    if (!store_ || !token_) return;
    json j = {{"token", token_->tokenString}, {"user_id", token_->userId}, {"permissions", token_->permissions}};
    // Not kept is not fatal: this run goes on logged in, the next one asks again.
    store_->Set(SessionEntry, j.dump(-1, ' ', false, json::error_handler_t::replace));
}

void JsonSocialSdk::logOut() {
    token_.reset();
    if (store_) store_->Delete(SessionEntry);
}

void JsonSocialSdk::noteRefusal(int status, const std::string& body) {
    if (status != 401 || !token_) return;
    json j = json::parse(body, nullptr, false);
    if (!j.is_object()) return;
    auto e = j.find("error");
    if (e == j.end() || !e->is_object()) return;
    auto code = e->find("code");
    if (code != e->end() && code->is_number_integer() && code->get<int>() == kInvalidTokenCode) logOut();
}

void JsonSocialSdk::post(std::function<void()> fn) { posted_.push_back(std::move(fn)); }

void JsonSocialSdk::request(const std::string& method, const std::string& target, const std::string& body,
                            Answer answer) {
    uint64_t id = nextId_++;
    pending_[id] = std::move(answer);
    // The token is read now, so a later logOut() does not change this call. The string is a
    // temporary that ends with the statement: a transmit() that sends later needs its own copy.
    transmit(id, method, target, body, token_ ? token_->tokenString : std::string());
}

void JsonSocialSdk::deliver(uint64_t id, int status, std::string body) {
    std::lock_guard lk(mu_);
    arrived_.emplace_back(id, status, std::move(body));
}

void JsonSocialSdk::service() {
    // Swapped out first, so what these callbacks post waits for the next service() instead of
    // growing the deque being walked.
    std::deque<std::function<void()>> now;
    now.swap(posted_);
    for (auto& fn : now) fn();
    std::deque<std::tuple<uint64_t, int, std::string>> batch;
    {
        // Held only for the swap: mu_ is not recursive, and an answer may start a request whose
        // transmit() delivers at once.
        std::lock_guard lk(mu_);
        batch.swap(arrived_);
    }
    for (auto& [id, status, body] : batch) {
        auto it = pending_.find(id);
        if (it == pending_.end()) continue;
        // Taken out before it runs, so a second delivery for the same id finds nothing and is
        // dropped above.
        Answer a = std::move(it->second);
        pending_.erase(it);
        a(status, body);
    }
}

void JsonSocialSdk::init(std::function<void()> done) {
    post([this, done = std::move(done)] {
        initialized_ = true;
        restoreSession();
        if (done) done();
    });
}

void JsonSocialSdk::logInWithReadPermissions(const std::vector<std::string>& permissions,
                                             std::function<void(const SocialResult&)> done) {
    if (!login_) {
        post([done = std::move(done)] {
            SocialResult r;
            r.cancelled = true;
            if (done) done(r);
        });
        return;
    }
    json body = {{"user", login_->user}, {"password", login_->password}, {"permissions", permissions}};
    request("POST", "/oauth/login", body.dump(-1, ' ', false, json::error_handler_t::replace),
            [this, done = std::move(done)](int status, const std::string& text) {
                SocialResult r;
                r.rawResult = text;
                json j = status == 200 ? json::parse(text, nullptr, false) : json();
                if (j.is_object() && j.contains("access_token") && j["access_token"].is_string() &&
                    j.contains("user_id") && j["user_id"].is_string()) {
                    AccessToken t;
                    t.tokenString = j["access_token"];
                    t.userId = j["user_id"];
                    if (j.contains("permissions") && j["permissions"].is_array())
                        for (auto& p : j["permissions"])
                            if (p.is_string()) t.permissions.push_back(p);
                    token_ = std::move(t);
                    saveSession();
                } else {
                    r.error = failureText(status, text);
                }
                if (done) done(r);
            });
}

void JsonSocialSdk::api(const std::string& query, std::function<void(const SocialResult&)> done) {
    std::string target = query.empty() || query[0] != '/' ? "/" + query : query;
    request("GET", target, "", [this, done = std::move(done)](int status, const std::string& text) {
        SocialResult r;
        r.rawResult = text;
        if (status != 200) {
            r.error = failureText(status, text);
            noteRefusal(status, text);
        }
        if (done) done(r);
    });
}

void JsonSocialSdk::appRequest(const std::string& message, const std::vector<std::string>& to,
                               std::function<void(const SocialResult&)> done) {
    if (dialogsCancelled_) {
        post([done = std::move(done)] {
            SocialResult r;
            r.cancelled = true;
            r.rawResult = R"({"cancelled":true})";
            if (done) done(r);
        });
        return;
    }
    json body = {{"message", message}, {"to", to}};
    request("POST", "/me/apprequests", body.dump(-1, ' ', false, json::error_handler_t::replace),
            [done = std::move(done)](int status, const std::string& text) {
                SocialResult r;
                r.rawResult = text;
                if (status != 200) r.error = failureText(status, text);
                if (done) done(r);
            });
}

void JsonSocialSdk::shareLink(const std::string& url, const std::string& title,
                              std::function<void(const ShareResult&)> done) {
    if (dialogsCancelled_) {
        post([done = std::move(done)] {
            ShareResult r;
            r.cancelled = true;
            if (done) done(r);
        });
        return;
    }
    json body = {{"link", url}, {"name", title}};
    request("POST", "/me/feed", body.dump(-1, ' ', false, json::error_handler_t::replace),
            [done = std::move(done)](int status, const std::string& text) {
                ShareResult r;
                r.rawResult = text;
                if (status != 200) {
                    r.error = failureText(status, text);
                } else if (auto p = parseGraphProfile(text)) {
                    r.postId = p->id;
                }
                if (done) done(r);
            });
}

void JsonSocialSdk::downloadPicture(const std::string& url, std::function<void(const std::string& bytes)> done) {
    request("GET", url, "", [done = std::move(done)](int status, const std::string& bytes) {
        // Failure arrives as an empty string, which the caller cannot tell from an empty picture.
        if (done) done(status == 200 ? bytes : std::string());
    });
}

}  // namespace ludo::platform::net
