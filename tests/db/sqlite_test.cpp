/*
 * Tests opening SQLite files for the table view and running SQL on them: how connection paths
 * resolve, how cells, row caps and change counts come back as JSON, which texts are refused, and
 * what read-only access allows. The SqliteProject fixture builds app.db through its own sqlite3
 * handle, m_setup, and the project's run reaches the same file through a separate connection.
 * Because m_setup stays open for the whole test, a test can hold a lock through it while the
 * project writes.
 */
#include "db/sql/list_sql_objects.h"
#include "db/sql/run_sql_query.h"
#include "db_project.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

// A project whose connection "app" is the SQLite file app.db in the project folder.
class SqliteProject : public ::testing::Test {
protected:
    // sqlite3_open creates app.db, so the file and its rows a, b and c (ids 1 to 3) exist before
    // any project call opens it.
    void SetUp() override
    {
        auto conn = db_conn("app", "sqlite");
        conn.path = "app.db";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { conn });
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
        m_setup.reset(raw);
        exec("CREATE TABLE t(id INTEGER PRIMARY KEY, note TEXT)");
        exec("INSERT INTO t(note) VALUES ('a'), ('b'), ('c')");
    }

    std::filesystem::path file() const { return m_project->folder() / "app.db"; }

    void exec(std::string const& sql)
    {
        char* error = nullptr;
        // An ASSERT inside a helper returns only from the helper; the test is marked failed and
        // SQLite's error text is shown.
        ASSERT_EQ(sqlite3_exec(m_setup.get(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }

    Json run(std::string const& text, DbAccess access = DbAccess::ReadWrite)
    {
        auto result = m_project->run("app", text, access);
        // On failure the test is marked failed but goes on with a null Json, so later checks
        // report their own differences.
        EXPECT_TRUE(result.ok()) << text << ": " << result.error().message;
        return result.ok() ? result.value() : Json();
    }

    std::string fail(std::string const& text, DbAccess access = DbAccess::ReadWrite)
    {
        auto result = m_project->run("app", text, access);
        EXPECT_FALSE(result.ok()) << text;
        // An unexpected success gives an empty string, which the caller's comparison then reports.
        return result.ok() ? std::string() : result.error().message;
    }

    std::unique_ptr<DbProject> m_project;
    std::unique_ptr<sqlite3, SqliteCloser> m_setup;
};

TEST(SqliteOpen, PathsResolveInsideTheProjectAndAMissingFileIsNeverCreated)
{
    testing::TempDir folder;
    std::filesystem::create_directory(folder.path() / "data");
    sqlite3* raw = nullptr;
    // Only data/app.db exists; each missing path must fail with the not-found text, and the check
    // after the loop shows the missing file was not created.
    ASSERT_EQ(sqlite3_open((folder.path() / "data/app.db").c_str(), &raw), SQLITE_OK);
    sqlite3_close(raw);

    struct Case {
        std::string path;
        std::string error; // empty: opens
    };
    std::string absolute = (folder.path() / "data/app.db").string();
    std::vector<Case> const cases {
        { "data/app.db", "" },
        { absolute, "" },
        { "data/missing.db", "ไม่พบไฟล์ฐานข้อมูล " + (folder.path() / "data/missing.db").string() },
        { folder.path().string() + "/none/x.db", "ไม่พบไฟล์ฐานข้อมูล " + folder.path().string() + "/none/x.db" },
        { "", "unable to open database file" }, // the project folder itself
    };
    for (auto const& [path, error] : cases) {
        SCOPED_TRACE(path);
        // The folder given here is the base that relative paths such as data/app.db resolve
        // against.
        DbTarget target { db_conn("c", "sqlite"), std::nullopt, folder.path().string() };
        target.conn.path = path;
        auto connection = open_sql_connection(target, DbAccess::ReadWrite);
        EXPECT_EQ(connection.ok() ? "" : connection.error().message, error);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "data/missing.db"));
}

TEST(SqliteOpen, UnknownKindsAreRefusedByName)
{
    // The kind is matched exactly, so "SQLite" is refused and the error names it as written.
    DbTarget target { db_conn("c", "SQLite"), std::nullopt, "/tmp" };
    auto connection = open_sql_connection(target, DbAccess::ReadOnly);
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(connection.error().message, "ชนิดฐานข้อมูล SQLite ไม่รองรับในมุมมองตาราง");
}

TEST_F(SqliteProject, CellsKeepTheirTypes)
{
    // 9e999 overflows to infinity in SQLite, and JSON has no infinity, so that cell reads as null;
    // a blob is shown by its size, not its bytes.
    auto result = run("SELECT 7 AS n, 1.5 AS r, 9e999 AS inf, 'ก' AS t, zeroblob(16) AS b, NULL AS z");
    EXPECT_EQ(result.dump(), R"({"columns":["n","r","inf","t","b","z"],"rows":[[7,1.5,null,"ก","<blob 16 bytes>",null]],"affected":null,"truncated":false})");
}

TEST_F(SqliteProject, ResultsStopAtTheRowCap)
{
    struct Case {
        int rows;
        bool truncated;
    };
    // The cap is 2000 rows: 2000 rows fill it with truncated false, while 2500 rows stop at row
    // 2000 with truncated true.
    for (auto [rows, truncated] : { Case { 2000, false }, Case { 2500, true } }) {
        SCOPED_TRACE(rows);
        auto result = run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows)
            + ") SELECT i FROM n");
        EXPECT_EQ(result["rows"].size(), 2000u);
        EXPECT_EQ(result["rows"].back(), Json::array({ 2000 }));
        EXPECT_EQ(result["truncated"], truncated);
        EXPECT_TRUE(result["affected"].is_null());
    }
}

TEST_F(SqliteProject, ChangesReportTheirCount)
{
    // A change returns no columns or rows, only its count; all three rows were updated.
    EXPECT_EQ(run("UPDATE t SET note = note || '!'").dump(), R"({"columns":[],"rows":[],"affected":3,"truncated":false})");
}

TEST_F(SqliteProject, TextIsTrimmedOfFinalSemicolonsOnly)
{
    // Leading spaces and any number of final semicolons are dropped, so ";;" is not read as a
    // second, empty statement.
    EXPECT_EQ(run("  SELECT 1;; \n")["rows"], Json::parse("[[1]]"));
    EXPECT_EQ(run("SELECT count(*) FROM t ;")["rows"], Json::parse("[[3]]"));
}

TEST_F(SqliteProject, RefusedTextsGiveTheirOwnError)
{
    struct Case {
        std::string text;
        std::string error;
    };
    std::vector<Case> const cases {
        { "SELECT * FROM t WHERE id = ?", "คำสั่งนี้ต้องการค่าพารามิเตอร์ 1 ค่า แต่ไม่มีค่าให้ใส่" },
        { "-- nothing", "ไม่มีคำสั่ง SQL ให้รัน" },
        { "SELECT 1; DELETE FROM t", "รันคำสั่ง SQL ได้ครั้งละหนึ่งคำสั่ง" },
        { "SELEC 1", "near \"SELEC\": syntax error" },
        // Double quotes name columns only; they never fall back to a string.
        { "SELECT \"nocol\" FROM t", "no such column: nocol" },
        // SQLite would stop reading at the NUL and delete every row.
        { std::string("DELETE FROM t\0 WHERE id = 0", 27), "คำสั่ง SQL มีอักขระ NUL จึงรันไม่ได้" },
    };
    // The length 27 (13 + 1 + 13) keeps the NUL and the text after it inside the std::string.
    for (auto const& [text, error] : cases)
        EXPECT_EQ(fail(text), error);
    // All three rows are still there, so none of the refused texts ran, the DELETEs included.
    EXPECT_EQ(run("SELECT count(*) FROM t")["rows"], Json::parse("[[3]]"));
}

TEST_F(SqliteProject, ReadOnlyCallsNeverWrite)
{
    std::string copy = (m_project->folder() / "copy.db").string();
    // "SELECT 1 INTO t" is not valid SQLite, yet it gets the read-only text instead of a syntax
    // error, so the refusal comes before SQLite parses the text.
    for (std::string const& text : std::vector<std::string> { "DELETE FROM t", "VACUUM INTO '" + copy + "'", "SELECT 1 INTO t" })
        EXPECT_EQ(fail(text, DbAccess::ReadOnly), "การเชื่อมต่อนี้อ่านได้อย่างเดียว");
    EXPECT_FALSE(std::filesystem::exists(copy));

    // Below the classifier the file itself is open read-only.
    DbTarget target { db_conn("c", "sqlite"), std::nullopt, m_project->folder().string() };
    target.conn.path = "app.db";
    auto connection = open_sql_connection(target, DbAccess::ReadOnly);
    ASSERT_TRUE(connection.ok());
    // run_sql_query is called directly here, so SQLite itself refuses the write with its own
    // read-only message.
    auto write = run_sql_query(*connection, "DELETE FROM t");
    ASSERT_FALSE(write.ok());
    EXPECT_EQ(write.error().message, "attempt to write a readonly database");
    EXPECT_EQ(run("SELECT count(*) FROM t", DbAccess::ReadOnly)["rows"], Json::parse("[[3]]"));
}

TEST_F(SqliteProject, ALockedFileIsWaitedFor)
{
    // BEGIN IMMEDIATE reserves the file for m_setup until the thread commits 500 ms later; the
    // project's UPDATE must wait for that and not fail.
    exec("BEGIN IMMEDIATE");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        exec("COMMIT");
    });
    auto result = m_project->run("app", "UPDATE t SET note = 'x'");
    // The thread is joined before any ASSERT, so a failed assertion never leaves a joinable
    // std::thread to be destroyed.
    release.join();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value()["affected"], 3);
}

TEST_F(SqliteProject, ObjectsAreTablesAndViewsByName)
{
    exec("CREATE VIEW a_view AS SELECT * FROM t");
    exec("CREATE TABLE b(x)");
    DbTarget target { db_conn("c", "sqlite"), std::nullopt, m_project->folder().string() };
    target.conn.path = "app.db";
    auto connection = open_sql_connection(target, DbAccess::ReadOnly);
    ASSERT_TRUE(connection.ok());
    auto objects = list_sql_objects(*connection);
    ASSERT_TRUE(objects.ok()) << objects.error().message;
    Json listed = Json::array();
    for (auto const& object : *objects)
        listed.push_back(db_object_json(object));
    // t was made first, yet the list is ordered by name: a_view, b, t.
    EXPECT_EQ(listed.dump(), R"([{"name":"a_view","kind":"view"},{"name":"b","kind":"table"},{"name":"t","kind":"table"}])");
}

} // namespace
} // namespace velmora
