#pragma once
// The game's view of the social network's SDK. Answers come from inside service().
#include <functional>
#include <string>
#include <vector>

namespace ludo::platform {

struct AccessToken {
    std::string tokenString;
    std::string userId;
    std::vector<std::string> permissions;
};

struct SocialResult {  // the common shape of every answer
    bool cancelled = false;
    std::string error;        // empty on success
    std::string rawResult;    // the JSON text as the network sent it
};

struct ShareResult : SocialResult {
    std::string postId;  // empty when the network gave none
};

class SocialSdk {
public:
    virtual ~SocialSdk() = default;
    virtual void init(std::function<void()> done) = 0;
    virtual bool isInitialized() const = 0;
    virtual void activateApp() = 0;
    virtual void logInWithReadPermissions(const std::vector<std::string>& permissions,
                                          std::function<void(const SocialResult&)> done) = 0;
    virtual bool isLoggedIn() const = 0;
    virtual const AccessToken* currentAccessToken() const = 0;
    virtual void logOut() = 0;
    // A graph path such as "/me?fields=name"; the answer carries the JSON text.
    virtual void api(const std::string& query, std::function<void(const SocialResult&)> done) = 0;
    virtual void appRequest(const std::string& message, const std::vector<std::string>& to,
                            std::function<void(const SocialResult&)> done) = 0;
    virtual void shareLink(const std::string& url, const std::string& title,
                           std::function<void(const ShareResult&)> done) = 0;
    // Fetches a picture by address (profile pictures); bytes are empty on failure.
    virtual void downloadPicture(const std::string& url, std::function<void(const std::string& bytes)> done) = 0;
    virtual void service() = 0;
};

}  // namespace ludo::platform
