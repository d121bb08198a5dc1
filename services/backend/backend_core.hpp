#pragma once
// The game backend without sockets: one call in (its name, its JSON body and
// the session ticket it carries), one JSON answer out. The HTTP server and the
// in-process client both go through handle(), so they see the same checks.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/backend/api_error.hpp"
#include "services/backend/limiter.hpp"
#include "services/backend/password_pool.hpp"
#include "services/backend/storage.hpp"
#include "services/protocol/auth_token.hpp"

namespace ludo::backend {

struct Limits {
    size_t maxBodyBytes = 64 * 1024;
    size_t maxKeyBytes = 64;
    size_t maxValueBytes = 10000;
    size_t maxKeysPerUpdate = 16;
    size_t maxKeysPerPlayer = 128;
    size_t maxDisplayNameBytes = 32;
    size_t maxFriends = 500;
    size_t maxCustomIdBytes = 100;
    size_t minPasswordBytes = 6;
    size_t maxPasswordBytes = 128;
    size_t maxEmailBytes = 254;
    size_t maxTokenBytes = 4096;
};

// What the backend needs of the social network: whose token this is, and which
// of his friends play the game.
struct SocialIdentity {
    std::string userId;
    std::string name;
};
class SocialVerifier {
public:
    virtual ~SocialVerifier() = default;
    virtual std::optional<SocialIdentity> verifyAccessToken(const std::string& token) = 0;
    virtual std::vector<std::string> friendsWhoPlay(const std::string& userId) = 0;
};

enum class Call {
    LoginWithCustomId,
    LoginWithFacebook,
    LoginWithEmail,
    RegisterWithEmail,
    LinkFacebookAccount,
    SendAccountRecoveryEmail,
    ResetPassword,
    GetUserData,
    UpdateUserData,
    UpdateUserTitleDisplayName,
    GetFriendsList,
    AddFriend,
    RemoveFriend,
    GetRealtimeToken,
    Logout,
};
std::optional<Call> callByName(std::string_view name);
const char* callName(Call call);

// One decoded request body; only the fields of its call are set.
struct Request {
    Call call = Call::GetUserData;
    std::string titleId, customId, accessToken, email, password, playerId, displayName, friendId, appId, token;
    bool createAccount = false, forceLink = false, includeFacebookFriends = false, isPublic = false;
    std::map<std::string, std::string> data;
    std::vector<std::string> keys;
};

// Decodes and bounds-checks a body; throws ApiError. Touches no storage.
Request decodeRequest(Call call, std::string_view body, const Limits& limits);

struct Reply {
    int status = 200;
    std::string body;     // JSON
    int64_t retryAfter = 0;  // seconds, for a call refused as too many
};

struct BackendOptions {
    std::string titleId;
    std::string outboxDir;          // recovery e-mails land here, one file each
    std::string resetLinkBase;      // e.g. "http://127.0.0.1:8470/reset"
    std::vector<std::string> appIds;  // applications a realtime token may be asked for
    int64_t sessionTtlSeconds = 24 * 3600;
    int64_t realtimeTokenTtlSeconds = 24 * 3600;
    // How long a ticket's check read from the store is trusted. Tickets ended
    // by this process stop at once; by another process over the same store,
    // within this many seconds. 0: the store is read on every call.
    int64_t ticketRecheckSeconds = 2;
    Limits limits;
    AbuseLimits abuse;
    std::function<int64_t()> clock;  // unix seconds; the system clock when empty
    // New players' identifiers; empty: 8 random bytes in hex. A world of devices in one
    // process draws them from its seed, so a run can be made again exactly.
    std::function<std::string()> newPlayerId;
    std::function<void(const std::string&)> log;
};

class BackendCore {
public:
    // secret: the server secret; realtime tokens are signed with it as it is, so
    // the realtime and chat services verify them with the same secret.
    BackendCore(BackendOptions options, Storage& storage, PasswordPool& passwords, const std::string& secret,
                SocialVerifier* social);
    ~BackendCore();

    // peer: the caller's network address, for the bounds per address; empty
    // for callers in the same process, which have none.
    Reply handle(std::string_view call, std::string_view body, std::string_view sessionTicket,
                 std::string_view peer = {});

    const Limits& limits() const { return options_.limits; }

    // For a store whose reads wait on another process: a read channel for the
    // calling thread's event loop (null when the store has none).
    std::unique_ptr<ReadChannel> openReadChannel();
    bool hasReadChannels() const;
    // Starts a call on the caller's read channel, answering through done once,
    // now or from the channel's answers; the answer is the one handle() gives.
    // False when this call cannot go this way (done is then never called):
    // other calls, a ticket not checked lately, a channel not connected.
    bool startOnChannel(std::string_view call, std::string_view body, std::string_view sessionTicket,
                        ReadChannel& channel, std::function<void(Reply)> done);

    // Whether a call does only quick reads of the store (and only when the
    // store answers reads at once): it may then run on the thread that read
    // it from the network. Others hash passwords, write durably or call the
    // social network.
    bool quick(std::string_view call) const;

private:
    struct Impl;
    BackendOptions options_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ludo::backend
