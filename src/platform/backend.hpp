#pragma once
// The game's view of the game backend: accounts, user data, friends and the
// token for the realtime and chat services. Every call answers exactly once,
// through its success or its error callback, from inside service().
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ludo::platform {

struct BackendError {
    int code = 0;          // the service's error code
    std::string error;     // a short name of the error, e.g. "AccountNotFound"
    std::string message;   // text a player can be shown as it is
};

struct UserDataEntry {
    std::string value;
    int64_t lastUpdated = 0;  // unix seconds
    std::string permission = "Public";
};
using UserData = std::map<std::string, UserDataEntry>;

struct LoginResult {
    std::string playerId;
    std::string sessionTicket;
    bool newlyCreated = false;
};

struct FriendInfo {
    std::string playerId;
    std::string displayName;
    std::string facebookId;  // empty unless matched from the social network
    bool fromFacebook = false;
};

template <class T>
using Ok = std::function<void(const T&)>;
using Done = std::function<void()>;
using Fail = std::function<void(const BackendError&)>;

// How a client logs in again by itself when the service says the session has ended (a
// ticket lasts a day; a game left open longer would otherwise fail every call). `renew` logs
// in quietly and answers null, or why it could not; the calls the service refused meanwhile
// are then sent once more with the new ticket. `lost` hears of a renewal that failed, after
// those calls have had their refusal.
struct SessionRenewal {
    std::function<void(std::function<void(const BackendError* failed)> done)> renew;
    std::function<void(const BackendError&)> lost;
};

class BackendClient {
public:
    virtual ~BackendClient() = default;

    // Without one (the default) a call with an ended session just fails.
    virtual void setSessionRenewal(SessionRenewal) {}

    virtual void loginWithCustomId(const std::string& customId, bool createAccount, Ok<LoginResult> ok,
                                   Fail fail) = 0;
    virtual void loginWithFacebook(const std::string& accessToken, bool createAccount, Ok<LoginResult> ok,
                                   Fail fail) = 0;
    virtual void loginWithEmail(const std::string& email, const std::string& password, Ok<LoginResult> ok,
                                Fail fail) = 0;
    // Registration needs no user name; the answer logs the new player in.
    virtual void registerWithEmail(const std::string& email, const std::string& password, Ok<LoginResult> ok,
                                   Fail fail) = 0;
    virtual void linkFacebook(const std::string& accessToken, bool forceLink, Done ok, Fail fail) = 0;
    virtual void sendRecoveryEmail(const std::string& email, Done ok, Fail fail) = 0;

    // An empty playerId reads the logged-in player's own data.
    virtual void getUserData(const std::string& playerId, Ok<UserData> ok, Fail fail) = 0;
    virtual void updateUserData(const std::map<std::string, std::string>& changes, bool publicVisibility, Done ok,
                                Fail fail) = 0;
    virtual void updateDisplayName(const std::string& displayName, Done ok, Fail fail) = 0;

    virtual void getFriendsList(bool includeFacebookFriends, Ok<std::vector<FriendInfo>> ok, Fail fail) = 0;
    virtual void addFriend(const std::string& friendPlayerId, Done ok, Fail fail) = 0;
    virtual void removeFriend(const std::string& friendPlayerId, Done ok, Fail fail) = 0;

    // A token for the realtime and chat services of the given application.
    virtual void getRealtimeToken(const std::string& appId, Ok<std::string> ok, Fail fail) = 0;

    virtual bool isLoggedIn() const = 0;
    virtual std::string playerId() const = 0;
    virtual void logout() = 0;

    virtual void service() = 0;
    virtual bool busy() const { return false; }
};

}  // namespace ludo::platform
