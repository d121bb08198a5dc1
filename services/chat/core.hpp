#pragma once
// The chat service without sockets: presence, channel subscriptions and
// private messages. Like the realtime core it is handed messages with their
// arrival time and answers through a sink; one instance holds all its state.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/chat/limits.hpp"
#include "services/common/client_sink.hpp"
#include "services/common/rate_limiter.hpp"
#include "services/common/service_core.hpp"
#include "services/protocol/auth_token.hpp"
#include "services/protocol/defaults.hpp"
#include "services/protocol/chat_wire.hpp"

namespace ludo::chat {

using ClientId = common::ClientId;
namespace cw = ludo::protocol::chat;

// Online states as the game numbers them.
enum Status : int32_t { kOffline = 0, kInvisible = 1, kOnline = 2, kAway = 3, kDnd = 4, kLfg = 5, kPlaying = 6 };

using Sink = common::ClientSink<cw::ServerMessage>;

struct CoreOptions {
    std::string appId;  // tokens must be issued for this application
    // Tokens issued for these applications are taken too: the game signs in to
    // chat with the token it was given for the realtime service.
    std::vector<std::string> alsoAcceptAppIds;
    std::shared_ptr<const ludo::protocol::TokenSigner> signer;
    Limits limits;
    std::function<int64_t()> unixClock;  // the wall clock unless a test sets it
    // The game versions served; a client of any other is refused at sign-in.
    std::vector<std::string> appVersions{ludo::protocol::kGameVersion};
    // Plain text lines about connections; never a token.
    std::function<void(const std::string&)> log;
};

// The chat protocol as the service skeleton sees it.
struct Wire {
    using ClientMessage = cw::ClientMessage;
    using SignIn = cw::Connect;
    using Disconnect = cw::Disconnect;
    static constexpr auto decodeInto = &cw::decodeClientInto;
    static constexpr int32_t kInvalidRequest = cw::kInvalidRequest, kNotAuthenticated = cw::kNotAuthenticated,
                             kTimedOut = cw::kTimedOut, kServerStopping = cw::kServerStopping,
                             kLimitReached = cw::kLimitReached;
    static constexpr const char* kName = "chat";
    static constexpr const char* kSignInFirst = "connect first";
    static constexpr const char* kSignInLate = "no connect in time";
};

class Core : public common::ServiceCore<Core, Wire> {
public:
    using Options = CoreOptions;
    using Message = cw::ServerMessage;
    static constexpr const char* kServiceName = Wire::kName;

    Core(CoreOptions options, Sink& sink);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // address: the client's IP, for the per-address bound; empty counts nowhere.
    void connected(ClientId client, double now, const std::string& address = {});

    size_t clientCount() const { return clients_.size(); }
    const Limits& limits() const { return options_.limits; }

private:
    friend class common::ServiceCore<Core, Wire>;
    struct Client;

    void handle(Client& c, const cw::Connect& m);
    void handle(Client& c, const cw::Subscribe& m);
    void handle(Client& c, const cw::SetStatus& m);
    void handle(Client& c, const cw::SendPrivate& m);
    void handle(Client& c, const cw::AddFriends& m);
    void handle(Client& c, const cw::RemoveFriends& m);
    void handle(Client& c, const cw::Ping& m);

    bool admit(Client& c, const cw::ClientMessage& message, double now);
    void leaving(Client& c);
    void sendTo(ClientId to, const cw::ServerMessage& message) { sink_.send(&to, 1, message, true); }
    void announce(const Client& c);
    void tell(const std::set<ClientId>& watchers, const cw::StatusUpdate& update);
    cw::StatusUpdate statusOf(const std::string& user) const;
    void logLine(const std::string& line) const;

    CoreOptions options_;
    Sink& sink_;
    std::unordered_map<ClientId, std::unique_ptr<Client>> clients_;
    // A user may be signed in from more than one device; each session counts.
    std::unordered_map<std::string, std::set<ClientId>> byUser_;
    uint64_t statusSerial_ = 0;
    std::unordered_map<std::string, std::set<ClientId>> watchers_;  // user -> clients told of his status
};

}  // namespace ludo::chat

extern template class ludo::common::ServiceCore<ludo::chat::Core, ludo::chat::Wire>;
