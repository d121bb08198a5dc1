/*
 * Wires a storage, a password pool and a core together anew for each test, then sends requests
 * through the core's handle. Most go through call, which turns JSON into text for raw, and raw
 * parses the reply into an Answer; guest and userData build on call. The core reads the clock and
 * the social network through the fixture, so a test changes now or social between calls and the
 * next call sees it.
 */
#pragma once
// A backend core over a fresh SQLite file, with a clock the test moves and a
// social network that knows the tokens the test hands it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "services/backend/backend_core.hpp"
#include "services/protocol/defaults.hpp"

namespace ludo::test {

using nlohmann::json;

// Two random numbers in the name keep test programs that run at once apart.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("ludo-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error code remove_all reports failure there instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

class FakeSocial : public backend::SocialVerifier {
public:
    std::map<std::string, backend::SocialIdentity> tokens;
    std::map<std::string, std::vector<std::string>> playingFriends;
    std::optional<backend::SocialIdentity> verifyAccessToken(const std::string& t) override {
        auto it = tokens.find(t);
        if (it == tokens.end()) return std::nullopt;
        return it->second;
    }
    // An id without an entry gets an empty list, since operator[] makes one.
    std::vector<std::string> friendsWhoPlay(const std::string& id) override { return playingFriends[id]; }
};

// data() throws when the body has no "data", so check ok() first. retryAfter is filled by from
// alone and stays 0 otherwise.
struct Answer {
    int status = 0;
    json body;
    int64_t retryAfter = 0;
    bool ok() const { return status == 200; }
    std::string error() const { return body.value("error", std::string()); }
    const json& data() const { return body.at("data"); }
};

// Fixed, so a test can check the core's tokens with its own signer.
inline const std::string kSecret(32, 'k');

class BackendFixture : public ::testing::Test {
protected:
    explicit BackendFixture(backend::Limits limits = {}, size_t passwordQueue = 64, backend::AbuseLimits abuse = {}) {
        storage = backend::openSqliteStorage({dir / "backend.sqlite"});
        // The cheapest cost libsodium allows: these tests are about the flows.
        passwords = std::make_unique<backend::PasswordPool>(2, passwordQueue, backend::PasswordCost{1, 8192});
        backend::BackendOptions o;
        o.titleId = protocol::kDefaultBackendTitleId;
        o.outboxDir = dir / "outbox";
        o.resetLinkBase = "http://127.0.0.1:1/reset";
        o.appIds = {"realtime-app", "chat-app"};
        o.limits = limits;
        o.abuse = abuse;
        // Captures the fixture, not the value, so adding to now moves the core's time.
        o.clock = [this] { return now; };
        core = std::make_unique<backend::BackendCore>(o, *storage, *passwords, kSecret, &social);
    }

    Answer call(const std::string& name, const json& body, const std::string& ticket = "") {
        return raw(name, body.dump(), ticket);
    }
    // The reply must be valid JSON even for a refusal, as parse throws otherwise.
    Answer raw(const std::string& name, const std::string& body, const std::string& ticket = "") {
        auto r = core->handle(name, body, ticket);
        return {r.status, json::parse(r.body)};
    }
    // A call as it comes over the network, from the address `peer`.
    Answer from(const std::string& peer, const std::string& name, const json& body, const std::string& ticket = "") {
        auto r = core->handle(name, body.dump(), ticket, peer);
        Answer a{r.status, json::parse(r.body)};
        a.retryAfter = r.retryAfter;
        return a;
    }

    // Logs a new guest in; answers his player id and ticket.
    std::pair<std::string, std::string> guest(const std::string& customId) {
        // A custom id used before logs the same player in again.
        auto a = call("LoginWithCustomId",
                      {{"TitleId", protocol::kDefaultBackendTitleId}, {"CustomId", customId}, {"CreateAccount", true}});
        EXPECT_TRUE(a.ok()) << a.body;
        return {a.data()["PlayerId"], a.data()["SessionTicket"]};
    }
    json userData(const std::string& ticket, const std::string& playerId = "") {
        json body = json::object();
        // Without an id the field is left out and the ticket's owner is read.
        if (!playerId.empty()) body["PlayerId"] = playerId;
        auto a = call("GetUserData", body, ticket);
        EXPECT_TRUE(a.ok()) << a.body;
        return a.ok() ? a.data()["Data"] : json();
    }

    int64_t now = 1'800'000'000;
    // Declared before the objects that use it: members are destroyed in reverse, so the core goes
    // first and the directory after the storage.
    TempDir dir;
    FakeSocial social;
    std::unique_ptr<backend::Storage> storage;
    std::unique_ptr<backend::PasswordPool> passwords;
    std::unique_ptr<backend::BackendCore> core;
};

}  // namespace ludo::test
