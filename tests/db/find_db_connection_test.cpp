/*
 * Tests find_db_connection, which looks up a connection in project "p1" by id or name and attaches
 * its password. Each test builds a DbProject from connections and stored passwords. The third test
 * goes through the password cache in the application state, and also writes to the secret store
 * directly.
 */
#include "db/find_db_connection.h"
#include "db_project.h"
#include "lib/app_state.h"
#include "secrets/passwords.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

// Gives a sqlite connection a name apart from its id, so a lookup can match on either one.
DbConn named(std::string id, std::string name)
{
    auto conn = db_conn(std::move(id), "sqlite");
    conn.name = std::move(name);
    return conn;
}

TEST(FindDbConnection, TheFirstConnectionWhoseIdOrNameMatchesWins)
{
    // "b" is the second one's name and the fourth one's id; "dup" names the third and fifth.
    DbProject project({ named("a", "first"), named("x", "b"), named("y", "dup"), named("b", "fourth"), named("z", "dup") },
        { { "y", "secret y" } });
    struct Case {
        std::string reference;
        std::string found; // id, or the error text
    };
    // A match on id or name ends the search at the first connection in list order. So "b" finds
    // "x", which is named "b", before the connection whose id is "b", and "dup" finds "y". Names
    // compare case-sensitively, and an empty reference matches nothing.
    std::vector<Case> const cases {
        { "a", "a" },
        { "first", "a" },
        { "b", "x" },
        { "fourth", "b" },
        { "dup", "y" },
        { "z", "z" },
        { "Dup", "ไม่พบการเชื่อมต่อฐานข้อมูล" },
        { "", "ไม่พบการเชื่อมต่อฐานข้อมูล" },
    };
    for (auto const& [reference, found] : cases) {
        SCOPED_TRACE(reference);
        auto target = find_db_connection(project.databases(), "p1", reference);
        // One string holds either the found id or the error message, so success and failure cases
        // share one table.
        EXPECT_EQ(target.ok() ? target->conn.id : target.error().message, found);
    }
    auto unknown = find_db_connection(project.databases(), "p2", "a");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "ไม่พบโปรเจกต์");
}

TEST(FindDbConnection, ThePasswordComesFromTheStoreByConnectionIdAndSqliteNeverAsks)
{
    auto postgres = [](std::string id, std::string name) {
        auto conn = named(std::move(id), std::move(name));
        conn.kind = "postgres";
        return conn;
    };
    // Only "a" and "s" have stored passwords. "s" is sqlite, so its stored value is expected to go
    // unused.
    DbProject project({ postgres("a", "first"), postgres("b", "second"), named("s", "file") }, { { "a", "pa ss" }, { "s", "unused" } });
    auto with = find_db_connection(project.databases(), "p1", "first");
    ASSERT_TRUE(with.ok());
    EXPECT_EQ(with->password, "pa ss");
    EXPECT_EQ(with->project_dir, project.folder().string());
    auto without = find_db_connection(project.databases(), "p1", "b");
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(without->password, std::nullopt);
    auto sqlite = find_db_connection(project.databases(), "p1", "s");
    ASSERT_TRUE(sqlite.ok());
    EXPECT_EQ(sqlite->password, std::nullopt);
}

TEST(FindDbConnection, APasswordIsReadOnceAndReplacedOnlyThroughTheCache)
{
    auto conn = named("a", "first");
    conn.kind = "mysql";
    DbProject project({ conn }, { { "a", "old" } });
    ASSERT_EQ(find_db_connection(project.databases(), "p1", "a")->password, "old");

    // The store changes behind the application's back: the kept password stands.
    auto store = open_secret_store(project.state().data_dir);
    ASSERT_TRUE(store->write("a", "changed elsewhere").ok());
    // The cached "old" still wins after the store is written directly.
    EXPECT_EQ(find_db_connection(project.databases(), "p1", "a")->password, "old");

    ASSERT_TRUE(project.state().passwords.set(*store, "a", "new", nullptr).ok());
    EXPECT_EQ(find_db_connection(project.databases(), "p1", "a")->password, "new");
    // An empty password clears both the cached value and the stored entry.
    ASSERT_TRUE(project.state().passwords.set(*store, "a", "", nullptr).ok());
    EXPECT_EQ(find_db_connection(project.databases(), "p1", "a")->password, std::nullopt);
    EXPECT_EQ(store->read("a")->has_value(), false);
}

} // namespace
} // namespace velmora
