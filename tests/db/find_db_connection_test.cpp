#include "db/find_db_connection.h"
#include "db_project.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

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
        auto target = find_db_connection(project.state(), "p1", reference);
        EXPECT_EQ(target.ok() ? target->conn.id : target.error().message, found);
    }
    auto unknown = find_db_connection(project.state(), "p2", "a");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "ไม่พบโปรเจกต์");
}

TEST(FindDbConnection, ThePasswordComesFromTheStoreByConnectionId)
{
    DbProject project({ named("a", "first"), named("b", "second") }, { { "a", "pa ss" } });
    auto with = find_db_connection(project.state(), "p1", "first");
    ASSERT_TRUE(with.ok());
    EXPECT_EQ(with->password, "pa ss");
    EXPECT_EQ(with->project_dir, project.folder().string());
    auto without = find_db_connection(project.state(), "p1", "b");
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(without->password, std::nullopt);
}

} // namespace
} // namespace velmora
