#include "bridge_app.h"
#include "bridge/app_state_db_host.h"
#include "db/find_db_connection.h"
#include "db/query_time_limits.h"
#include "db/work_limits.h"
#include "db/sql/run_sql_query.h"
#include "db/test_servers.h"
#include "lib/app_state.h"
#include "support/patience.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora {
namespace {

using testing::BridgeApp;
using testing::member_request;
using testing::RawConnection;

// How long the server's own view may take to show the query started or stopped.
constexpr std::chrono::seconds server_view_limit { 30 };

TEST(BridgeDbQuery, AQueryWhoseMemberHangsUpStopsOnTheServer)
{
    std::string port;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
    // Longer than the wait below: only the hang-up can stop the query in time.
    TimeLimitsForTests long_limit(std::chrono::minutes(2), mongo_reply_time_limit);
    BridgeApp bridge;
    bridge.config()["teams"][0]["dbs"] = Json::array({ Json {
        { "id", "pg" }, { "name", "pg" }, { "kind", "postgres" }, { "host", "127.0.0.1" }, { "port", std::stoi(port) },
        { "ai", "read" } } });
    bridge.start();
    auto marker = ::velmora::testing::unique_name("hung_up");
    auto running = [&] {
        AppStateDbHost databases(*bridge.state());
        auto target = find_db_connection(databases, "t1", "pg");
        auto connection = open_sql_connection(target.value(), DbAccess::ReadWrite);
        auto rows = run_sql_query(connection.value(),
            "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() AND query LIKE '%"
                + marker + "%'");
        return std::stoi(rows.value().rows.at(0).at(0).get<std::string>());
    };

    {
        Json fields { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" },
            { "database", "pg" }, { "query", "SELECT pg_sleep(120), '" + marker + "'" } };
        RawConnection member(bridge.port());
        member.send(member_request("POST", "/db_query", fields.dump()));
        ASSERT_TRUE(testing::eventually([&] { return running() == 1; }, server_view_limit));
    } // the member's process ends: its connection closes
    EXPECT_TRUE(testing::eventually([&] { return running() == 0; }, server_view_limit));
}

// The listing's catalogue reads wait behind a lock on the catalogue of a database made for the
// test, until the member hangs up.
TEST(BridgeDbList, AListingWhoseMemberHangsUpStopsOnTheServer)
{
    std::string port;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
    TimeLimitsForTests long_limit(std::chrono::minutes(2), mongo_reply_time_limit);
    auto database = ::velmora::testing::unique_name("hung_up_listing");
    auto conn_to = [&](std::string const& name) {
        return Json { { "id", name }, { "name", name }, { "kind", "postgres" }, { "host", "127.0.0.1" },
            { "port", std::stoi(port) }, { "database", name }, { "ai", "read" } };
    };
    BridgeApp bridge;
    bridge.config()["teams"][0]["dbs"] = Json::array({ conn_to("postgres"), conn_to(database) });
    bridge.start();
    auto open = [&](std::string const& name) {
        AppStateDbHost databases(*bridge.state());
        auto target = find_db_connection(databases, "t1", name);
        return std::move(open_sql_connection(target.value(), DbAccess::ReadWrite).value());
    };
    auto server = open("postgres");
    ASSERT_TRUE(run_sql_query(server, "CREATE DATABASE " + database).ok());
    auto running = [&] {
        auto rows = run_sql_query(server,
            "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database
                + "' AND state = 'active' AND query LIKE '%information_schema.tables%' AND pid <> pg_backend_pid()");
        return std::stoi(rows.value().rows.at(0).at(0).get<std::string>());
    };

    {
        auto lock = open(database);
        ASSERT_TRUE(run_sql_query(lock, "BEGIN").ok());
        ASSERT_TRUE(run_sql_query(lock, "LOCK TABLE pg_catalog.pg_namespace IN ACCESS EXCLUSIVE MODE").ok());
        // The section of "postgres" is written at once; the test database's waits.
        Json fields { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" } };
        {
            RawConnection member(bridge.port());
            member.send(member_request("POST", "/db_list", fields.dump()));
            ASSERT_TRUE(testing::eventually([&] { return running() == 1; }, server_view_limit));
        } // the member's process ends: its connection closes
        EXPECT_TRUE(testing::eventually([&] { return running() == 0; }, server_view_limit));
    } // the lock goes with its session
    EXPECT_TRUE(run_sql_query(server, "DROP DATABASE " + database + " WITH (FORCE)").ok());
}

} // namespace
} // namespace velmora
