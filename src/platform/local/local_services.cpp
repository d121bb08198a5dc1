/*
 * Builds a whole set of services in one process: a backend over an SQLite store, a realtime hub
 * and a chat hub, then hands out clients bound to them. The backend and the hubs' token signer
 * share one random secret, and all three read wall time through the same function, which follows
 * the caller's clock. The constructor picks the folder first, then opens the store and password
 * pool, and only then the backend that refers to both.
 */
#include "platform/local/local_services.hpp"

#include <filesystem>
#include <cstdio>
#include <random>

#include <unistd.h>

#include "platform/local/local_backend_client.hpp"
#include "platform/local/local_chat.hpp"
#include "platform/local/local_realtime.hpp"
#include "services/backend/backend_core.hpp"
#include "services/backend/password_pool.hpp"
#include "services/backend/storage.hpp"
#include "services/protocol/defaults.hpp"

namespace ludo::platform::local {

namespace {
// Each digit carries four random bits, so 16 digits give 64 bits.
std::string randomText(size_t n) {
    std::random_device rd;
    const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += digits[rd() % 16];
    return s;
}
}  // namespace

struct LocalServices::Impl {
    LocalServicesOptions options;
    std::filesystem::path ownDir;  // removed at the end when made here
    std::unique_ptr<backend::Storage> storage;
    std::unique_ptr<backend::PasswordPool> passwords;
    std::unique_ptr<backend::BackendCore> backend;
    std::shared_ptr<LocalRealtimeHub> realtime;
    std::shared_ptr<LocalChatHub> chat;

    // Drops the fraction of a second: with the default start, a clock at 2.9 gives 1800000002.
    int64_t unixNow() const { return options.unixStart + int64_t(options.clock()); }

    ~Impl() {
        // The backend holds references to the pool and the store, so it goes first. The store goes
        // before its folder is removed.
        backend.reset();
        passwords.reset();
        storage.reset();
        if (!ownDir.empty()) {
            std::error_code ec;
            // The error code keeps a failed removal from throwing out of the destructor.
            std::filesystem::remove_all(ownDir, ec);
        }
    }
};

LocalServices::LocalServices(LocalServicesOptions o) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    // Calling an empty std::function throws, so a missing clock becomes one that stands at zero.
    if (!o.clock) o.clock = [] { return 0.0; };
    m.options = std::move(o);
    std::string dir = m.options.dataDir;
    if (dir.empty()) {
        // A store that lives only as long as the world: in memory where the system offers a
        // folder there, as every write's sync to a disk is most of a short world's time.
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        // With the error code, a system without this folder gives false here instead of an
        // exception.
        const bool inMemory = std::filesystem::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0;
        m.ownDir = (inMemory ? shm : std::filesystem::temp_directory_path()) / ("ludo-world-" + randomText(16));
        dir = m.ownDir.string();
    }
    // Succeeds when the folder already exists, so a given data folder can be used again by a later
    // run.
    std::filesystem::create_directories(dir);
    // A secret of this process only: nothing outside it ever sees a token signed with it.
    const std::string secret = randomText(64);
    auto signer = std::make_shared<protocol::TokenSigner>(secret);
    // The Impl sits on the heap and keeps its address, so the clock lambdas can hold a plain
    // pointer to it.
    Impl* self = &m;
    auto unixClock = [self] { return self->unixNow(); };

    m.storage = backend::openSqliteStorage({(std::filesystem::path(dir) / "backend.sqlite").string()});
    m.passwords = m.options.cheapPasswords
                      ? std::make_unique<backend::PasswordPool>(1, 64, backend::PasswordCost{1, 8192})
                      : std::make_unique<backend::PasswordPool>(1, 64);
    backend::BackendOptions b;
    b.titleId = protocol::kDefaultBackendTitleId;
    b.outboxDir = (std::filesystem::path(dir) / "outbox").string();
    b.resetLinkBase = "http://127.0.0.1:1/reset";
    b.appIds = {protocol::kDefaultRealtimeAppId, protocol::kDefaultChatAppId};
    b.clock = unixClock;
    b.log = m.options.log;
    if (m.options.idSeed) {
        // Copies of the function share one generator; a generator held by value would restart its
        // sequence in each copy.
        auto ids = std::make_shared<std::mt19937_64>(m.options.idSeed);
        b.newPlayerId = [ids] {
            // Sixteen hexadecimal digits and the closing zero.
            char buf[17];
            std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>((*ids)()));
            return std::string(buf);
        };
    }
    m.backend = std::make_unique<backend::BackendCore>(b, *m.storage, *m.passwords, secret, nullptr);

    LocalRealtimeHub::Options r;
    // An empty list leaves the hub options' own default in place.
    if (!m.options.gameVersions.empty()) r.gameVersions = m.options.gameVersions;
    r.appId = protocol::kDefaultRealtimeAppId;
    r.signer = signer;
    r.unixClock = unixClock;
    r.log = m.options.log;
    auto clock = m.options.clock;
    m.realtime = std::make_shared<LocalRealtimeHub>(r, clock);
    LocalChatHub::Options c;
    c.appId = protocol::kDefaultChatAppId;
    c.alsoAcceptAppIds = {protocol::kDefaultRealtimeAppId};
    c.signer = signer;
    c.unixClock = unixClock;
    c.log = m.options.log;
    m.chat = std::make_shared<LocalChatHub>(c, clock);
}

LocalServices::~LocalServices() = default;

std::unique_ptr<RealtimeClient> LocalServices::realtime() {
    return std::make_unique<LocalRealtimeClient>(impl_->realtime);
}
// This client gets a reference to a core that dies with this object, while the other two are given
// a shared pointer to their hub.
std::unique_ptr<BackendClient> LocalServices::backend() { return std::make_unique<LocalBackendClient>(*impl_->backend); }
std::unique_ptr<ChatClient> LocalServices::chat() { return std::make_unique<LocalChatClient>(impl_->chat); }

}  // namespace ludo::platform::local
