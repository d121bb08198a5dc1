#pragma once
// What the network and the in-process social SDKs share. The stand-in has no
// login screen of its own: who "types in" his name and password is set with
// setLoginAnswer(); without one the login answers as if the player cancelled.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/social.hpp"

namespace ludo {
class CredentialStore;
}

namespace ludo::platform::net {

struct SocialCredentials {
    std::string user;
    std::string password;
};

class JsonSocialSdk : public SocialSdk {
public:
    void init(std::function<void()> done) override;
    bool isInitialized() const override { return initialized_; }
    void activateApp() override {}
    void logInWithReadPermissions(const std::vector<std::string>& permissions,
                                  std::function<void(const SocialResult&)> done) override;
    bool isLoggedIn() const override { return token_.has_value(); }
    const AccessToken* currentAccessToken() const override { return token_ ? &*token_ : nullptr; }
    // Forgets the session, on the device as well.
    void logOut() override;
    void api(const std::string& query, std::function<void(const SocialResult&)> done) override;
    void appRequest(const std::string& message, const std::vector<std::string>& to,
                    std::function<void(const SocialResult&)> done) override;
    void shareLink(const std::string& url, const std::string& title,
                   std::function<void(const ShareResult&)> done) override;
    void downloadPicture(const std::string& url, std::function<void(const std::string& bytes)> done) override;
    void service() override;

    // The player's answer to the next login screens; nullopt cancels them.
    void setLoginAnswer(std::optional<SocialCredentials> answer) { login_ = std::move(answer); }
    // The player's answer to the request and share dialogs.
    void setDialogsCancelled(bool cancelled) { dialogsCancelled_ = cancelled; }
    bool busy() const { return !pending_.empty() || !posted_.empty(); }
    // Keeps the login from run to run, as a phone's SDK does: the access token sealed in the
    // device's credential storage, read back by init(). Null (the default) keeps it in memory.
    void keepSessionIn(CredentialStore* store) { store_ = store; }
    // The entry of the credential storage the session lives under.
    static inline const std::string SessionEntry = "social_session";

protected:
    using Answer = std::function<void(int status, const std::string& body)>;
    // method "GET"/"POST"; target a path with its query, or a whole http address
    // for pictures. Answer through deliver(id, ...) from any thread, exactly once;
    // status 0 when the network could not be reached.
    virtual void transmit(uint64_t id, const std::string& method, const std::string& target, const std::string& body,
                          const std::string& token) = 0;
    void deliver(uint64_t id, int status, std::string body);

private:
    void request(const std::string& method, const std::string& target, const std::string& body, Answer answer);
    void post(std::function<void()> fn);
    void restoreSession();
    void saveSession();
    // A graph answer refusing the token itself: the session is over.
    void noteRefusal(int status, const std::string& body);

    bool initialized_ = false;
    bool dialogsCancelled_ = false;
    std::optional<SocialCredentials> login_;
    std::optional<AccessToken> token_;
    CredentialStore* store_ = nullptr;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Answer> pending_;  // game loop only
    std::deque<std::function<void()>> posted_;  // game loop only
    std::mutex mu_;
    std::deque<std::tuple<uint64_t, int, std::string>> arrived_;
};

}  // namespace ludo::platform::net
