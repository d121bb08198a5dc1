#pragma once
// Opens a fresh, empty store of either kind. PostgreSQL stores each get a
// schema of their own in the server LUDO_TEST_PG names, so test processes that
// run at the same time never see each other's rows.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "services/backend/storage.hpp"
#include "services/backend_fixture.hpp"

namespace ludo::test {

enum class StoreKind { Sqlite, Postgres };

inline const char* testPgConninfo() {
    const char* pg = std::getenv("LUDO_TEST_PG");
    return pg && *pg ? pg : nullptr;
}

// Runs SQL on a connection of its own; false (with the reason added as a failure) when it fails.
inline bool pgExec(const std::string& conninfo, const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(c, sql.c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
    }
    if (!ok) ADD_FAILURE() << sql << ": " << PQerrorMessage(c);
    PQfinish(c);
    return ok;
}

// One store's place: a SQLite file or a PostgreSQL schema. open() may be
// called again to reopen the same data, as after a restart.
class StorePlace {
public:
    explicit StorePlace(StoreKind kind) : kind_(kind) {
        if (kind_ == StoreKind::Postgres) {
            std::random_device rd;
            schema_ = "ludo_t" + std::to_string(rd()) + std::to_string(rd());
            admin("CREATE SCHEMA " + schema_);
        }
    }
    ~StorePlace() {
        if (kind_ == StoreKind::Postgres) admin("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    }
    StorePlace(const StorePlace&) = delete;
    StorePlace& operator=(const StorePlace&) = delete;

    std::unique_ptr<backend::Storage> open() const {
        if (kind_ == StoreKind::Sqlite) return backend::openSqliteStorage({dir_ / "store.sqlite"});
        return backend::openPostgresStorage({conninfo(), 4});
    }
    std::string conninfo() const {
        return std::string(testPgConninfo()) + " options='-csearch_path=" + schema_ + "'";
    }

private:
    static void admin(const std::string& sql) {
        PGconn* c = PQconnectdb(testPgConninfo());
        ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
        PGresult* r = PQexec(c, ("SET client_min_messages TO warning; " + sql).c_str());
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
    }

    StoreKind kind_;
    TempDir dir_;
    std::string schema_;
};

inline std::string storeKindName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

class StoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        if (GetParam() == StoreKind::Postgres && !testPgConninfo())
            GTEST_SKIP() << "LUDO_TEST_PG is not set (scripts/start-test-postgres.sh starts a server)";
        place = std::make_unique<StorePlace>(GetParam());
        store = place->open();
    }
    void reopen() {
        store.reset();
        store = place->open();
    }

    std::unique_ptr<StorePlace> place;
    std::unique_ptr<backend::Storage> store;
};

}  // namespace ludo::test
