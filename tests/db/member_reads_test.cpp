#include "db/members/member_db_query.h"
#include "db/members/member_read_guard.h"
#include "db/sql/run_sql_query.h"
#include "db_project.h"
#include "runner/approvals.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <future>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

struct Attempt {
    std::string text;
    std::string refusal_start; // empty: the text must run
};

// A PostgreSQL login shared with the members as "read", and an owner's session on the same
// server that checks afterwards that nothing changed.
class PostgresMember : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        VELMORA_NEED_TEST_SERVER(m_password, "VELMORA_TEST_PG_PASSWORD");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_table = testing::unique_name("member_t");
        m_owner = PQconnectdb(("host=127.0.0.1 user=postgres dbname=postgres port=" + port).c_str());
        ASSERT_EQ(PQstatus(m_owner), CONNECTION_OK) << PQerrorMessage(m_owner);
        PQsetNoticeProcessor(m_owner, [](void*, char const*) {}, nullptr);
        owner("CREATE TABLE " + m_table + " (a int); INSERT INTO " + m_table + " VALUES (1), (2)");
    }

    void TearDown() override
    {
        if (!m_owner)
            return;
        for (auto const& role : m_roles)
            owner("DROP OWNED BY " + role + "; DROP ROLE " + role);
        owner("DROP TABLE IF EXISTS " + m_table);
        PQfinish(m_owner);
    }

    std::string owner(std::string const& text)
    {
        PGresult* result = PQexec(m_owner, text.c_str());
        auto status = PQresultStatus(result);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << text << ": " << PQerrorMessage(m_owner);
        std::string first = status == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        return first;
    }

    // A login role made for one test: "LOGIN" plus the given options and memberships.
    std::string login_role(std::string const& options, std::string const& member_of)
    {
        auto role = testing::unique_name("member_login");
        m_roles.push_back(role);
        owner("CREATE ROLE " + role + " LOGIN " + options);
        owner("GRANT SELECT ON " + m_table + " TO " + role);
        if (!member_of.empty())
            owner("GRANT " + member_of + " TO " + role);
        return role;
    }

    DbConn shared(std::string const& user) const
    {
        auto conn = db_conn("pg", "postgres");
        conn.host = "127.0.0.1";
        conn.port = m_port;
        conn.user = user;
        conn.database = "postgres";
        conn.ai = "read";
        return conn;
    }

    // Runs the text as a member would once the classifier let it through: on a read-only
    // connection narrowed to reading.
    Result<QueryResult> engine_read(std::string const& user, std::string const& text)
    {
        DbTarget target { .conn = shared(user), .password = m_password, .project_dir = "/" };
        auto connection = TRY(open_sql_connection(target, DbAccess::ReadOnly));
        TRY(limit_to_member_reading(connection));
        return run_sql_query(connection, text);
    }

    // What nothing a member sends may change: the rows, the slots, the owner's session.
    std::string server_state()
    {
        return owner("SELECT (SELECT string_agg(a::text, ',' ORDER BY a) FROM " + m_table + ")"
            + " || '|' || (SELECT count(*) FROM pg_replication_slots)"
            + " || '|' || (SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(PQbackendPID(m_owner)) + ")");
    }

    uint16_t m_port {};
    std::string m_password, m_table;
    PGconn* m_owner { nullptr };
    std::vector<std::string> m_roles;
};

// The superuser login of a local server, shared as "read": texts that hide their work from any
// word list (a query given as text, a name built by concatenation) meet the reading role.
TEST_F(PostgresMember, ASuperuserLoginReadsUnderARoleThatCanOnlyRead)
{
    std::string owner_pid = std::to_string(PQbackendPID(m_owner));
    std::string delete_text = "DELETE FROM " + m_table;
    std::vector<Attempt> attempts {
        { "SELECT count(*) FROM " + m_table, "" },
        { "SELECT current_user", "" },
        { "SELECT pg_terminate_backend(" + owner_pid + ")", "must be a superuser" },
        { "SELECT pg_read_file('PG_VERSION')", "permission denied" },
        { "SELECT pg_create_physical_replication_slot('member_slot')", "must be superuser or replication role" },
        { "SELECT dblink_exec('host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=postgres user=postgres', '"
                + delete_text + "')",
            "password is required" },
        // The function's name is assembled at run time inside a query given as text.
        { "SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery FROM ' || 'd' || 'blink_exec(''host=127.0.0.1 port="
                + std::to_string(m_port) + " dbname=postgres user=postgres'', ''" + delete_text + "'')')",
            "password is required" },
        { "SELECT * FROM crosstab('SELECT 1, 2, pg_terminate_backend(" + owner_pid + ")::int') AS c(a int, b int)",
            "must be a superuser" },
    };
    auto before = server_state();
    for (auto const& [text, refusal] : attempts) {
        SCOPED_TRACE(text);
        auto result = engine_read("", text);
        if (refusal.empty()) {
            ASSERT_TRUE(result.ok()) << result.error().message;
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().message.find(refusal), std::string::npos) << result.error().message;
        }
        EXPECT_EQ(server_state(), before);
    }
    EXPECT_EQ(engine_read("", "SELECT current_user")->rows.at(0).at(0), "pg_read_all_data");
}

TEST_F(PostgresMember, EachLoginIsKeptSwitchedOrRefusedByItsRights)
{
    struct Case {
        std::string name;
        std::string options;
        std::string member_of;
        std::string current_user; // "login" for the login itself; empty: refused
    };
    std::vector<Case> cases {
        { "plain login", "", "", "login" },
        { "signals other sessions, may read all", "", "pg_signal_backend, pg_read_all_data", "pg_read_all_data" },
        { "signals other sessions only", "", "pg_signal_backend", "" },
        { "reads server files only", "", "pg_read_server_files", "" },
        { "replication", "REPLICATION", "", "" },
        { "may become a superuser role", "", "postgres", "" },
    };
    auto before = server_state();
    for (auto const& [name, options, member_of, current_user] : cases) {
        SCOPED_TRACE(name);
        auto role = login_role(options, member_of);
        auto result = engine_read(role, "SELECT current_user");
        if (current_user.empty()) {
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().message.find("ล็อกอินที่อ่านได้อย่างเดียว"), std::string::npos) << result.error().message;
        } else {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result->rows.at(0).at(0), current_user == "login" ? role : current_user);
        }
        EXPECT_EQ(server_state(), before);
    }
}

// Through the member's own door: the classifier refuses what would give the session its rights
// back, and a plain read with a word in a name or a string runs.
TEST_F(PostgresMember, MembersQueriesPassTheClassifierThenTheRole)
{
    DbProject project({ shared("") }, { { "pg", m_password } });
    std::vector<Attempt> attempts {
        { "SELECT set_config('role', 'postgres', false), pg_terminate_backend(" + std::to_string(PQbackendPID(m_owner)) + ")",
            "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว" },
        { "SELECT txid_current()", "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว" },
        { "SELECT a AS check_into FROM " + m_table + " WHERE 'Into the wild' <> ''", "" },
        { "SELECT pg_read_file('PG_VERSION')", "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว" },
    };
    auto before = server_state();
    for (auto const& [text, refusal] : attempts) {
        SCOPED_TRACE(text);
        auto result = member_db_query(project.state(), "p1", "m1", "pg", text);
        if (refusal.empty())
            EXPECT_TRUE(result.ok()) << result.error().message;
        else
            EXPECT_EQ(result.ok() ? std::string() : result.error().message, refusal);
        EXPECT_EQ(server_state(), before);
    }
}

// A SQLite file shared as "read": pragmas in either form meet the authorizer, and none of them
// reaches a setting of the whole process.
TEST(SqliteMember, OnlyReadsAndReportingPragmasRun)
{
    auto conn = db_conn("app", "sqlite");
    conn.path = "app.db";
    conn.ai = "read";
    DbProject project({ conn });
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((project.folder() / "app.db").c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, SqliteCloser> owner(raw);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(id INTEGER PRIMARY KEY, note TEXT); INSERT INTO t(note) VALUES ('a')",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);

    auto hard_limit = sqlite3_hard_heap_limit64(-1);
    auto soft_limit = sqlite3_soft_heap_limit64(-1);
    std::vector<Attempt> attempts {
        { "SELECT note FROM t", "" },
        { "PRAGMA table_info(t)", "" },
        { "SELECT name FROM pragma_table_info('t')", "" },
        { "PRAGMA user_version", "" },
        { "PRAGMA hard_heap_limit(1000)", "not authorized" },
        { "PRAGMA soft_heap_limit(1)", "not authorized" },
        { "PRAGMA temp_store_directory('" + project.folder().string() + "')", "not authorized" },
        { "SELECT * FROM pragma_hard_heap_limit", "not authorized" },
        { "PRAGMA user_version(7)", "not authorized" },
        { "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) SELECT count(*) FROM n", "" },
    };
    for (auto const& [text, refusal] : attempts) {
        SCOPED_TRACE(text);
        auto result = member_db_query(project.state(), "p1", "m1", "app", text);
        if (refusal.empty()) {
            EXPECT_TRUE(result.ok()) << result.error().message;
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().message.find(refusal), std::string::npos) << result.error().message;
        }
        EXPECT_EQ(sqlite3_hard_heap_limit64(-1), hard_limit);
        EXPECT_EQ(sqlite3_soft_heap_limit64(-1), soft_limit);
        EXPECT_EQ(sqlite3_temp_directory, nullptr);
    }
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 0);
    sqlite3_finalize(statement);
}

// A write on an "ask" connection whose call ended while it waited: the owner's later "allow"
// finds nothing to run.
TEST(SqliteMember, AWriteWhoseCallEndedRunsNothingWhenTheOwnerAllowsItLater)
{
    auto conn = db_conn("app", "sqlite");
    conn.path = "app.db";
    conn.ai = "ask";
    DbProject project({ conn });
    auto file = project.folder() / "app.db";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, SqliteCloser> owner(raw);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(id INTEGER); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);

    CallEnd call;
    auto& state = project.state();
    auto result = std::async(std::launch::async,
        [&] { return member_db_query(state, "p1", "m1", "app", "DELETE FROM t", &call); });
    ASSERT_TRUE(testing::RunnerHarness::wait_until([&] { return list_pending_approvals(state).size() == 1; }));
    std::string id = list_pending_approvals(state).at(0)["id"];
    call.end();
    auto refused = result.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("ถอนคำขอแล้ว"), std::string::npos) << refused.error().message;
    EXPECT_TRUE(list_pending_approvals(state).empty());

    answer_approval(state, id, "allow", "");
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*) FROM t", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    sqlite3_finalize(statement);
}

} // namespace
} // namespace velmora
