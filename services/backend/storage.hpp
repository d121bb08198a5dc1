#pragma once
// Where the backend keeps accounts, player data and friends. Every method is
// safe to call from many threads at once, and a write has reached stable
// storage when it returns: the backend answers a write only after that.
// Failures of the store itself come out as StorageError.
#include <cstdint>
#include <exception>
#include <functional>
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

// Reads sent without waiting for their answers, for a store whose reads wait
// on another process: a thread's event loop queues reads, sends them together
// (one round trip for all), and when the socket has bytes to read takes the
// answers, each to its callback, in the order asked. One thread's own, never
// shared; independent of the Storage that opened it once open. Callbacks run
// inside the channel's calls and may queue further reads.
class ReadChannel {
public:
    virtual ~ReadChannel() = default;
    // data is null exactly when failure is set (a StorageError).
    using DataDone = std::function<void(StoredData* data, std::exception_ptr failure)>;
    using ExistsDone = std::function<void(bool exists, std::exception_ptr failure)>;

    // Connected or made again now; after a failed attempt, no new one for a second.
    virtual bool usable() = 0;
    virtual void getUserData(const std::string& playerId, DataDone done) = 0;
    virtual void playerExists(const std::string& playerId, ExistsDone done) = 0;
    // Sends what is queued; false while some of it has not left (wait until
    // the socket takes more, then flush again).
    virtual bool flush() = 0;
    virtual bool hasUnsent() const = 0;
    // Takes what arrived and answers the reads it finishes. A connection found
    // broken answers every read under way with a failure.
    virtual void onReadable() = 0;
    virtual int socket() const = 0;      // -1 when not connected
    // Moves on each time the channel connects anew (its socket may reuse the
    // number of the one before).
    virtual uint64_t connection() const = 0;
    virtual size_t waiting() const = 0;  // reads queued or sent, not answered yet
};

class Storage {
public:
    virtual ~Storage() = default;

    // A channel for this thread's event loop, or null when reads here do not
    // wait on another process (or the store has none).
    virtual std::unique_ptr<ReadChannel> openReadChannel() { return nullptr; }
    virtual bool hasReadChannels() const { return false; }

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
