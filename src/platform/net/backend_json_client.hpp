#pragma once
// What the network and the in-process backend clients share: calls become JSON
// bodies, JSON answers become callbacks, and every callback runs inside
// service(), on the game's loop, whatever thread the answer came in on.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/backend.hpp"

namespace ludo::platform::net {

class JsonBackendClient : public BackendClient {
public:
    explicit JsonBackendClient(std::string titleId);

    void loginWithCustomId(const std::string& customId, bool createAccount, Ok<LoginResult> ok, Fail fail) override;
    void loginWithFacebook(const std::string& accessToken, bool createAccount, Ok<LoginResult> ok,
                           Fail fail) override;
    void loginWithEmail(const std::string& email, const std::string& password, Ok<LoginResult> ok,
                        Fail fail) override;
    void registerWithEmail(const std::string& email, const std::string& password, Ok<LoginResult> ok,
                           Fail fail) override;
    void linkFacebook(const std::string& accessToken, bool forceLink, Done ok, Fail fail) override;
    void sendRecoveryEmail(const std::string& email, Done ok, Fail fail) override;
    void getUserData(const std::string& playerId, Ok<UserData> ok, Fail fail) override;
    void updateUserData(const std::map<std::string, std::string>& changes, bool publicVisibility, Done ok,
                        Fail fail) override;
    void updateDisplayName(const std::string& displayName, Done ok, Fail fail) override;
    void getFriendsList(bool includeFacebookFriends, Ok<std::vector<FriendInfo>> ok, Fail fail) override;
    void addFriend(const std::string& friendPlayerId, Done ok, Fail fail) override;
    void removeFriend(const std::string& friendPlayerId, Done ok, Fail fail) override;
    void getRealtimeToken(const std::string& appId, Ok<std::string> ok, Fail fail) override;

    void setSessionRenewal(SessionRenewal renewal) override { renewal_ = std::move(renewal); }

    bool isLoggedIn() const override { return !ticket_.empty(); }
    std::string playerId() const override { return playerId_; }
    void logout() override;

    void service() override;
    bool busy() const override;

    // The answer text as a BackendError when it is one (exposed for tests).
    static BackendError errorFrom(int status, const std::string& body);

protected:
    // Sends one call. The answer must come back through deliver(id, ...), from
    // any thread, exactly once; status 0 means the service could not be reached.
    virtual void transmit(uint64_t id, const std::string& call, const std::string& body,
                          const std::string& ticket) = 0;
    void deliver(uint64_t id, int status, std::string body);

private:
    // Decodes the answer's data (throwing when it is malformed) into the call to make.
    using DataFn = std::function<std::function<void()>(const nlohmann::json& data)>;
    // A login is never one to renew the session for: it makes the session.
    void send(const char* call, const nlohmann::json& body, DataFn ok, Fail fail, bool login = false);
    void sendLogin(const char* call, const nlohmann::json& body, Ok<LoginResult> ok, Fail fail);
    static DataFn done(Done ok);

    struct Pending {
        DataFn ok;
        Fail fail;
        // What is needed to send the call again after a renewal of the session.
        const char* call = "";
        std::string body;
        uint64_t session = 0;  // which ticket it went with (sessions_ when sent)
        bool login = false;
        bool resent = false;
    };
    void transmitPending(uint64_t id);
    // A call the service refused for an ended session: true when it is taken care of.
    bool renewFor(Pending& p, const BackendError& e);
    void renewed(const BackendError* failed);
    struct Arrived {
        uint64_t id;
        int status;
        std::string body;
    };

    std::string titleId_;
    std::string ticket_;
    std::string playerId_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Pending> pending_;  // game loop only
    SessionRenewal renewal_;
    uint64_t sessions_ = 0;  // counts the tickets this client has had
    bool renewing_ = false;
    std::deque<std::pair<Pending, BackendError>> awaitingRenewal_;  // game loop only
    mutable std::mutex mu_;
    std::deque<Arrived> arrived_;
    // Set with an answer under mu_: the frames with none come and go without taking the lock.
    std::atomic<bool> anyArrived_{false};
};

}  // namespace ludo::platform::net
