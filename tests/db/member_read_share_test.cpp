/*
 * Checks that a member's text, on connections of five engines shared as "read", is refused with
 * exactly the share's read-only text when the classifier does not take it for a read, and with a
 * message naming what was reached when it does. One project holds SQLite, MariaDB, PostgreSQL,
 * MongoDB and Redis connections. The SQLite file gets an empty table and MariaDB gets a second
 * database through the owner's own runs. Every case then goes through member_query_answer, and
 * afterwards the owner's reads confirm that the refused Redis write left no key.
 */
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db_project.h"
#include "server_conn.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace velmora {
namespace {

using testing::DbProject;
using testing::member_answer;

// The refusal every case with an empty answer_start must match byte for byte.
constexpr char read_only_share_text[] = "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว";

struct ShareCase {
    std::string conn;
    std::string text;
    std::string answer_start; // empty: exactly the read-only text
};

// Builds a server connection shared as "read" on the port named by an environment variable; when
// that variable is unset the port falls back to 0 rather than failing here.
DbConn shared_conn(std::string id, std::string kind, std::string const& port_variable, std::string database, std::string user)
{
    auto port = testing::test_server_variable(port_variable.c_str()).value_or("0");
    auto conn = testing::server_conn(std::move(id), std::move(kind), static_cast<uint16_t>(std::stoi(port)), std::move(database), std::move(user));
    conn.ai = "read";
    return conn;
}

// On every engine shared as "read", a text the read-only classifier calls no read is refused
// with exactly the share's own text, before any stricter check of the members speaks; a text
// the classifier takes for a read meets those checks, whose refusals say what they reached.
TEST(MemberReadShare, ATextThatIsNoReadGetsTheSharesOwnTextOnEveryEngine)
{
    std::string unused;
    // Each of the four servers must be available; SQLite alone needs none. The port value lands in
    // unused and is read again by shared_conn.
    for (char const* variable : { "VELMORA_TEST_PG_PORT", "VELMORA_TEST_MARIADB_PORT", "VELMORA_TEST_REDIS_PORT", "VELMORA_TEST_MONGODB_PORT" })
        VELMORA_NEED_TEST_SERVER(unused, variable);
    auto variable = [](char const* name) { return testing::test_server_variable(name).value_or(""); };

    auto sqlite = testing::db_conn("lite", "sqlite");
    sqlite.path = "shared.db";
    sqlite.ai = "read";
    std::vector<DbConn> conns {
        sqlite,
        shared_conn("my", "mysql", "VELMORA_TEST_MARIADB_PORT", "velmora_test", variable("VELMORA_TEST_MARIADB_USER")),
        shared_conn("pg", "postgres", "VELMORA_TEST_PG_PORT", "postgres", variable("VELMORA_TEST_PG_USER")),
        shared_conn("docs", "mongodb", "VELMORA_TEST_MONGODB_PORT", testing::unique_name("member_share"), ""),
        shared_conn("cache", "redis", "VELMORA_TEST_REDIS_PORT", "", ""),
    };
    // Only the MariaDB, PostgreSQL and Redis connections get passwords; SQLite and MongoDB get
    // none.
    DbProject project(conns,
        { { "my", variable("VELMORA_TEST_MARIADB_PASSWORD") }, { "pg", variable("VELMORA_TEST_PG_PASSWORD") },
            { "cache", variable("VELMORA_TEST_REDIS_PASSWORD") } });
    sqlite3* file = nullptr;
    // The table must exist before any case runs, so that the DELETE case and the final count reach
    // a real table.
    ASSERT_EQ(sqlite3_open((project.folder() / "shared.db").c_str(), &file), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(file, "CREATE TABLE t (a INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(file);
    // Another database of the MariaDB server, which the member's read below reaches by name.
    auto const other_db = testing::unique_name("member_share_other");
    // Runs as the owner, not the member, so the later member read of other_db.t reaches an
    // existing table and meets the database check.
    for (std::string text : { "CREATE DATABASE " + other_db, "CREATE TABLE " + other_db + ".t (a INT)" })
        ASSERT_TRUE(project.run("my", text).ok()) << text;

    std::vector<ShareCase> const cases {
        { "lite", "DELETE FROM t", "" },
        { "lite", "ATTACH DATABASE 'other.db' AS other", "" },
        { "lite", "PRAGMA user_version = 5", "" },
        { "my", "CALL p()", "" },
        { "my", "CALL other_db.p()", "" },
        { "my", "DO GET_LOCK('member-share', 0)", "" },
        { "my", "USE mysql", "" },
        { "my", "SELECT 1 INTO @a", "" },
        { "my", "SELECT 'unclosed", "" },
        { "pg", "CALL p()", "" },
        { "pg", "DELETE FROM pg_class", "" },
        { "pg", "SELECT 1; SELECT 2", "" },
        { "docs", R"({"insert": "c", "documents": [{"a": 1}]})", "" },
        { "docs", R"({"drop": "c", "drop": "c"})", "" },
        { "docs", R"({"insert": "c", "documents": [], "$db": "admin"})", "" },
        { "cache", "SET member_share_key 1", "" },
        { "cache", "FLUSHALL", "" },
        // Reads to the classifier, refused by the members' own checks with what they reached.
        { "my", "SELECT GET_LOCK('member-share', 0)", "สมาชิกเรียกฟังก์ชัน GET_LOCK" },
        { "my", "SELECT name FROM mysql.help_topic", "สมาชิกอ่าน mysql" },
        { "my", "SELECT * FROM " + other_db + ".t", "สมาชิกอ่านฐานข้อมูล " + other_db },
    };
    // An empty answer_start demands the exact read-only text; otherwise only the message's start
    // is compared, because the members' checks append what they reached.
    for (auto const& [conn, text, answer_start] : cases) {
        SCOPED_TRACE(conn + ": " + text);
        auto result = testing::member_query_answer(project.databases(), "p1", "m1", conn, text);
        // On an unexpected success, the answer itself is printed.
        ASSERT_FALSE(result.ok()) << *result;
        if (answer_start.empty())
            EXPECT_EQ(result.error().message, read_only_share_text);
        else
            EXPECT_TRUE(result.error().message.starts_with(answer_start)) << result.error().message;
    }
    (void)project.run("my", "DROP DATABASE " + other_db);
    // The refused SET left no key behind: EXISTS on that key answers 0.
    EXPECT_EQ(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "cache", "EXISTS member_share_key")), R"({"reply":0})");
    // The owner can still read t, and it holds no rows.
    auto rows = testing::expect_ok(project.run("lite", "SELECT COUNT(*) FROM t"));
    EXPECT_EQ(rows["rows"].at(0).at(0), 0);
}

} // namespace
} // namespace velmora
