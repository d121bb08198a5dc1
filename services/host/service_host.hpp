#pragma once
// Every service of the game in one process: the backend and the social-network
// stand-in over HTTP, the realtime and chat services over UDP. ludo-server runs
// one; the desktop game runs one on loopback when no server is named.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/backend/limiter.hpp"
#include "services/host/http_listener.hpp"
#include "services/protocol/defaults.hpp"

namespace ludo::backend {
class BackendCore;
}
namespace ludo::social {
class SocialCore;
}

namespace ludo::host {

enum class StorageKind { Sqlite, Postgres };

struct ServiceHostOptions {
    std::string dataDir;                 // made when absent
    std::string host = "127.0.0.1";
    uint16_t backendPort = 0;            // 0: any free port
    uint16_t socialPort = 0;
    uint16_t realtimePort = 0;
    uint16_t chatPort = 0;
    StorageKind storage = StorageKind::Sqlite;
    std::string pgConninfo;
    std::string secretFile;              // default: dataDir/secret.key, made when absent
    std::string identitiesFile;          // empty: the social network knows nobody
    std::string titleId;                 // defaults from services/protocol/defaults.hpp
    std::string realtimeAppId;
    std::string chatAppId;
    // Per HTTP service (backend, social): threads, connection caps, sizes, timeouts.
    // The listener's own host, port, name and log are set from the fields here.
    HttpListenerOptions http;
    // Work anyone may ask for before logging in: accounts, recovery mails, login tries.
    backend::AbuseLimits abuse;
    size_t passwordThreads = 0;          // 0: half the cores
    size_t pgConnections = 32;           // callers beyond these wait for a free connection
    // Bounds of the realtime and chat services, each with a clear refusal past it. Past the
    // connections or rooms the machine can carry at pace, newcomers are refused instead of the
    // rooms in play losing events; the defaults are what the relay bench holds on 15 cores.
    struct UdpLimits {
        size_t maxConnections = 8000;
        size_t maxConnectionsPerAccount = 4;   // devices of one player
        size_t maxConnectionsPerAddress = 64;  // a household or office behind one address; 0: no bound
    };
    // Connections waiting in the lobby cost little; rooms in play are what the bound is for.
    UdpLimits realtimeLimits{12000, 4, 64}, chatLimits{8000, 4, 64};
    size_t maxRooms = 2000;
    std::vector<std::string> gameVersions{protocol::kGameVersion};  // served; any other is refused at sign-in
    std::function<void(const std::string&)> log;  // plain lines; never a secret
};

class ServiceHost {
public:
    explicit ServiceHost(ServiceHostOptions options);
    ~ServiceHost();
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    bool start(std::string* error);
    // Stops taking calls, lets the ones under way finish and closes storage;
    // every write answered before is kept.
    void stop();

    uint16_t backendPort() const;
    uint16_t socialPort() const;
    uint16_t realtimePort() const;  // 0 when this build has no realtime service
    uint16_t chatPort() const;      // 0 when this build has no chat service
    bool hasRealtime() const;
    bool hasChat() const;

    backend::BackendCore& backend();
    social::SocialCore& social();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ludo::host
