// PostgreSQL behind a pool of connections, each with every statement prepared
// once; values always travel as parameters. A commit returns once PostgreSQL
// has it durable (synchronous_commit as the server sets it, on by default).
#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "services/backend/storage.hpp"

namespace ludo::backend {

namespace {

// Stores players, logins, tickets, user data and friends in PostgreSQL. The storage constructor
// makes the schema on a connection of its own, then fills the pool, whose connections prepare
// kStatements against those tables. A call borrows one connection through use(), runs statements
// by name and gives the connection back when it ends, mended if the call broke it. Writes whose
// checks and changes must hold together go through tx(), which commits on Ok and otherwise rolls
// back, or are a single statement. The list of free connections is the state that calling threads
// share.
const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS players(id TEXT PRIMARY KEY, display_name TEXT NOT NULL DEFAULT '', created BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS logins(kind TEXT NOT NULL, key TEXT NOT NULL, player_id TEXT NOT NULL REFERENCES players(id),
  secret TEXT NOT NULL DEFAULT '', PRIMARY KEY(kind, key));
CREATE INDEX IF NOT EXISTS logins_by_player ON logins(player_id, kind);
CREATE TABLE IF NOT EXISTS user_data(player_id TEXT NOT NULL REFERENCES players(id), key TEXT NOT NULL, value TEXT NOT NULL,
  updated BIGINT NOT NULL, public BOOLEAN NOT NULL, PRIMARY KEY(player_id, key));
CREATE TABLE IF NOT EXISTS friends(player_id TEXT NOT NULL REFERENCES players(id), friend_id TEXT NOT NULL REFERENCES players(id),
  seq BIGINT NOT NULL, PRIMARY KEY(player_id, friend_id));
CREATE TABLE IF NOT EXISTS ticket_generations(player_id TEXT PRIMARY KEY, generation BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS ended_tickets(ticket_id TEXT PRIMARY KEY, expires BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS ended_tickets_by_expiry ON ended_tickets(expires);
-- A whole bounded update in one round trip: the player's row lock keeps two
-- updates from both passing the key count. 0 done, 1 no such player, 2 too many keys.
CREATE OR REPLACE FUNCTION ludo_update_user_data(p TEXT, changes JSON, t BIGINT, pub BOOLEAN, max_keys BIGINT)
RETURNS INT LANGUAGE plpgsql AS $fn$
DECLARE have BIGINT; fresh BIGINT;
BEGIN
  PERFORM 1 FROM players WHERE id = p FOR UPDATE;
  IF NOT FOUND THEN RETURN 1; END IF;
  SELECT COUNT(*) INTO have FROM user_data WHERE player_id = p;
  SELECT COUNT(*) INTO fresh FROM json_each_text(changes) AS c
    WHERE NOT EXISTS (SELECT 1 FROM user_data d WHERE d.player_id = p AND d.key = c.key);
  IF have + fresh > max_keys THEN RETURN 2; END IF;
  INSERT INTO user_data(player_id, key, value, updated, public)
    SELECT p, c.key, c.value, t, pub FROM json_each_text(changes) AS c
    ON CONFLICT(player_id, key) DO UPDATE SET value=excluded.value, updated=excluded.updated, public=excluded.public;
  RETURN 0;
END
$fn$;
)";

struct Statement {
    const char* name;
    const char* sql;
    int params;
};
// ON CONFLICT DO NOTHING turns a duplicate into zero affected rows instead of an error that would
// abort the transaction. insert_player and insert_friend lack it, so a duplicate there comes out
// of run() as UniqueViolation. The FOR UPDATE queries keep their row lock until the transaction
// ends, so they are of use only inside tx().
const Statement kStatements[] = {
    {"find_login", "SELECT player_id, secret FROM logins WHERE kind=$1 AND key=$2", 2},
    {"insert_player", "INSERT INTO players(id, created) VALUES($1, $2)", 2},
    {"insert_login", "INSERT INTO logins(kind, key, player_id, secret) VALUES($1, $2, $3, $4) ON CONFLICT DO NOTHING", 4},
    {"lock_player", "SELECT 1 FROM players WHERE id=$1 FOR UPDATE", 1},
    {"player_exists", "SELECT 1 FROM players WHERE id=$1", 1},
    {"login_owner", "SELECT player_id FROM logins WHERE kind=$1 AND key=$2 FOR UPDATE", 2},
    {"drop_logins", "DELETE FROM logins WHERE kind=$1 AND (key=$2 OR player_id=$3)", 3},
    {"login_key_of", "SELECT key FROM logins WHERE player_id=$1 AND kind=$2", 2},
    {"set_secret", "UPDATE logins SET secret=$3 WHERE kind=$1 AND key=$2", 3},
    {"get_player", "SELECT display_name, created FROM players WHERE id=$1", 1},
    {"ticket_state",
     "SELECT COALESCE((SELECT generation FROM ticket_generations WHERE player_id=$1), 0), "
     "EXISTS(SELECT 1 FROM ended_tickets WHERE ticket_id=$2)",
     2},
    {"end_all_tickets",
     "INSERT INTO ticket_generations(player_id, generation) VALUES($1, 1) "
     "ON CONFLICT(player_id) DO UPDATE SET generation=ticket_generations.generation+1",
     1},
    {"forget_ended_tickets", "DELETE FROM ended_tickets WHERE expires<$1", 1},
    {"end_ticket", "INSERT INTO ended_tickets(ticket_id, expires) VALUES($1, $2) ON CONFLICT DO NOTHING", 2},
    {"set_name", "UPDATE players SET display_name=$2 WHERE id=$1", 2},
    {"get_data", "SELECT key, value, updated, public FROM user_data WHERE player_id=$1", 1},
    {"update_data", "SELECT ludo_update_user_data($1, $2::json, $3, $4, $5)", 5},
    {"is_friend", "SELECT 1 FROM friends WHERE player_id=$1 AND friend_id=$2", 2},
    {"friend_stats", "SELECT COUNT(*), COALESCE(MAX(seq), 0) FROM friends WHERE player_id=$1", 1},
    {"insert_friend", "INSERT INTO friends(player_id, friend_id, seq) VALUES($1, $2, $3)", 3},
    {"delete_friend", "DELETE FROM friends WHERE player_id=$1 AND friend_id=$2", 2},
    {"list_friends",
     "SELECT p.id, p.display_name, p.created FROM friends f JOIN players p ON p.id=f.friend_id "
     "WHERE f.player_id=$1 ORDER BY f.seq",
     1},
};

struct Result {
    PGresult* r = nullptr;
    explicit Result(PGresult* res) : r(res) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int rows() const { return PQntuples(r); }
    std::string text(int row, int col) const { return std::string(PQgetvalue(r, row, col), PQgetlength(r, row, col)); }
    int64_t integer(int row, int col) const { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); }
    // The count comes as text: "1" for a row written, "0" when ON CONFLICT DO NOTHING skipped it
    // or an UPDATE matched nothing. A command without a count gives an empty string, which atoi
    // reads as 0.
    int affected() const { return std::atoi(PQcmdTuples(r)); }
};

// Kept apart from StorageError so that tx() can answer a duplicate key with Conflict, while other
// database errors go up to the caller.
struct UniqueViolation {};

// Has no lock of its own: a libpq connection may serve one thread at a time, and the pool ensures
// that by lending it to one caller. c_ is null after a failed reconnect(), which healthy() reports
// and PQfinish accepts.
class Conn {
public:
    explicit Conn(const std::string& conninfo) : info_(conninfo) { connect(); }
    ~Conn() { PQfinish(c_); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    void exec(const char* sql) {
        Result r(PQexec(c_, sql));
        auto st = PQresultStatus(r.r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw StorageError(std::string("postgres: ") + PQerrorMessage(c_));
    }

    // Sends the arguments as text, so a number has to pass through num() first. At least one
    // argument is needed, since the arrays are sized by the pack.
    template <class... A>
    std::unique_ptr<Result> run(const char* name, const A&... args) {
        std::string values[] = {std::string(args)...};
        const char* ptrs[sizeof...(A)];
        int lens[sizeof...(A)];
        for (size_t i = 0; i < sizeof...(A); ++i) ptrs[i] = values[i].c_str(), lens[i] = static_cast<int>(values[i].size());
        auto r = std::make_unique<Result>(PQexecPrepared(c_, name, sizeof...(A), ptrs, lens, nullptr, 0));
        auto st = PQresultStatus(r->r);
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return r;
        const char* state = PQresultErrorField(r->r, PG_DIAG_SQLSTATE);
        if (state && std::strcmp(state, "23505") == 0) throw UniqueViolation();
        throw StorageError(std::string("postgres: ") + PQerrorMessage(c_));
    }

    // Connected, set up with every statement, and outside any transaction.
    bool healthy() const {
        // The idle test also catches a transaction left open or aborted by a failed ROLLBACK,
        // which would spoil the next caller's statements.
        return c_ && PQstatus(c_) == CONNECTION_OK && PQtransactionStatus(c_) == PQTRANS_IDLE;
    }
    void reconnect() {
        PQfinish(c_);
        // Cleared before connect(), which may throw: a pointer left to the closed connection would
        // be finished a second time by the destructor or the next reconnect().
        c_ = nullptr;
        connect();
    }

private:
    void connect() {
        PGconn* c = PQconnectdb(info_.c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            // The message names the server and the reason, not the password.
            std::string why = PQerrorMessage(c);
            PQfinish(c);
            throw StorageError("cannot connect to PostgreSQL: " + why);
        }
        c_ = c;
        try {
            exec("SET client_min_messages TO warning");
            for (auto& s : kStatements) {
                // Prepared statements belong to the session, so a new connection needs the whole
                // table again. The server checks each one against the schema, so the tables and
                // ludo_update_user_data must exist by now.
                Result r(PQprepare(c_, s.name, s.sql, s.params, nullptr));
                if (PQresultStatus(r.r) != PGRES_COMMAND_OK)
                    throw StorageError(std::string("postgres prepare ") + s.name + ": " + PQerrorMessage(c_));
            }
        } catch (...) {
            // Kept, a connection without its statements would look healthy and fail every
            // call on its slot: drop it, so the next use makes it again.
            PQfinish(c_);
            c_ = nullptr;
            throw;
        }
    }
    std::string info_;
    PGconn* c_ = nullptr;
};

std::string num(int64_t v) { return std::to_string(v); }

StoredData storedData(const PGresult* r) {
    StoredData out;
    auto text = [&](int row, int col) { return std::string(PQgetvalue(r, row, col), PQgetlength(r, row, col)); };
    for (int i = 0; i < PQntuples(r); ++i)
        out[text(i, 0)] = StoredEntry{text(i, 1), std::strtoll(PQgetvalue(r, i, 2), nullptr, 10), text(i, 3) == "t"};
    return out;
}

const char* kChannelGetData = "SELECT key, value, updated, public FROM user_data WHERE player_id=$1";
const char* kChannelExists = "SELECT 1 FROM players WHERE id=$1";

// One connection in pipeline mode, never blocking once made: the reads of a
// loop's turn go out in one write with a single sync after them, and come
// back in order. A read that fails (a bad value, say) aborts the ones after it
// up to the sync; those are sent again.
class PgReadChannel final : public ReadChannel {
public:
    explicit PgReadChannel(std::string conninfo) : info_(std::move(conninfo)) {}
    ~PgReadChannel() override { PQfinish(c_); }

    bool usable() override {
        if (c_) return true;
        auto now = std::chrono::steady_clock::now();
        if (failed_ && now - failedAt_ < std::chrono::seconds(1)) return false;
        failed_ = !connect();
        failedAt_ = now;
        return !failed_;
    }

    void getUserData(const std::string& playerId, DataDone done) override {
        Entry e;
        e.playerId = playerId;
        e.data = std::move(done);
        send(std::move(e));
    }
    void playerExists(const std::string& playerId, ExistsDone done) override {
        Entry e;
        e.playerId = playerId;
        e.exists = std::move(done);
        send(std::move(e));
    }

    bool flush() override {
        if (!c_) return true;
        if (unsynced_) {
            unsynced_ = false;
            if (!PQpipelineSync(c_)) return broken("postgres: cannot send: "), true;
            Entry sync;
            sync.sync = true;
            pending_.push_back(std::move(sync));
        }
        int r = PQflush(c_);
        if (r < 0) return broken("postgres: cannot send: "), true;
        unsent_ = r == 1;
        return r == 0;
    }
    bool hasUnsent() const override { return c_ && (unsynced_ || unsent_); }

    void onReadable() override {
        if (!c_) return;
        if (!PQconsumeInput(c_)) return broken("postgres: the connection was lost: ");
        std::vector<Entry> again;
        bool ending = false;
        while (c_ && !pending_.empty() && !PQisBusy(c_)) {
            PGresult* r = PQgetResult(c_);
            Entry& e = pending_.front();
            if (e.sync) {
                if (!r) break;  // the sync's own result has not come yet
                bool ok = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
                PQclear(r);
                if (!ok) return broken("postgres: the pipeline lost its order: ");
                pending_.pop_front();
                continue;
            }
            if (r) {
                // The server ending the session says so first, as the error of
                // whichever read was next; nothing sent after would be read.
                const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
                if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
                    ending = true;
                // A read gives one result, then a null; should more come, the first counts.
                if (e.result) PQclear(r);
                else e.result = r;
                continue;
            }
            Entry done = std::move(pending_.front());
            pending_.pop_front();
            ExecStatusType st = done.result ? PQresultStatus(done.result) : PGRES_FATAL_ERROR;
            // Not this read's fault: it goes again. The first read after a sync is never
            // aborted, so each round trip finishes at least one read.
            if (st == PGRES_PIPELINE_ABORTED) {
                PQclear(done.result);
                done.result = nullptr;
                again.push_back(std::move(done));
                continue;
            }
            finish(done);
        }
        if (c_ && (ending || PQstatus(c_) == CONNECTION_BAD)) broken("postgres: the connection was lost: ");
        for (auto& e : again) {
            if (!c_) {
                fail(e, std::make_exception_ptr(StorageError("postgres: the connection was lost")));
                continue;
            }
            send(std::move(e));
        }
    }

    int socket() const override { return c_ ? PQsocket(c_) : -1; }
    uint64_t connection() const override { return connections_; }
    size_t waiting() const override {
        size_t n = 0;
        for (auto& e : pending_) n += !e.sync;
        return n;
    }

private:
    struct Entry {
        bool sync = false;
        std::string playerId;
        DataDone data;      // one of these two
        ExistsDone exists;
        PGresult* result = nullptr;
    };

    bool connect() {
        PGconn* c = PQconnectdb(info_.c_str());
        bool ok = PQstatus(c) == CONNECTION_OK;
        if (ok) {
            PGresult* r = PQexec(c, "SET client_min_messages TO warning");
            ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        for (auto [name, sql] : {std::pair{"channel_get_data", kChannelGetData}, std::pair{"channel_exists", kChannelExists}}) {
            if (!ok) break;
            PGresult* r = PQprepare(c, name, sql, 1, nullptr);
            ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        ok = ok && PQsetnonblocking(c, 1) == 0 && PQenterPipelineMode(c) == 1;
        if (!ok) {
            PQfinish(c);
            return false;
        }
        c_ = c;
        ++connections_;
        return true;
    }

    void send(Entry e) {
        const char* value = e.playerId.c_str();
        int length = static_cast<int>(e.playerId.size());
        if (!c_ || !PQsendQueryPrepared(c_, e.data ? "channel_get_data" : "channel_exists", 1, &value, &length, nullptr,
                                        0)) {
            fail(e, std::make_exception_ptr(StorageError(std::string("postgres: cannot send a read: ") +
                                                         (c_ ? PQerrorMessage(c_) : "not connected"))));
            return;
        }
        unsynced_ = true;
        pending_.push_back(std::move(e));
    }

    void finish(Entry& e) {
        PGresult* r = e.result;
        e.result = nullptr;
        ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (st != PGRES_TUPLES_OK) {
            std::string why = r ? PQresultErrorMessage(r) : "no answer";
            PQclear(r);
            return fail(e, std::make_exception_ptr(StorageError("postgres: " + why)));
        }
        if (e.data) {
            StoredData data = storedData(r);
            PQclear(r);
            e.data(&data, nullptr);
        } else {
            bool found = PQntuples(r) > 0;
            PQclear(r);
            e.exists(found, nullptr);
        }
    }

    static void fail(Entry& e, std::exception_ptr why) {
        PQclear(e.result);
        e.result = nullptr;
        if (e.data) e.data(nullptr, why);
        else if (e.exists) e.exists(false, why);
    }

    // Every read under way fails; the next use connects again.
    void broken(const char* what) {
        std::string why = std::string(what) + (c_ ? PQerrorMessage(c_) : "");
        PQfinish(c_);
        c_ = nullptr;
        unsynced_ = unsent_ = false;
        auto all = std::move(pending_);
        pending_.clear();
        auto failure = std::make_exception_ptr(StorageError(why));
        for (auto& e : all)
            if (!e.sync) fail(e, failure);
    }

    std::string info_;
    PGconn* c_ = nullptr;
    std::deque<Entry> pending_;
    bool unsynced_ = false, unsent_ = false;
    bool failed_ = false;  // the last attempt to connect, at failedAt_
    uint64_t connections_ = 0;
    std::chrono::steady_clock::time_point failedAt_{};
};

class PgStorage final : public Storage {
public:
    explicit PgStorage(const PostgresOptions& o) : conninfo_(o.conninfo) {
        {
            // The schema first, on a connection that prepares nothing yet.
            PGconn* c = PQconnectdb(o.conninfo.c_str());
            if (PQstatus(c) != CONNECTION_OK) {
                std::string why = PQerrorMessage(c);
                PQfinish(c);
                throw StorageError("cannot connect to PostgreSQL: " + why);
            }
            PGresult* r = PQexec(c, "SET client_min_messages TO warning;");
            PQclear(r);
            // Several servers may start at once on one database: one makes the schema at a time.
            r = PQexec(c, (std::string("BEGIN; SELECT pg_advisory_xact_lock(7364501); ") + kSchema + "COMMIT;").c_str());
            bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            std::string why = PQerrorMessage(c);
            PQclear(r);
            PQfinish(c);
            if (!ok) throw StorageError("cannot make the PostgreSQL schema: " + why);
        }
        for (size_t i = 0; i < std::max<size_t>(1, o.connections); ++i) {
            all_.push_back(std::make_unique<Conn>(o.conninfo));
            free_.push_back(all_.back().get());
        }
    }

    std::unique_ptr<ReadChannel> openReadChannel() override { return std::make_unique<PgReadChannel>(conninfo_); }
    bool hasReadChannels() const override { return true; }

    std::optional<LoginRecord> findLogin(LoginKind kind, const std::string& key) override {
        return use([&](Conn& c) -> std::optional<LoginRecord> {
            auto r = c.run("find_login", loginKindName(kind), key);
            if (!r->rows()) return std::nullopt;
            return LoginRecord{r->text(0, 0), r->text(0, 1)};
        });
    }

    // The player goes in first because logins refers to it. If the login is taken, insert_login
    // affects no row and the Conflict makes tx() roll back, so no player is left behind without a
    // login. A player id already in use raises UniqueViolation and ends as Conflict too.
    StoreStatus createAccount(const std::string& playerId, LoginKind kind, const std::string& key,
                              const std::string& secret, int64_t now) override {
        return tx([&](Conn& c) {
            c.run("insert_player", playerId, num(now));
            if (!c.run("insert_login", loginKindName(kind), key, playerId, secret)->affected()) return StoreStatus::Conflict;
            return StoreStatus::Ok;
        });
    }

    StoreStatus linkLogin(const std::string& playerId, LoginKind kind, const std::string& key, bool force) override {
        return tx([&](Conn& c) {
            // Holding the player's row makes two links for one player take turns, so they can't
            // each add a login of the same kind.
            if (!c.run("lock_player", playerId)->rows()) return StoreStatus::NotFound;
            auto owner = c.run("login_owner", loginKindName(kind), key);
            if (owner->rows()) {
                if (owner->text(0, 0) == playerId) return StoreStatus::Ok;
                if (!force) return StoreStatus::Conflict;
            }
            // Removes both the key's present holder and the player's own earlier login of this
            // kind. If A holds key K and B holds key J, a forced link of K to B deletes both rows
            // and adds K for B; A is then left without a login of that kind.
            c.run("drop_logins", loginKindName(kind), key, playerId);
            // While the key is free, login_owner has no row to lock, so another transaction may
            // take the key in between. The insert then affects nothing, and the rollback brings
            // the dropped login back.
            if (!c.run("insert_login", loginKindName(kind), key, playerId, std::string())->affected())
                return StoreStatus::Conflict;
            return StoreStatus::Ok;
        });
    }

    std::optional<std::string> loginKeyOf(const std::string& playerId, LoginKind kind) override {
        return use([&](Conn& c) -> std::optional<std::string> {
            auto r = c.run("login_key_of", playerId, loginKindName(kind));
            if (!r->rows()) return std::nullopt;
            return r->text(0, 0);
        });
    }

    StoreStatus setLoginSecret(LoginKind kind, const std::string& key, const std::string& secret) override {
        return use([&](Conn& c) {
            return c.run("set_secret", loginKindName(kind), key, secret)->affected() ? StoreStatus::Ok : StoreStatus::NotFound;
        });
    }

    TicketState ticketState(const std::string& playerId, const std::string& ticketId) override {
        return use([&](Conn& c) {
            // One SELECT answers both questions and gives exactly one row. A player without a
            // generation row reads as 0; the first endAllTickets() makes that 1, the second 2.
            auto r = c.run("ticket_state", playerId, ticketId);
            return TicketState{r->integer(0, 0), r->text(0, 1) == "t"};
        });
    }

    void endAllTickets(const std::string& playerId) override {
        use([&](Conn& c) {
            c.run("end_all_tickets", playerId);
            return 0;
        });
    }

    void endTicket(const std::string& ticketId, int64_t expiresAt, int64_t now) override {
        use([&](Conn& c) {
            // Keeps the table from filling up with tickets that have run out. With now = 100 a row
            // expiring at 99 goes and one expiring at 100 stays. Ending a ticket twice keeps the
            // first row and its expiry.
            c.run("forget_ended_tickets", num(now));
            c.run("end_ticket", ticketId, num(expiresAt));
            return 0;
        });
    }

    std::optional<PlayerRecord> getPlayer(const std::string& playerId) override {
        return use([&](Conn& c) -> std::optional<PlayerRecord> {
            auto r = c.run("get_player", playerId);
            if (!r->rows()) return std::nullopt;
            return PlayerRecord{playerId, r->text(0, 0), r->integer(0, 1)};
        });
    }

    StoreStatus setDisplayName(const std::string& playerId, const std::string& name) override {
        return use([&](Conn& c) {
            return c.run("set_name", playerId, name)->affected() ? StoreStatus::Ok : StoreStatus::NotFound;
        });
    }

    StoredData getUserData(const std::string& playerId) override {
        return use([&](Conn& c) {
            StoredData out;
            auto r = c.run("get_data", playerId);
            for (int i = 0; i < r->rows(); ++i)
                out[r->text(i, 0)] = StoredEntry{r->text(i, 1), r->integer(i, 2), r->text(i, 3) == "t"};
            return out;
        });
    }

    // Check and write are one call of ludo_update_user_data, so all the changes are stored or
    // none. Only keys not stored yet add to the count: with maxKeys 10 and 9 stored, one known key
    // plus one new key makes 10 and is taken, two new keys make 11 and are refused. Invalid UTF-8
    // is replaced in the JSON, where the default handler would throw.
    StoreStatus updateUserData(const std::string& playerId, const std::map<std::string, std::string>& changes,
                               bool isPublic, int64_t now, size_t maxKeys) override {
        // The changes travel as one JSON parameter, never as SQL text.
        std::string j = nlohmann::json(changes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return use([&](Conn& c) {
            auto r = c.run("update_data", playerId, j, num(now), std::string(isPublic ? "t" : "f"),
                           num(static_cast<int64_t>(maxKeys)));
            switch (r->integer(0, 0)) {
                case 0: return StoreStatus::Ok;
                case 1: return StoreStatus::NotFound;
                default: return StoreStatus::LimitReached;
            }
        });
    }

    StoreStatus addFriend(const std::string& playerId, const std::string& friendId, size_t maxFriends,
                          int64_t) override {
        return tx([&](Conn& c) {
            // Without this lock two calls for one player could both read a count just below the
            // limit and both insert.
            if (!c.run("lock_player", playerId)->rows()) return StoreStatus::NotFound;
            if (!c.run("player_exists", friendId)->rows()) return StoreStatus::NotFound;
            if (c.run("is_friend", playerId, friendId)->rows()) return StoreStatus::Conflict;
            auto stats = c.run("friend_stats", playerId);
            if (static_cast<size_t>(stats->integer(0, 0)) >= maxFriends) return StoreStatus::LimitReached;
            // One above the highest number, so listFriends() returns friends in the order they
            // were added. With rows at 1, 2 and 5 the next gets 6; an empty list starts at 1. The
            // friend's own list doesn't change.
            c.run("insert_friend", playerId, friendId, num(stats->integer(0, 1) + 1));
            return StoreStatus::Ok;
        });
    }

    StoreStatus removeFriend(const std::string& playerId, const std::string& friendId) override {
        return use([&](Conn& c) {
            return c.run("delete_friend", playerId, friendId)->affected() ? StoreStatus::Ok : StoreStatus::NotFound;
        });
    }

    std::vector<PlayerRecord> listFriends(const std::string& playerId) override {
        return use([&](Conn& c) {
            std::vector<PlayerRecord> out;
            auto r = c.run("list_friends", playerId);
            for (int i = 0; i < r->rows(); ++i) out.push_back(PlayerRecord{r->text(i, 0), r->text(i, 1), r->integer(i, 2)});
            return out;
        });
    }

private:
    // Waits without a time limit while no connection is free. mu_ is held only for taking and
    // returning, so calls run side by side. fn must not call back into the storage: with one
    // connection it would wait for itself.
    template <class Fn>
    std::invoke_result_t<Fn&, Conn&> use(Fn&& fn) {
        Conn* c = nullptr;
        {
            std::unique_lock lk(mu_);
            cv_.wait(lk, [&] { return !free_.empty(); });
            c = free_.back();
            free_.pop_back();
        }
        struct Give {
            PgStorage* s;
            Conn* c;
            // Tells a connection that broke during the call from one that couldn't be made before
            // it. In the second case reconnect() has just failed, and another try at once would
            // only hold up the caller.
            bool wasHealthy = false;
            ~Give() {
                // Broken during this call: made again now, so the next caller finds it ready.
                if (wasHealthy && !c->healthy()) {
                    try {
                        c->reconnect();
                    } catch (...) {
                        // Kept in the pool: the next use tries again.
                    }
                }
                {
                    std::lock_guard lk(s->mu_);
                    s->free_.push_back(c);
                }
                s->cv_.notify_one();
            }
        } give{this, c};
        // A slot whose last set-up failed holds no connection; this caller makes it, or is told why not.
        if (!c->healthy()) c->reconnect();
        give.wasHealthy = true;
        return fn(*c);
    }

    // fn in one transaction; anything but Ok rolls back, so a refused write leaves nothing.
    template <class Fn>
    StoreStatus tx(Fn&& fn) {
        return use([&](Conn& c) {
            c.exec("BEGIN");
            StoreStatus st;
            try {
                st = fn(c);
            } catch (const UniqueViolation&) {
                // After an error PostgreSQL refuses further statements until the transaction is
                // rolled back. If this ROLLBACK fails, its StorageError goes to the caller in
                // place of Conflict.
                c.exec("ROLLBACK");
                return StoreStatus::Conflict;
            } catch (...) {
                try {
                    // A failure here is dropped so that the first error, which says what went
                    // wrong, reaches the caller; use() then finds the connection unhealthy and
                    // renews it.
                    c.exec("ROLLBACK");
                } catch (...) {
                }
                throw;
            }
            c.exec(st == StoreStatus::Ok ? "COMMIT" : "ROLLBACK");
            return st;
        });
    }

    std::string conninfo_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Conn>> all_;
    std::vector<Conn*> free_;
};

}  // namespace

std::unique_ptr<Storage> openPostgresStorage(const PostgresOptions& options) {
    return std::make_unique<PgStorage>(options);
}

}  // namespace ludo::backend
