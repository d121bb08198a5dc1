/*
 * Starts and stops a set of services that depend on each other, so most of it is about order.
 * start() works from the bottom up: private data folder, secret, storage, password pool, social
 * HTTP, backend HTTP, then the UDP servers this build includes. All of them draw on the one
 * secret, directly or through the shared signer and keys derived from it. A step that fails or
 * throws leads to stop(), which takes down whatever was built, users before what they use. The
 * same stop() serves the destructor and an ordinary shutdown.
 */
#include "services/host/service_host.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "services/backend/backend_core.hpp"
#include "services/backend/http_routes.hpp"
#include "services/host/data_files.hpp"
#include "services/host/http_listener.hpp"
#include "services/protocol/address_cookie.hpp"
#include "services/protocol/auth_token.hpp"
#include "services/protocol/defaults.hpp"
#include "services/social/http_routes.hpp"
#include "services/social/social_core.hpp"

#if __has_include("services/realtime/udp_server.hpp")
#include "services/realtime/udp_server.hpp"
// Defined by the presence of the header, so a tree without the realtime service still builds;
// every later use of its types must sit under this macro.
#define LUDO_HOST_REALTIME 1
#endif
#if __has_include("services/chat/udp_server.hpp")
#include "services/chat/udp_server.hpp"
#define LUDO_HOST_CHAT 1
#endif

namespace ludo::host {

// Null pointers are the record of how far start() got: stop() and the port getters test them. The
// secret and the signer outlive stop(), while the services do not.
struct ServiceHost::Impl {
    ServiceHostOptions o;
    std::string secret;
    std::shared_ptr<const protocol::TokenSigner> signer;
    std::unique_ptr<backend::Storage> storage;
    std::unique_ptr<backend::PasswordPool> passwords;
    std::unique_ptr<social::SocialCore> social;
    std::unique_ptr<backend::BackendCore> backend;
    std::unique_ptr<HttpListener> socialHttp;
    std::unique_ptr<HttpListener> backendHttp;
#ifdef LUDO_HOST_REALTIME
    std::unique_ptr<realtime::UdpServer> realtime;
#endif
#ifdef LUDO_HOST_CHAT
    std::unique_ptr<chat::UdpServer> chat;
#endif
    // Set only once every service is up. It decides whether stop() logs its line, so cleaning up
    // after a failed start stays quiet.
    bool running = false;

    void log(const std::string& line) const {
        if (o.log) o.log(line);
    }
};

// Only fills in defaults; nothing is opened or bound until start(). An empty string counts as not
// given, and the secret's path is built from the data folder, which start() checks for being
// empty.
ServiceHost::ServiceHost(ServiceHostOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->o = std::move(options);
    auto& o = impl_->o;
    if (o.titleId.empty()) o.titleId = protocol::kDefaultBackendTitleId;
    if (o.realtimeAppId.empty()) o.realtimeAppId = protocol::kDefaultRealtimeAppId;
    if (o.chatAppId.empty()) o.chatAppId = protocol::kDefaultChatAppId;
    if (o.secretFile.empty()) o.secretFile = o.dataDir + "/secret.key";
}

ServiceHost::~ServiceHost() { stop(); }

bool ServiceHost::start(std::string* error) {
    auto& s = *impl_;
    auto& o = s.o;
    // The single way out on failure: hands over the reason if the caller wants one, then tears
    // down what is already built. Its false is returned directly by each step.
    auto failWith = [&](const std::string& why) {
        if (error) *error = why;
        stop();
        return false;
    };
    try {
        if (o.dataDir.empty()) return failWith("no data folder given");
        std::string why;
        if (!makePrivateFolder(o.dataDir, &why)) return failWith(why);
        // Files an earlier version left readable to others are closed now.
        for (const char* name : {"/secret.key", "/backend.sqlite", "/backend.sqlite-wal", "/backend.sqlite-shm"})
            makeFilePrivate(o.dataDir + name);

        // An empty secret is the sign of failure, with the cause in why; nothing below may run
        // without one, since tokens, cookies and both cores depend on it.
        s.secret = loadOrCreateSecretFile(o.secretFile, &why);
        if (s.secret.empty()) return failWith(why);
        struct stat st {};
        // 077 covers the group and other bits: mode 0644 leaves 044 and warns, 0600 leaves 0 and
        // does not. A secret file named elsewhere is not touched by the loop above, so it is
        // reported and the start goes on.
        if (::stat(o.secretFile.c_str(), &st) == 0 && (st.st_mode & 077))
            s.log("warning: the secret file " + o.secretFile + " can be read by other users; chmod 600 it");
        s.signer = std::make_shared<protocol::TokenSigner>(s.secret);

        if (o.storage == StorageKind::Postgres) {
            if (o.pgConninfo.empty()) return failWith("PostgreSQL storage needs a connection string");
            s.storage = backend::openPostgresStorage({o.pgConninfo, o.pgConnections});
            s.log("storage: PostgreSQL");
        } else {
            std::string path = o.dataDir + "/backend.sqlite";
            // SQLite makes its -wal and -shm files with the mode of the database
            // file, so making that one private first makes all three private.
            if (int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
            // The mode given to open() counts only when the file is created; this covers a
            // database that already existed.
            makeFilePrivate(path);
            // Readers wait for a free connection: enough that a busy HTTP pool rarely does.
            size_t readers = std::max<size_t>(8, 2 * std::max(1u, std::thread::hardware_concurrency()));
            // With 4 cores or fewer, or a core count the system cannot tell (0, taken as 1), there
            // are 8 readers; 16 cores give 32.
            s.storage = backend::openSqliteStorage({path, readers});
            s.log("storage: SQLite " + path);
        }
        size_t cores = std::max(1u, std::thread::hardware_concurrency());
        // Half the cores, but at least one: 8 cores give 4 threads and a second argument of 64, a
        // single core gives 1 and 16. A number set in the options replaces the half.
        size_t hashThreads = o.passwordThreads ? o.passwordThreads : std::max<size_t>(1, cores / 2);
        s.passwords = std::make_unique<backend::PasswordPool>(hashThreads, hashThreads * 16);

        std::vector<social::Identity> people;
        if (!o.identitiesFile.empty()) people = social::loadIdentitiesFile(o.identitiesFile);
        // Counted here because the list is moved into the social core below.
        s.log("social network: " + std::to_string(people.size()) + " identities");
        social::SocialOptions so;
        so.log = o.log;
        so.freeLoginFailures = o.abuse.freeLoginFailures;
        so.maxLoginDelaySeconds = o.abuse.maxLoginDelaySeconds;
        s.social = std::make_unique<social::SocialCore>(so, std::move(people), s.secret);
        // Both listeners share the limits in o.http, but the host, port, name and log set there
        // are overwritten.
        auto listenerOptions = [&](uint16_t port, const char* name) {
            HttpListenerOptions h = o.http;
            h.host = o.host;
            h.port = port;
            h.name = name;
            h.log = o.log;
            return h;
        };
        s.socialHttp = std::make_unique<HttpListener>(listenerOptions(o.socialPort, "social http"));
        if (!s.socialHttp->bind(&why)) return failWith("social: " + why);
        // Must follow bind(): with port 0 in the options, the real port exists only from then on,
        // and the base URL has to carry it. Routes are mounted after that and before serve().
        s.social->setBaseUrl("http://" + o.host + ":" + std::to_string(s.socialHttp->port()));
        social::mountSocialRoutes(*s.socialHttp, *s.social);
        s.socialHttp->serve();

        s.backendHttp = std::make_unique<HttpListener>(listenerOptions(o.backendPort, "backend http"));
        if (!s.backendHttp->bind(&why)) return failWith("backend: " + why);
        backend::BackendOptions bo;
        bo.titleId = o.titleId;
        bo.outboxDir = o.dataDir + "/outbox";
        // Also needs the bound port, which is why the backend core is built between bind() and
        // serve().
        bo.resetLinkBase = "http://" + o.host + ":" + std::to_string(s.backendHttp->port()) + "/reset";
        bo.appIds = {o.realtimeAppId, o.chatAppId};
        bo.log = o.log;
        bo.abuse = o.abuse;
        // Takes the storage, the password pool and the social core built above, so those three
        // must exist first and are released after it in stop().
        s.backend = std::make_unique<backend::BackendCore>(bo, *s.storage, *s.passwords, s.secret, s.social.get());
        backend::mountBackendRoutes(*s.backendHttp, *s.backend);
        s.backendHttp->serve();

#ifdef LUDO_HOST_REALTIME
        {
            realtime::UdpServerOptions ro;
            ro.bindHost = o.host;
            ro.port = o.realtimePort;
            ro.appId = o.realtimeAppId;
            ro.signer = s.signer;
            ro.log = o.log;
            // The service name goes into the key, so a cookie issued by realtime does not pass at
            // chat, though both start from the same secret.
            ro.cookieKey = protocol::addressCookieKey(s.secret, "realtime");
            ro.gameVersions = o.gameVersions;
            ro.limits.maxClients = o.realtimeLimits.maxConnections;
            ro.limits.maxClientsPerUser = o.realtimeLimits.maxConnectionsPerAccount;
            ro.limits.maxClientsPerAddress = o.realtimeLimits.maxConnectionsPerAddress;
            ro.limits.maxRooms = o.maxRooms;
            s.realtime = std::make_unique<realtime::UdpServer>(ro);
            if (!s.realtime->start(&why)) return failWith("realtime: " + why);
        }
#endif
#ifdef LUDO_HOST_CHAT
        {
            chat::UdpServerOptions co;
            co.bindHost = o.host;
            co.port = o.chatPort;
            co.appId = o.chatAppId;
            // Chat also takes clients that present the realtime app id, besides its own.
            co.alsoAcceptAppIds = {o.realtimeAppId};
            co.signer = s.signer;
            co.log = o.log;
            co.cookieKey = protocol::addressCookieKey(s.secret, "chat");
            co.appVersions = o.gameVersions;
            co.limits.maxClients = o.chatLimits.maxConnections;
            co.limits.maxSessionsPerUser = o.chatLimits.maxConnectionsPerAccount;
            co.limits.maxClientsPerAddress = o.chatLimits.maxConnectionsPerAddress;
            s.chat = std::make_unique<chat::UdpServer>(co);
            if (!s.chat->start(&why)) return failWith("chat: " + why);
        }
#endif
        s.running = true;
        return true;
    } catch (const std::exception& e) {
        // Storage opening, identity loading or a constructor may throw; the exception ends here as
        // an error text, with the same cleanup as any other failure.
        return failWith(e.what());
    }
}

// Works on any partly built state and can be called again, since each pointer is tested or simply
// reset, and is null afterwards. The UDP servers go first.
void ServiceHost::stop() {
    auto& s = *impl_;
#ifdef LUDO_HOST_CHAT
    if (s.chat) s.chat->stop();
    s.chat.reset();
#endif
#ifdef LUDO_HOST_REALTIME
    if (s.realtime) s.realtime->stop();
    s.realtime.reset();
#endif
    // HTTP first: calls under way finish (their writes commit) before storage closes.
    if (s.backendHttp) s.backendHttp->stop();
    // After the backend's listener, because backend calls still finishing may need the social
    // core.
    if (s.socialHttp) s.socialHttp->stop();
    s.backendHttp.reset();
    s.socialHttp.reset();
    // Reverse of construction: the backend core goes before the social core, password pool and
    // storage it was given.
    s.backend.reset();
    s.social.reset();
    s.passwords.reset();
    s.storage.reset();
    if (s.running) s.log("services stopped");
    s.running = false;
}

// 0 before start() has made the listener and again after stop(); otherwise the port really bound,
// even when the options asked for 0.
uint16_t ServiceHost::backendPort() const { return impl_->backendHttp ? impl_->backendHttp->port() : 0; }
uint16_t ServiceHost::socialPort() const { return impl_->socialHttp ? impl_->socialHttp->port() : 0; }
uint16_t ServiceHost::realtimePort() const {
#ifdef LUDO_HOST_REALTIME
    return impl_->realtime ? impl_->realtime->port() : 0;
#else
    return 0;
#endif
}
uint16_t ServiceHost::chatPort() const {
#ifdef LUDO_HOST_CHAT
    return impl_->chat ? impl_->chat->port() : 0;
#else
    return 0;
#endif
}
// Answers for the build, not the moment: true even before start() or after stop().
bool ServiceHost::hasRealtime() const {
#ifdef LUDO_HOST_REALTIME
    return true;
#else
    return false;
#endif
}
bool ServiceHost::hasChat() const {
#ifdef LUDO_HOST_CHAT
    return true;
#else
    return false;
#endif
}

// Dereferences without a check, so call it only between a successful start() and stop(); a
// reference kept past stop() dangles. The same holds for social().
backend::BackendCore& ServiceHost::backend() { return *impl_->backend; }
social::SocialCore& ServiceHost::social() { return *impl_->social; }

}  // namespace ludo::host
