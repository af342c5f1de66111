#include "db/find_db_connection.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/sql/row_edit.h"
#include "db/sql/sqlite_file_gate.h"
#include "db_project.h"
#include "sqlite_read_lock_probe.h"
#include "support/patience.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <future>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

constexpr char locked_file_start[] = "แก้ข้อมูลไม่ได้ เพราะโปรแกรมอื่นล็อกไฟล์ฐานข้อมูลนี้ไว้อยู่ (ไม่ใช่สมาชิกในทีม)";

// A read that holds the file for as long as its limit lets it: 3000 rows joined three times.
constexpr char long_read[] = "SELECT count(*) FROM t a, t b, t c";

// A project whose SQLite file app.db holds the table t of 3000 rows and is shared with the
// members as "read"; "link" names the same file through a symbolic link.
class SqliteOwnerWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto app = db_conn("app", "sqlite");
        app.path = "app.db";
        app.ai = "read";
        auto link = db_conn("link", "sqlite");
        link.path = "link.db";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { app, link });
        std::filesystem::create_symlink(file(), m_project->folder() / "link.db");
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
        m_other.reset(raw);
        exec("CREATE TABLE t(id INTEGER PRIMARY KEY, note TEXT);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
             "INSERT INTO t SELECT i, 'old' FROM n");
        m_probe = std::make_unique<testing::SqliteReadLockProbe>(file());
    }

    std::filesystem::path file() const { return m_project->folder() / "app.db"; }
    DbTarget target(std::string const& conn) { return find_db_connection(m_project->databases(), "p1", conn).value(); }

    void exec(std::string const& sql)
    {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(m_other.get(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }

    std::string ask(std::string const& sql)
    {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_other.get(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        std::string answer = sqlite3_step(statement) == SQLITE_ROW
            ? reinterpret_cast<char const*>(sqlite3_column_text(statement, 0))
            : "no rows";
        sqlite3_finalize(statement);
        return answer;
    }

    std::unique_ptr<DbProject> m_project;
    std::unique_ptr<sqlite3, SqliteCloser> m_other; // another program's connection to the file
    std::unique_ptr<testing::SqliteReadLockProbe> m_probe;
};

// A member's read holds the file with its limit far away; each owner write gets in, and the
// member is told its read ran out of time.
TEST_F(SqliteOwnerWrites, AnOwnersWriteStopsAMembersReadOfTheSameFile)
{
    struct Case {
        std::string name;
        std::function<Result<Json>()> write;
        std::string probe;
        std::string after;
    };
    std::vector<Case> cases {
        { "cell edit", [&] { return update_cell(target("app"), "t", { { "id", 7 } }, "note", "new"); },
            "SELECT note FROM t WHERE id = 7", "new" },
        { "row delete", [&] { return delete_row(target("app"), "t", { { "id", 8 } }); },
            "SELECT count(*) FROM t WHERE id = 8", "0" },
        { "command through a link to the file", [&] { return m_project->run("link", "UPDATE t SET note = 'x' WHERE id = 9"); },
            "SELECT note FROM t WHERE id = 9", "x" },
    };
    auto limit_text = time_limit_text(current_member_query_time_limit());
    for (auto const& [name, write, probe, after] : cases) {
        SCOPED_TRACE(name);
        auto member = std::async(std::launch::async,
            [&databases = m_project->databases()] { return testing::member_query_answer(databases, "p1", "m1", "app", long_read); });
        ASSERT_TRUE(testing::eventually([&] { return m_probe->held(); }));

        auto written = write();
        ASSERT_TRUE(written.ok()) << written.error().message;
        EXPECT_EQ(ask(probe), after);
        auto read = member.get();
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message, limit_text);
    }
}

// Another program holds the file, for writing or wholly: the owner's write waits SQLite's busy
// time and then says who holds the file, with SQLite's own text, and changes nothing.
TEST_F(SqliteOwnerWrites, AFileLockedByAnotherProgramIsNamedInTheOwnersFailure)
{
    struct Case {
        std::string name;
        std::string lock;
        std::function<Result<Json>()> write;
    };
    std::vector<Case> cases {
        { "cell edit, file locked wholly", "BEGIN EXCLUSIVE",
            [&] { return update_cell(target("app"), "t", { { "id", 7 } }, "note", "new"); } },
        { "command, file reserved for a write", "BEGIN IMMEDIATE",
            [&] { return m_project->run("app", "UPDATE t SET note = 'x' WHERE id = 7"); } },
    };
    for (auto const& [name, lock, write] : cases) {
        SCOPED_TRACE(name);
        exec(lock);
        auto written = write();
        exec("ROLLBACK");
        ASSERT_FALSE(written.ok());
        auto const& text = written.error().message;
        EXPECT_TRUE(text.starts_with(locked_file_start)) << text;
        EXPECT_TRUE(text.ends_with("SQLite: database is locked")) << text;
        EXPECT_EQ(ask("SELECT note FROM t WHERE id = 7"), "old");
    }
}

// The gate itself, on two files opened as the owner's edits open them.
class SqliteFileGate : public ::testing::Test {
protected:
    SqlConnection open(std::string const& name)
    {
        auto path = m_folder.path() / name;
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        sqlite3_close(raw);
        DbTarget target { db_conn(name, "sqlite"), std::nullopt, m_folder.path().string() };
        target.conn.path = name;
        return open_sql_connection(target, DbAccess::ReadWrite).value();
    }

    // A member's use that asks once, without waiting: the gate's answer at this moment.
    std::optional<MemberFileUse> use_now(SqlConnection const& connection, std::function<void()> give_way = [] {})
    {
        return use_file_as_member(*connection.sqlite_file(), std::move(give_way), std::chrono::steady_clock::now(), nullptr);
    }

    testing::TempDir m_folder;
};

TEST_F(SqliteFileGate, MembersStayOutOfAFileWhileAnOwnersWriteHoldsItAndOnlyThatFile)
{
    auto first = open("first.db");
    auto second = open("second.db");
    {
        auto write = OwnerFileWrite::take(first);
        EXPECT_FALSE(use_now(first));
        EXPECT_TRUE(use_now(second));
    }
    EXPECT_TRUE(use_now(first));
}

TEST_F(SqliteFileGate, AnOwnersWriteWaitsUntilTheMembersWorkItStoppedHasLetGo)
{
    auto connection = open("app.db");
    std::promise<void> asked;
    auto use = use_now(connection, [&] { asked.set_value(); });
    ASSERT_TRUE(use);
    std::atomic<bool> let_go { false };
    auto owner = std::async(std::launch::async, [&] {
        auto write = OwnerFileWrite::take(connection);
        return let_go.load();
    });
    bool was_asked = asked.get_future().wait_for(testing::patience) == std::future_status::ready;
    let_go = true;
    use.reset();
    EXPECT_TRUE(was_asked);
    EXPECT_TRUE(owner.get());
}

} // namespace
} // namespace velmora
