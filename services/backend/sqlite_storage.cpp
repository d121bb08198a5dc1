// SQLite in WAL mode. One writer thread owns the write connection and lets
// writes that arrive together share one commit (one fsync); each write runs in
// its own savepoint so a refused write never spoils its neighbours. Readers
// take pooled connections and see every committed write.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "services/backend/storage.hpp"

namespace ludo::backend {

// Stores players, logins, tickets, user data and friends in one SQLite file, and names the login
// kinds for the PostgreSQL code as well. Reads borrow a connection through read() and run on the
// caller's thread. Writes are wrapped by write() as a Job, queued, and run by writeLoop() and
// runBatch() on the writer thread, while the caller waits on the job's promise. That promise is
// answered only once the batch has committed or failed. The reader pool and the write queue each
// have their own mutex, so neither side waits for the other's lock.
const char* loginKindName(LoginKind kind) {
    // These strings are stored in the kind column and are part of the logins key. Changing one
    // would make the rows already written under it impossible to find.
    switch (kind) {
        case LoginKind::CustomId: return "custom";
        case LoginKind::Facebook: return "facebook";
        case LoginKind::Email: return "email";
    }
    return "custom";
}

namespace {

const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS players(id TEXT PRIMARY KEY, display_name TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS logins(kind TEXT NOT NULL, key TEXT NOT NULL, player_id TEXT NOT NULL REFERENCES players(id),
  secret TEXT NOT NULL DEFAULT '', PRIMARY KEY(kind, key));
CREATE INDEX IF NOT EXISTS logins_by_player ON logins(player_id, kind);
CREATE TABLE IF NOT EXISTS user_data(player_id TEXT NOT NULL REFERENCES players(id), key TEXT NOT NULL, value TEXT NOT NULL,
  updated INTEGER NOT NULL, public INTEGER NOT NULL, PRIMARY KEY(player_id, key));
CREATE TABLE IF NOT EXISTS friends(player_id TEXT NOT NULL REFERENCES players(id), friend_id TEXT NOT NULL REFERENCES players(id),
  seq INTEGER NOT NULL, PRIMARY KEY(player_id, friend_id));
CREATE TABLE IF NOT EXISTS ticket_generations(player_id TEXT PRIMARY KEY, generation INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS ended_tickets(ticket_id TEXT PRIMARY KEY, expires INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS ended_tickets_by_expiry ON ended_tickets(expires);
)";

class Conn {
public:
    explicit Conn(const std::string& path) {
        // NOMUTEX turns off SQLite's own lock on the connection, so two threads must never use one
        // Conn at once. The reader pool and the single writer thread keep to that.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // A failed open usually still leaves a handle, which carries the message and has to be
            // closed. The text is copied before the close frees it.
            std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("cannot open " + path + ": " + why);
        }
        sqlite3_busy_timeout(db_, 10000);
        // foreign_keys holds per connection, so each one has to set it. In WAL mode it is
        // synchronous=FULL that syncs the log at every commit; with NORMAL, a commit already
        // reported could be lost in a power cut.
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    }
    ~Conn() {
        // Statements go first, because sqlite3_close refuses to close a connection that still has
        // some.
        for (auto& [sql, st] : cache_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string why = err ? err : "unknown";
            sqlite3_free(err);
            throw StorageError(std::string("sqlite: ") + why);
        }
    }

    // A cached prepared statement, reset and with its bindings cleared.
    class Stmt {
    public:
        Stmt(Conn& c, sqlite3_stmt* st) : c_(c), st_(st) {}
        ~Stmt() {
            // The statement stays in the cache for the next use. A SELECT that isn't reset keeps
            // its read transaction open, so the connection would go on seeing an old snapshot and
            // hold back the WAL from being reset.
            sqlite3_reset(st_);
            sqlite3_clear_bindings(st_);
        }
        Stmt& bind(int i, const std::string& v) {
            // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers bind temporaries such
            // as std::string(loginKindName(kind)), which are gone before step() runs.
            check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
            return *this;
        }
        Stmt& bind(int i, int64_t v) {
            check(sqlite3_bind_int64(st_, i, v));
            return *this;
        }
        bool step() {  // true while a row is there
            int rc = sqlite3_step(st_);
            if (rc == SQLITE_ROW) return true;
            if (rc == SQLITE_DONE) return false;
            // The low byte is the primary code, so this also matches extended ones:
            // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
            if ((rc & 0xff) == SQLITE_CONSTRAINT) throw Constraint();
            throw StorageError(std::string("sqlite: ") + sqlite3_errmsg(c_.db_));
        }
        std::string text(int col) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
            // SQLite owns the text and may free it at the next step or reset, hence the copy. NULL
            // becomes an empty string.
            return p ? std::string(p, sqlite3_column_bytes(st_, col)) : std::string();
        }
        int64_t integer(int col) { return sqlite3_column_int64(st_, col); }
        // Counts for the connection's latest INSERT, UPDATE or DELETE, so read it before another
        // write runs. An UPDATE counts matched rows, even if the value stays the same.
        int changes() { return sqlite3_changes(c_.db_); }

    private:
        void check(int rc) {
            if (rc != SQLITE_OK) throw StorageError(std::string("sqlite bind: ") + sqlite3_errmsg(c_.db_));
        }
        Conn& c_;
        sqlite3_stmt* st_;
    };
    struct Constraint {};

    // False while a transaction is open; SQLite ends one itself after some errors.
    bool autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

    // sql must be a string literal: the cache compares addresses, so a buffer reused for other
    // text would find the wrong statement. Two live Stmt objects for one literal share one
    // sqlite3_stmt and would disturb each other, which is why lookups are kept in short inner
    // blocks.
    Stmt stmt(const char* sql) {
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
                throw StorageError(std::string("sqlite prepare: ") + sqlite3_errmsg(db_));
            it = cache_.emplace(sql, st).first;
        }
        return Stmt(*this, it->second);
    }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> cache_;  // keyed by the literal's address
};

class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(const SqliteOptions& o) : options_(o) {
        if (o.path.empty() || o.path == ":memory:") throw StorageError("sqlite storage needs a file path");
        writer_ = std::make_unique<Conn>(o.path);
        writer_->exec(kSchema);
        for (size_t i = 0; i < std::max<size_t>(1, o.readers); ++i) readers_.push_back(std::make_unique<Reader>(o.path));
        thread_ = std::thread([this] { writeLoop(); });
    }
    ~SqliteStorage() override {
        {
            std::lock_guard lk(wmu_);
            stopping_ = true;
        }
        wcv_.notify_all();
        thread_.join();
    }

    bool readsAreLocal() const override { return true; }

    std::optional<LoginRecord> findLogin(LoginKind kind, const std::string& key) override {
        return read([&](Conn& c) -> std::optional<LoginRecord> {
            auto s = c.stmt("SELECT player_id, secret FROM logins WHERE kind=?1 AND key=?2");
            s.bind(1, std::string(loginKindName(kind))).bind(2, key);
            if (!s.step()) return std::nullopt;
            return LoginRecord{s.text(0), s.text(1)};
        });
    }

    StoreStatus createAccount(const std::string& playerId, LoginKind kind, const std::string& key,
                              const std::string& secret, int64_t now) override {
        return write([&](Conn& c) {
            {
                auto s = c.stmt("SELECT 1 FROM logins WHERE kind=?1 AND key=?2");
                s.bind(1, std::string(loginKindName(kind))).bind(2, key);
                if (s.step()) return StoreStatus::Conflict;
            }
            // No other write can slip in between the lookup above and these inserts, as all writes
            // run on one thread inside a write transaction. A player id already in use breaks the
            // primary key, and write() turns that into Conflict.
            c.stmt("INSERT INTO players(id, created) VALUES(?1, ?2)").bind(1, playerId).bind(2, now).step();
            c.stmt("INSERT INTO logins(kind, key, player_id, secret) VALUES(?1, ?2, ?3, ?4)")
                .bind(1, std::string(loginKindName(kind)))
                .bind(2, key)
                .bind(3, playerId)
                .bind(4, secret)
                .step();
            return StoreStatus::Ok;
        });
    }

    StoreStatus linkLogin(const std::string& playerId, LoginKind kind, const std::string& key, bool force) override {
        return write([&](Conn& c) {
            std::string k = loginKindName(kind);
            if (!exists(c, playerId)) return StoreStatus::NotFound;
            {
                auto s = c.stmt("SELECT player_id FROM logins WHERE kind=?1 AND key=?2");
                s.bind(1, k).bind(2, key);
                if (s.step()) {
                    if (s.text(0) == playerId) return StoreStatus::Ok;
                    if (!force) return StoreStatus::Conflict;
                }
            }
            // Drops the key's present holder and the player's earlier login of this kind in one
            // go, so the player ends up with just the new one.
            c.stmt("DELETE FROM logins WHERE kind=?1 AND (key=?2 OR player_id=?3)").bind(1, k).bind(2, key).bind(3, playerId).step();
            c.stmt("INSERT INTO logins(kind, key, player_id) VALUES(?1, ?2, ?3)").bind(1, k).bind(2, key).bind(3, playerId).step();
            return StoreStatus::Ok;
        });
    }

    std::optional<std::string> loginKeyOf(const std::string& playerId, LoginKind kind) override {
        return read([&](Conn& c) -> std::optional<std::string> {
            auto s = c.stmt("SELECT key FROM logins WHERE player_id=?1 AND kind=?2");
            s.bind(1, playerId).bind(2, std::string(loginKindName(kind)));
            if (!s.step()) return std::nullopt;
            return s.text(0);
        });
    }

    StoreStatus setLoginSecret(LoginKind kind, const std::string& key, const std::string& secret) override {
        return write([&](Conn& c) {
            auto s = c.stmt("UPDATE logins SET secret=?3 WHERE kind=?1 AND key=?2");
            s.bind(1, std::string(loginKindName(kind))).bind(2, key).bind(3, secret).step();
            return s.changes() ? StoreStatus::Ok : StoreStatus::NotFound;
        });
    }

    TicketState ticketState(const std::string& playerId, const std::string& ticketId) override {
        return read([&](Conn& c) {
            auto s = c.stmt(
                "SELECT COALESCE((SELECT generation FROM ticket_generations WHERE player_id=?1), 0), "
                "EXISTS(SELECT 1 FROM ended_tickets WHERE ticket_id=?2)");
            s.bind(1, playerId).bind(2, ticketId);
            s.step();
            return TicketState{s.integer(0), s.integer(1) != 0};
        });
    }

    void endAllTickets(const std::string& playerId) override {
        write([&](Conn& c) {
            auto s = c.stmt(
                "INSERT INTO ticket_generations(player_id, generation) VALUES(?1, 1) "
                "ON CONFLICT(player_id) DO UPDATE SET generation=generation+1");
            s.bind(1, playerId).step();
            return StoreStatus::Ok;
        });
    }

    void endTicket(const std::string& ticketId, int64_t expiresAt, int64_t now) override {
        write([&](Conn& c) {
            c.stmt("DELETE FROM ended_tickets WHERE expires<?1").bind(1, now).step();
            c.stmt("INSERT OR IGNORE INTO ended_tickets(ticket_id, expires) VALUES(?1, ?2)").bind(1, ticketId).bind(2, expiresAt).step();
            return StoreStatus::Ok;
        });
    }

    std::optional<PlayerRecord> getPlayer(const std::string& playerId) override {
        return read([&](Conn& c) -> std::optional<PlayerRecord> {
            auto s = c.stmt("SELECT display_name, created FROM players WHERE id=?1");
            s.bind(1, playerId);
            if (!s.step()) return std::nullopt;
            return PlayerRecord{playerId, s.text(0), s.integer(1)};
        });
    }

    StoreStatus setDisplayName(const std::string& playerId, const std::string& name) override {
        return write([&](Conn& c) {
            auto s = c.stmt("UPDATE players SET display_name=?2 WHERE id=?1");
            s.bind(1, playerId).bind(2, name).step();
            return s.changes() ? StoreStatus::Ok : StoreStatus::NotFound;
        });
    }

    StoredData getUserData(const std::string& playerId) override {
        return read([&](Conn& c) {
            StoredData out;
            auto s = c.stmt("SELECT key, value, updated, public FROM user_data WHERE player_id=?1");
            s.bind(1, playerId);
            while (s.step()) out[s.text(0)] = StoredEntry{s.text(1), s.integer(2), s.integer(3) != 0};
            return out;
        });
    }

    StoreStatus updateUserData(const std::string& playerId, const std::map<std::string, std::string>& changes,
                               bool isPublic, int64_t now, size_t maxKeys) override {
        return write([&](Conn& c) {
            if (!exists(c, playerId)) return StoreStatus::NotFound;
            int64_t have = 0;
            {
                auto s = c.stmt("SELECT COUNT(*) FROM user_data WHERE player_id=?1");
                s.bind(1, playerId);
                if (s.step()) have = s.integer(0);
            }
            size_t fresh = 0;
            for (auto& [k, v] : changes) {
                auto s = c.stmt("SELECT 1 FROM user_data WHERE player_id=?1 AND key=?2");
                s.bind(1, playerId).bind(2, k);
                if (!s.step()) ++fresh;
            }
            // Overwriting a stored key costs nothing. With maxKeys 10 and 9 stored, one known and
            // one new key give 9 + 1 = 10, which fits; two new keys give 11. The test comes before
            // the first insert, so a refused update has written nothing.
            if (static_cast<size_t>(have) + fresh > maxKeys) return StoreStatus::LimitReached;
            for (auto& [k, v] : changes) {
                c.stmt("INSERT INTO user_data(player_id, key, value, updated, public) VALUES(?1, ?2, ?3, ?4, ?5) "
                       "ON CONFLICT(player_id, key) DO UPDATE SET value=excluded.value, updated=excluded.updated, "
                       "public=excluded.public")
                    .bind(1, playerId)
                    .bind(2, k)
                    .bind(3, v)
                    .bind(4, now)
                    .bind(5, int64_t(isPublic ? 1 : 0))
                    .step();
            }
            return StoreStatus::Ok;
        });
    }

    StoreStatus addFriend(const std::string& playerId, const std::string& friendId, size_t maxFriends,
                          int64_t) override {
        return write([&](Conn& c) {
            if (!exists(c, playerId) || !exists(c, friendId)) return StoreStatus::NotFound;
            {
                auto s = c.stmt("SELECT 1 FROM friends WHERE player_id=?1 AND friend_id=?2");
                s.bind(1, playerId).bind(2, friendId);
                if (s.step()) return StoreStatus::Conflict;
            }
            int64_t count = 0, seq = 0;
            {
                auto s = c.stmt("SELECT COUNT(*), COALESCE(MAX(seq), 0) FROM friends WHERE player_id=?1");
                s.bind(1, playerId);
                if (s.step()) count = s.integer(0), seq = s.integer(1);
            }
            if (static_cast<size_t>(count) >= maxFriends) return StoreStatus::LimitReached;
            c.stmt("INSERT INTO friends(player_id, friend_id, seq) VALUES(?1, ?2, ?3)")
                .bind(1, playerId)
                .bind(2, friendId)
                .bind(3, seq + 1)
                .step();
            return StoreStatus::Ok;
        });
    }

    StoreStatus removeFriend(const std::string& playerId, const std::string& friendId) override {
        return write([&](Conn& c) {
            auto s = c.stmt("DELETE FROM friends WHERE player_id=?1 AND friend_id=?2");
            s.bind(1, playerId).bind(2, friendId).step();
            return s.changes() ? StoreStatus::Ok : StoreStatus::NotFound;
        });
    }

    std::vector<PlayerRecord> listFriends(const std::string& playerId) override {
        return read([&](Conn& c) {
            std::vector<PlayerRecord> out;
            auto s = c.stmt(
                "SELECT p.id, p.display_name, p.created FROM friends f JOIN players p ON p.id=f.friend_id "
                "WHERE f.player_id=?1 ORDER BY f.seq");
            s.bind(1, playerId);
            while (s.step()) out.push_back(PlayerRecord{s.text(0), s.text(1), s.integer(2)});
            return out;
        });
    }

private:
    static bool exists(Conn& c, const std::string& playerId) {
        auto s = c.stmt("SELECT 1 FROM players WHERE id=?1");
        s.bind(1, playerId);
        return s.step();
    }

    // Each thread has a reader of its own (threads beyond the readers share
    // them in turn), so the few threads that read most, the HTTP I/O threads,
    // never queue on one lock or on each other's connections.
    template <class Fn>
    std::invoke_result_t<Fn&, Conn&> read(Fn&& fn) {
        static std::atomic<size_t> threads{0};
        thread_local const size_t mine = threads++;
        Reader& r = *readers_[mine % readers_.size()];
        std::lock_guard lk(r.mu);
        return fn(r.conn);
    }

    // Lives on the stack of write() and is queued by pointer. That holds because write() doesn't
    // return before done has been answered.
    struct Job {
        std::function<void(Conn&)> body;  // may throw; its savepoint is then rolled back
        std::promise<void> done;
    };

    // Runs fn on the writer thread and returns once its commit is on disk.
    template <class Fn>
    StoreStatus write(Fn&& fn) {
        StoreStatus result = StoreStatus::Ok;
        std::exception_ptr failure;
        Job job;
        // A status other than Ok doesn't undo anything here: the savepoint is released as for a
        // success. So fn must make its refusals before its first change, or throw.
        job.body = [&](Conn& c) {
            try {
                result = fn(c);
            } catch (const Conn::Constraint&) {
                // The rethrow makes runBatch() roll this job's savepoint back. failure stays
                // empty, so once the batch has committed the caller gets Conflict as a plain
                // status.
                result = StoreStatus::Conflict;
                throw;
            } catch (...) {
                failure = std::current_exception();
                throw;
            }
        };
        auto f = job.done.get_future();
        {
            std::lock_guard lk(wmu_);
            queue_.push_back(&job);
        }
        wcv_.notify_one();
        // Waiting here also makes result and failure, set on the writer thread, visible to this
        // one. A job's own error comes after it, from failure.
        f.get();  // rethrows a failed commit
        if (failure) std::rethrow_exception(failure);
        return result;
    }

    void writeLoop() {
        std::vector<Job*> batch;
        for (;;) {
            {
                std::unique_lock lk(wmu_);
                wcv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
                // The wait ends with an empty queue only when stopping, so the thread leaves no
                // job unanswered.
                if (queue_.empty()) return;
                // Jobs that arrive while a batch is on its way to disk gather here for the next
                // one. With maxBatch 64 and 100 waiting, 64 share the first commit and 36 the
                // second.
                while (!queue_.empty() && batch.size() < options_.maxBatch) {
                    batch.push_back(queue_.front());
                    queue_.pop_front();
                }
            }
            runBatch(batch);
            batch.clear();
        }
    }

    // Never throws: every job of the batch is answered exactly once, and the writer thread
    // lives on for the next batch whatever SQLite did to this one.
    void runBatch(std::vector<Job*>& batch) {
        Conn& c = *writer_;
        // Answers the whole batch with one error, including jobs that ran well and those not yet
        // run. Callers must return right after it, since a promise can be set only once.
        auto failAll = [&](std::exception_ptr e) {
            // A failed COMMIT or an I/O error may leave the transaction open; the next BEGIN needs it gone.
            if (!c.autocommit()) {
                try {
                    c.exec("ROLLBACK");
                } catch (...) {
                }
            }
            for (auto* j : batch) j->done.set_exception(e);
        };
        try {
            // IMMEDIATE takes the write lock up front, so waiting for another process happens here
            // and not at the first write inside some job.
            c.exec("BEGIN IMMEDIATE");
        } catch (...) {
            failAll(std::current_exception());
            return;
        }
        for (auto* j : batch) {
            try {
                c.exec("SAVEPOINT w");
            } catch (...) {
                failAll(std::current_exception());
                return;
            }
            try {
                j->body(c);
                c.exec("RELEASE w");
            } catch (...) {
                // On I/O errors and a full disk SQLite rolls the whole transaction back by itself,
                // savepoint and all: the writes released before this one are gone too.
                if (c.autocommit()) {
                    // All jobs fail, as their work is gone with the transaction. Carrying on would
                    // run the next SAVEPOINT outside the batch's transaction.
                    failAll(std::make_exception_ptr(
                        StorageError("sqlite: the batch was rolled back: " + describe(std::current_exception()))));
                    return;
                }
                try {
                    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has
                    // to follow. The loop then goes on with the next job.
                    c.exec("ROLLBACK TO w");
                    c.exec("RELEASE w");
                } catch (...) {
                    failAll(std::current_exception());
                    return;
                }
            }
        }
        try {
            c.exec("COMMIT");
        } catch (...) {
            failAll(std::current_exception());
            return;
        }
        // Only now is the work durable, so callers are woken here and not as their jobs finish.
        for (auto* j : batch) j->done.set_value();
    }

    static std::string describe(std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            return x.what();
        } catch (const Conn::Constraint&) {
            // Constraint doesn't derive from std::exception, so it needs a branch of its own.
            return "constraint failed";
        } catch (...) {
            return "unknown error";
        }
    }

    SqliteOptions options_;
    std::unique_ptr<Conn> writer_;
    struct Reader {
        explicit Reader(const std::string& path) : conn(path) {}
        std::mutex mu;
        Conn conn;
    };
    std::vector<std::unique_ptr<Reader>> readers_;
    std::mutex wmu_;
    std::condition_variable wcv_;
    std::deque<Job*> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Storage> openSqliteStorage(const SqliteOptions& options) {
    // SQLite counts every allocation of every connection under one process-wide
    // lock unless told not to; the readers of many threads then queue on it.
    // Only possible before SQLite starts, so once and first.
    static const bool quietAllocations = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)quietAllocations;
    return std::make_unique<SqliteStorage>(options);
}

}  // namespace ludo::backend
