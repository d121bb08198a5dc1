#pragma once
// Where the backend keeps accounts, player data and friends. Every method is
// safe to call from many threads at once, and a write has reached stable
// storage when it returns: the backend answers a write only after that.
// Failures of the store itself come out as StorageError.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ludo::backend {

struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class LoginKind { CustomId, Facebook, Email };
const char* loginKindName(LoginKind kind);  // the value kept in the store

struct LoginRecord {
    std::string playerId;
    std::string secret;  // the password hash of an e-mail login, empty otherwise
};

struct StoredEntry {
    std::string value;
    int64_t updated = 0;  // unix seconds
    bool isPublic = true;
};
using StoredData = std::map<std::string, StoredEntry>;

struct PlayerRecord {
    std::string playerId;
    std::string displayName;
    int64_t created = 0;
};

enum class StoreStatus { Ok, Conflict, NotFound, LimitReached };

// What ends a session ticket before its time: a generation per player, which
// ending all of his tickets moves on, and the single tickets logged out.
struct TicketState {
    int64_t generation = 0;
    bool ended = false;
};

class Storage {
public:
    virtual ~Storage() = default;

    // True when a read is answered from this machine's memory or disk without
    // waiting on another process, so it may run on a network thread.
    virtual bool readsAreLocal() const { return false; }

    virtual std::optional<LoginRecord> findLogin(LoginKind kind, const std::string& key) = 0;
    // Creates the account playerId bound to (kind, key). Conflict when the key is
    // bound already (nothing written).
    virtual StoreStatus createAccount(const std::string& playerId, LoginKind kind, const std::string& key,
                                      const std::string& secret, int64_t now) = 0;
    // Binds (kind, key) to playerId. Without force, Conflict when another account
    // holds the key. With force the key moves here. Either way the player keeps
    // one login of that kind. NotFound for an unknown player.
    virtual StoreStatus linkLogin(const std::string& playerId, LoginKind kind, const std::string& key,
                                  bool force) = 0;
    virtual std::optional<std::string> loginKeyOf(const std::string& playerId, LoginKind kind) = 0;
    virtual StoreStatus setLoginSecret(LoginKind kind, const std::string& key, const std::string& secret) = 0;

    virtual std::optional<PlayerRecord> getPlayer(const std::string& playerId) = 0;
    virtual StoreStatus setDisplayName(const std::string& playerId, const std::string& name) = 0;

    virtual StoredData getUserData(const std::string& playerId) = 0;
    // All changes or none. LimitReached when the player would hold more than
    // maxKeys keys; NotFound for an unknown player.
    virtual StoreStatus updateUserData(const std::string& playerId, const std::map<std::string, std::string>& changes,
                                       bool isPublic, int64_t now, size_t maxKeys) = 0;

    // Conflict when already friends, LimitReached past maxFriends, NotFound when
    // either player is unknown.
    virtual StoreStatus addFriend(const std::string& playerId, const std::string& friendId, size_t maxFriends,
                                  int64_t now) = 0;
    virtual StoreStatus removeFriend(const std::string& playerId, const std::string& friendId) = 0;
    // In the order they were added.
    virtual std::vector<PlayerRecord> listFriends(const std::string& playerId) = 0;

    // The player's ticket generation (0 until first ended) and whether ticketId was ended.
    virtual TicketState ticketState(const std::string& playerId, const std::string& ticketId) = 0;
    virtual void endAllTickets(const std::string& playerId) = 0;
    // Keeps the ticket ended until it would have expired anyway; forgets those past it.
    virtual void endTicket(const std::string& ticketId, int64_t expiresAt, int64_t now) = 0;
};

struct SqliteOptions {
    std::string path;        // ":memory:" is refused: readers need a shared file
    size_t readers = 8;      // pooled read connections
    size_t maxBatch = 256;   // writes that may share one commit
};
std::unique_ptr<Storage> openSqliteStorage(const SqliteOptions& options);

struct PostgresOptions {
    std::string conninfo;
    size_t connections = 16;
};
std::unique_ptr<Storage> openPostgresStorage(const PostgresOptions& options);

}  // namespace ludo::backend
