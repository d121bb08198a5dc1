#pragma once
// The realtime room service without sockets: a transport hands it each
// client's messages with the time they arrived and delivers what it sends.
// Everything it knows lives in one instance, so one process owns its rooms and
// tests can run several services side by side on a virtual clock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/common/client_sink.hpp"
#include "services/common/rate_limiter.hpp"
#include "services/common/service_core.hpp"
#include "services/protocol/auth_token.hpp"
#include "services/protocol/defaults.hpp"
#include "services/protocol/realtime_wire.hpp"
#include "services/realtime/limits.hpp"

namespace ludo::realtime {

using ClientId = common::ClientId;
namespace rt = ludo::protocol::rt;

using Sink = common::ClientSink<rt::ServerMessage>;

// Room names are unique per game version across every process that shares a
// directory; a single process uses the in-memory one.
class RoomDirectory {
public:
    virtual ~RoomDirectory() = default;
    virtual bool claim(const std::string& gameVersion, const std::string& name) = 0;
    virtual void release(const std::string& gameVersion, const std::string& name) = 0;
};
std::unique_ptr<RoomDirectory> makeLocalRoomDirectory();

struct CoreOptions {
    std::string appId;
    std::shared_ptr<const ludo::protocol::TokenSigner> signer;
    Limits limits;
    // Names this process in the room names it makes up, so that several
    // processes sharing one room directory never make up the same name.
    std::string nodeId = "r1";
    // Unix seconds for token expiry; the wall clock unless a test sets it.
    std::function<int64_t()> unixClock;
    std::shared_ptr<RoomDirectory> directory;  // the in-memory one when empty
    // The game versions served; a client of any other is refused at sign-in, so versions
    // nobody plays never hold a lobby or a room table.
    std::vector<std::string> gameVersions{ludo::protocol::kGameVersion};
    // Plain text lines about connections and rooms; never a token.
    std::function<void(const std::string&)> log;
};

// The realtime protocol as the service skeleton sees it.
struct Wire {
    using ClientMessage = rt::ClientMessage;
    using SignIn = rt::Authenticate;
    using Disconnect = rt::Disconnect;
    static constexpr auto decodeInto = &rt::decodeClientInto;
    static constexpr int32_t kInvalidRequest = rt::kInvalidRequest, kNotAuthenticated = rt::kNotAuthenticated,
                             kTimedOut = rt::kTimedOut, kServerStopping = rt::kServerStopping,
                             kLimitReached = rt::kLimitReached;
    static constexpr const char* kName = "realtime";
    static constexpr const char* kSignInFirst = "authenticate first";
    static constexpr const char* kSignInLate = "no authentication in time";
};

// `now` is always the transport's clock in seconds, only ever compared with itself.
class Core : public common::ServiceCore<Core, Wire> {
public:
    using Options = CoreOptions;
    using Message = rt::ServerMessage;
    static constexpr const char* kServiceName = Wire::kName;

    Core(CoreOptions options, Sink& sink);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // address: the client's IP, for the per-address bound; empty counts nowhere.
    void connected(ClientId client, double now, const std::string& address = {});
    // Timeouts, and the lobby's gathered changes once per lobby tick.
    void tick(double now);
    // Sends every lobby listener the room changes gathered since the last time.
    void flushLobby();

    size_t clientCount() const { return clients_.size(); }
    size_t roomCount() const { return roomCount_; }
    const Limits& limits() const { return options_.limits; }

private:
    friend class common::ServiceCore<Core, Wire>;
    struct Client;
    struct Room;
    struct Version;

    void handle(Client& c, const rt::Authenticate& m);
    void handle(Client& c, const rt::JoinLobby& m);
    void handle(Client& c, const rt::LeaveLobby& m);
    void handle(Client& c, const rt::JoinRandom& m);
    void handle(Client& c, const rt::CreateRoom& m);
    void handle(Client& c, const rt::JoinRoom& m);
    void handle(Client& c, const rt::LeaveRoom& m);
    void handle(Client& c, const rt::SetOpen& m);
    void handle(Client& c, const rt::SetVisible& m);
    void handle(Client& c, const rt::RaiseEvent& m);
    void handle(Client& c, const rt::Ping& m);

    bool admit(Client& c, const rt::ClientMessage& message, double now);
    void leaving(Client& c);
    void sendTo(const Client& c, const rt::ServerMessage& m);
    void fail(const Client& c, rt::Operation op, int32_t code, const std::string& message);
    bool mayEnter(Client& c, rt::Operation op);
    void enterRoom(Client& c, Room& room, bool created);
    void leaveRoom(Client& c, bool backToMaster);
    void leaveLobby(Client& c);
    void roomChanged(Room& room);
    rt::RoomList fullList(const Version& v) const;
    rt::RoomListEntry listEntry(const Room& room) const;
    bool listed(const Room& room) const;
    void logLine(const std::string& line) const;

    CoreOptions options_;
    Sink& sink_;
    std::unordered_map<ClientId, std::unique_ptr<Client>> clients_;
    std::map<std::string, std::unique_ptr<Version>> versions_;
    std::unordered_map<std::string, size_t> roomsByUser_;  // rooms each account is in, over its connections
    std::unordered_map<std::string, size_t> clientsByUser_;  // signed-in connections of each account
    rt::ServerMessage relayed_{rt::Event{}};  // see handle(RaiseEvent)
    double lastLobbyFlush_ = 0;
    size_t roomCount_ = 0;
    uint64_t roomSerial_ = 0;
};

}  // namespace ludo::realtime

extern template class ludo::common::ServiceCore<ludo::realtime::Core, ludo::realtime::Wire>;
