/*
 * Checks that DbProject::run refuses texts it must not run before opening any connection. Every
 * connection, whatever its kind, points at one silent server. Each case must fail with its exact
 * message, and afterwards the server must show it was never reached.
 */
#include "db_project.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

// Connections that would hang for eight seconds if anything tried to reach them.
class RunQueryRefusals : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<DbConn> conns;
        for (std::string kind : { "redis", "mongodb", "postgres", "mysql", "oracle" }) {
            // One connection per kind, each given the same host and port, so any kind that tried
            // to connect would reach the silent server.
            auto conn = db_conn(kind, kind);
            conn.host = "127.0.0.1";
            conn.port = m_silent.port();
            conns.push_back(conn);
        }
        m_project = std::make_unique<DbProject>(conns);
    }

    testing::SilentServer m_silent;
    std::unique_ptr<DbProject> m_project;
};

TEST_F(RunQueryRefusals, ReadOnlyTextsThatMayWriteAreRefusedBeforeAnythingOpens)
{
    struct Case {
        std::string conn;
        std::string text;
        DbAccess access;
        std::string error;
    };
    // Writing texts in each dialect are refused on read-only connections. Blank Redis input is
    // refused even with read-write access. The oracle kind is refused in both modes, and an id
    // with no saved connection is refused too.
    std::vector<Case> const cases {
        { "redis", "FLUSHALL", DbAccess::ReadOnly, "การเชื่อมต่อนี้อ่านได้อย่างเดียว: FLUSHALL ไม่อนุญาต" },
        { "redis", "  ", DbAccess::ReadWrite, "พิมพ์คำสั่ง Redis ก่อน" },
        { "mongodb", R"({"insert": "users", "documents": [{}]})", DbAccess::ReadOnly, "การเชื่อมต่อนี้อ่านได้อย่างเดียว" },
        { "postgres", "DELETE FROM t", DbAccess::ReadOnly, "การเชื่อมต่อนี้อ่านได้อย่างเดียว" },
        { "mysql", "SELECT 1 INTO OUTFILE '/tmp/x'", DbAccess::ReadOnly, "การเชื่อมต่อนี้อ่านได้อย่างเดียว" },
        { "oracle", "SELECT 1", DbAccess::ReadWrite, "ชนิดฐานข้อมูล oracle ไม่รองรับในมุมมองตาราง" },
        { "oracle", "SELECT 1", DbAccess::ReadOnly, "ชนิดฐานข้อมูล oracle ไม่รองรับในมุมมองตาราง" },
        { "missing", "SELECT 1", DbAccess::ReadOnly, "ไม่พบการเชื่อมต่อฐานข้อมูล" },
    };
    for (auto const& [conn, text, access, error] : cases) {
        SCOPED_TRACE(conn + ": " + text);
        // The checks must happen before any network work, or the case would hang on the silent
        // server instead of failing.
        auto result = m_project->run(conn, text, access);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, error);
    }
    // Not one of them even knocked at the silent server.
    EXPECT_FALSE(m_silent.was_reached());
}

} // namespace
} // namespace velmora
