#include "db/members/member_db_list.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/work_limits.h"
#include "db_project.h"
#include "postgres_session.h"
#include "server_conn.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <future>

namespace velmora {
namespace {

using testing::DbProject;

// A PostgreSQL database made for one test and shared with the members as "read", with an
// owner's session in it (to hold a lock) and one in "postgres" that watches the server.
class PostgresListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        VELMORA_NEED_TEST_SERVER(m_password, "VELMORA_TEST_PG_PASSWORD");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_database = testing::unique_name("listing");
        m_watcher = connect("postgres");
        testing::first_cell(m_watcher, "CREATE DATABASE " + m_database);
        m_session = connect(m_database);
    }

    void TearDown() override
    {
        if (m_session)
            PQfinish(m_session);
        if (m_watcher) {
            testing::first_cell(m_watcher, "DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)");
            PQfinish(m_watcher);
        }
    }

    PGconn* connect(std::string const& database)
    {
        auto* connection = testing::connect_postgres(m_port, database);
        EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
        return connection;
    }

    DbProject project()
    {
        auto conn = testing::server_conn("pg", "postgres", m_port, m_database);
        conn.ai = "read";
        return DbProject({ conn }, { { "pg", m_password } });
    }

    // Every catalogue read of the listing waits behind this lock, held until the test ends.
    void hold_the_catalogue()
    {
        testing::first_cell(m_session, "BEGIN");
        testing::first_cell(m_session, "LOCK TABLE pg_catalog.pg_namespace IN ACCESS EXCLUSIVE MODE");
    }

    // Catalogue reads of the test's database that run on the server now.
    int listings_running()
    {
        return std::stoi(testing::first_cell(m_watcher,
            "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + m_database
                + "' AND state = 'active' AND query LIKE '%information_schema.tables%' AND pid <> pg_backend_pid()"));
    }

    uint16_t m_port {};
    std::string m_password, m_database;
    PGconn* m_watcher { nullptr };
    PGconn* m_session { nullptr };
};

// Each name reads back to one table in a query, and is written as the member writes it there.
TEST_F(PostgresListing, NamesAreWrittenAsAQueryNamesTheTable)
{
    testing::first_cell(m_session, "CREATE SCHEMA s; CREATE TABLE s.t (a int); CREATE TABLE public.\"s.t\" (b text); "
                    "CREATE TABLE \"Mixed\" (c int PRIMARY KEY); CREATE TABLE \"order\" (d int); "
                    "CREATE TABLE plain_name (e int)");
    auto shared = project();
    EXPECT_EQ(member_db_list(shared.databases(), "p1"),
        "## pg [postgres] — อ่านได้อย่างเดียว\n"
        "\"Mixed\"(c* integer)\n"
        "\"order\"(d integer)\n"
        "plain_name(e integer)\n"
        "\"s.t\"(b text)\n"
        "s.t(a integer)\n"
        "\n");
    for (std::string name : { "\"Mixed\"", "\"order\"", "plain_name", "\"s.t\"", "s.t" }) {
        auto read = testing::member_query_answer(shared.databases(), "p1", "m1", "pg", "SELECT * FROM " + name);
        EXPECT_TRUE(read.ok()) << name << ": " << read.error().message;
    }
}

TEST_F(PostgresListing, ACatalogueReadStopsOnTheServerAtTheMembersTimeLimit)
{
    TimeLimitsForTests short_limit(std::chrono::milliseconds(300), mongo_reply_time_limit);
    hold_the_catalogue();
    auto shared = project();
    auto listing = member_db_list(shared.databases(), "p1");
    EXPECT_NE(listing.find("(เชื่อมต่อไม่ได้: " + time_limit_text(std::chrono::milliseconds(300)) + ")"), std::string::npos)
        << listing;
    EXPECT_TRUE(testing::eventually([&] { return listings_running() == 0; })) << listings_running();
}

TEST_F(PostgresListing, ACatalogueReadStopsOnTheServerWhenTheMembersCallEnds)
{
    // Longer than the test waits: only the call's end can stop the read in time.
    TimeLimitsForTests long_limit(std::chrono::minutes(10), mongo_reply_time_limit);
    hold_the_catalogue();
    auto shared = project();
    CallEnd call;
    auto listing = std::async(std::launch::async, [&] { return member_db_list(shared.databases(), "p1", &call); });
    ASSERT_TRUE(testing::eventually([&] { return listings_running() == 1; })) << listings_running();
    call.end();
    EXPECT_TRUE(testing::eventually([&] { return listings_running() == 0; })) << listings_running();
    auto text = listing.get();
    EXPECT_NE(text.find(std::string("(เชื่อมต่อไม่ได้: ") + cancelled_text + ")"), std::string::npos) << text;
}

} // namespace
} // namespace velmora
