#include "db/call_end.h"
#include "db/exit_cancel.h"
#include "db/find_db_connection.h"
#include "db/members/member_query_gate.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/run_query.h"
#include "db/sql/run_sql_query.h"
#include "db/sql/sql_query_watch.h"
#include "db/work_limits.h"
#include "db_project.h"
#include "postgres_session.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::DbProject;
using testing::db_conn;

// A sleep that outlasts every wait of a test: only a cancel ends it while the test looks.
constexpr char endless_seconds[] = "3600";

// A query of the test that runs on a thread and answers through a future-like slot.
class Running {
public:
    explicit Running(std::function<Result<std::string>()> work)
        : m_thread([this, work = std::move(work)] { m_result = std::make_unique<Result<std::string>>(work()); })
    {
    }
    Result<std::string> const& result()
    {
        if (m_thread.joinable())
            m_thread.join();
        return *m_result;
    }
    ~Running()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::unique_ptr<Result<std::string>> m_result;
    std::thread m_thread;
};

// One PostgreSQL and one MariaDB connection shared with members as "read", and an owner's
// connection to each for looking at what the servers run.
class MemberQueryBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pg_port, my_port, my_user, my_password;
        VELMORA_NEED_TEST_SERVER(pg_port, "VELMORA_TEST_PG_PORT");
        VELMORA_NEED_TEST_SERVER(my_port, "VELMORA_TEST_MARIADB_PORT");
        VELMORA_NEED_TEST_SERVER(my_user, "VELMORA_TEST_MARIADB_USER");
        VELMORA_NEED_TEST_SERVER(my_password, "VELMORA_TEST_MARIADB_PASSWORD");
        auto pg = db_conn("pg", "postgres");
        pg.host = "127.0.0.1";
        pg.port = static_cast<uint16_t>(std::stoi(pg_port));
        pg.ai = "read";
        auto my = db_conn("my", "mysql");
        my.host = "127.0.0.1";
        my.port = static_cast<uint16_t>(std::stoi(my_port));
        my.user = my_user;
        my.ai = "read";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { pg, my },
            std::vector<std::pair<std::string, std::string>> { { "my", my_password } });
        m_marker = testing::unique_name("slow");
    }

    Result<std::string> member(std::string const& conn, std::string const& query, CallEnd* call = nullptr)
    {
        return testing::member_query_answer(m_project->databases(), "p1", "dev", conn, query, call);
    }

    Result<std::string> owner(std::string const& conn, std::string const& query)
    {
        auto result = m_project->run(conn, query, DbAccess::ReadWrite);
        if (!result.ok())
            return make_error(result.error().message);
        return result.value().dump();
    }

    // How many of the test's sleeps the server is running now. A look matches the sleep's whole
    // text, not just its marker: a look of another thread running at the same moment carries the
    // marker too (MariaDB's client writes the pattern into the statement) and is no sleep. On
    // PostgreSQL a member's read runs inside the query that bounds its cells, so the sleep may
    // stand anywhere in the statement; the looks there show their pattern only as "$1".
    int running_on(std::string const& conn)
    {
        std::string look = conn == "pg"
            ? "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE ?"
            : "SELECT count(*) FROM information_schema.processlist WHERE info LIKE ?";
        // Straight on a connection of its own: the look must work after the application's end too.
        auto target = find_db_connection(m_project->databases(), "p1", conn);
        if (!target.ok())
            return -1;
        auto connection = open_sql_connection(target.value(), DbAccess::ReadWrite);
        if (!connection.ok())
            return -1;
        // A member's MariaDB text reaches the server written anew, spaced otherwise than typed.
        auto sleep = conn == "pg" ? sleep_text(conn, "%") : "SELECT SLEEP(%'" + m_marker + "'";
        auto result = run_sql_query(connection.value(), look, { conn == "pg" ? "%" + sleep + "%" : sleep });
        if (!result.ok())
            return -1;
        return std::stoi(result.value().rows.at(0).at(0).get<std::string>());
    }

    std::string sleep_text(std::string const& conn, std::string const& seconds) const
    {
        return (conn == "pg" ? "SELECT pg_sleep(" : "SELECT SLEEP(") + seconds + "), '" + m_marker + "'";
    }

    std::unique_ptr<DbProject> m_project;
    std::string m_marker;
};

TEST_F(MemberQueryBounds, AMemberQueryPastTheLimitIsStoppedOnTheServer)
{
    TimeLimitsForTests short_limits(300ms, mongo_reply_time_limit);
    for (std::string conn : { "pg", "my" }) {
        SCOPED_TRACE(conn);
        auto result = member(conn, sleep_text(conn, "60"));
        // MariaDB's SLEEP stopped by its limit answers 1 instead of failing; either way the
        // call is back long before the minute is over.
        if (conn == "pg") {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message, time_limit_text(300ms));
        }
        EXPECT_TRUE(testing::eventually([&] { return running_on(conn) == 0; }));
    }
}

TEST_F(MemberQueryBounds, AMemberQueryWhoseCallEndsIsCancelledOnTheServer)
{
    // Only the call's end may stop the sleep: its time limit and its length are past every
    // wait of the test, however long a loaded machine takes to start the reader, check the
    // text and show the sleep running.
    TimeLimitsForTests past_the_waits(2 * testing::patience, mongo_reply_time_limit);
    for (std::string conn : { "pg", "my" }) {
        SCOPED_TRACE(conn);
        CallEnd call;
        Running query([&] { return member(conn, sleep_text(conn, endless_seconds), &call); });
        ASSERT_TRUE(testing::eventually([&] { return running_on(conn) == 1; }));
        call.end();
        auto const& result = query.result();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, cancelled_text);
        EXPECT_TRUE(testing::eventually([&] { return running_on(conn) == 0; }));
    }
}

// A cancel reaches only the statement running on the server; work of several statements (a
// table page, a row edit) must not send the ones after it.
TEST_F(MemberQueryBounds, ACancelBetweenTwoStatementsKeepsTheNextFromTheServer)
{
    for (std::string conn : { "pg", "my" }) {
        SCOPED_TRACE(conn);
        // MariaDB's saved connection names no database: the table gets one of its own.
        std::string table = conn == "my" ? m_marker + ".t" : m_marker;
        if (conn == "my") {
            ASSERT_TRUE(owner(conn, "CREATE DATABASE " + m_marker).ok());
        }
        ASSERT_TRUE(owner(conn, "CREATE TABLE " + table + " (id INT)").ok());
        {
            auto target = find_db_connection(m_project->databases(), "p1", conn);
            ASSERT_TRUE(target.ok());
            auto connection = open_sql_connection(target.value(), DbAccess::ReadWrite);
            ASSERT_TRUE(connection.ok()) << connection.error().message;
            CallEnd call;
            QueryBounds bounds;
            bounds.call = &call;
            auto watch = SqlQueryWatch::start(connection.value(), target.value(), bounds);
            ASSERT_TRUE(watch.ok());
            ASSERT_TRUE(run_sql_query(connection.value(), "SELECT 1").ok());
            call.end();
            auto second = execute_with_values(connection.value(), "INSERT INTO " + table + " VALUES (?)", { std::string("1") });
            ASSERT_FALSE(second.ok());
            EXPECT_EQ(second.error().message, cancelled_text);
        }
        auto rows = owner(conn, "SELECT COUNT(*) FROM " + table);
        ASSERT_TRUE(rows.ok());
        EXPECT_NE(rows.value().find("\"0\""), std::string::npos) << rows.value();
        (void)owner(conn, conn == "my" ? "DROP DATABASE " + m_marker : "DROP TABLE " + table);
    }
}

// The reads are held by the owner's lock on their table for as long as the test holds it, not
// for a time a loaded machine might miss: the first ones wait on the server, the rest for their
// turn.
TEST_F(MemberQueryBounds, MoreMemberQueriesThanTheCapTakeTurnsAndTheOwnerStillGetsIn)
{
    // Turns and the owner's way in are what is tested: the reads that wait their turn must not
    // reach the time limit while the test holds the lock.
    TimeLimitsForTests past_the_waits(2 * testing::patience, mongo_reply_time_limit);
    std::string port;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
    ASSERT_TRUE(owner("pg", "CREATE TABLE " + m_marker + " (x int)").ok());
    std::unique_ptr<PGconn, decltype(&PQfinish)> holder(testing::connect_postgres(static_cast<uint16_t>(std::stoi(port))), &PQfinish);
    ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK) << PQerrorMessage(holder.get());
    testing::first_cell(holder.get(), "BEGIN");
    testing::first_cell(holder.get(), "LOCK TABLE " + m_marker + " IN ACCESS EXCLUSIVE MODE");

    std::vector<std::unique_ptr<Running>> queries;
    for (size_t index = 0; index < member_queries_per_connection + 2; ++index)
        queries.push_back(std::make_unique<Running>([&] { return member("pg", "SELECT count(*) AS n FROM " + m_marker); }));
    auto waiting_on_lock = [&] {
        auto result = owner("pg", "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = '" + m_marker + "'::regclass");
        return result.ok() ? Json::parse(result.value())["rows"][0][0].get<std::string>() : result.error().message;
    };
    auto const cap = std::to_string(member_queries_per_connection);
    ASSERT_TRUE(testing::eventually([&] { return waiting_on_lock() == cap; }));
    // The owner's own work is not queued behind the members'.
    auto own = owner("pg", "SELECT 1");
    EXPECT_TRUE(own.ok()) << own.error().message;
    // Meanwhile the others still waited their turn.
    EXPECT_EQ(waiting_on_lock(), cap);

    testing::first_cell(holder.get(), "COMMIT");
    for (auto& query : queries) {
        auto const& result = query->result();
        EXPECT_TRUE(result.ok()) << result.error().message;
    }
    (void)owner("pg", "DROP TABLE " + m_marker);
}

TEST(MemberQueryLimits, AnEndlessSqliteReadStopsAtTheLimit)
{
    TimeLimitsForTests short_limits(300ms, mongo_reply_time_limit);
    auto conn = db_conn("lite", "sqlite");
    conn.path = "app.db";
    conn.ai = "read";
    DbProject project({ conn });
    // An empty file is an empty database.
    std::ofstream(project.folder() / "app.db").close();
    auto result = testing::member_query_answer(project.databases(), "p1", "dev", "lite",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, time_limit_text(300ms));
}

TEST(MemberQueryLimits, RedisCommandsThatWaitWithoutEndAreRefusedBeforeConnecting)
{
    testing::SilentServer silent;
    auto conn = db_conn("cache", "redis");
    conn.host = "127.0.0.1";
    conn.port = silent.port();
    DbTarget target { conn, std::nullopt, "/" };
    QueryBounds member_bounds { .time_limit = member_query_time_limit };
    for (std::string text : { "BLPOP jobs 0", "blmove a b LEFT RIGHT 0", "XREAD COUNT 1 block 0 STREAMS s $", "WAIT 1 0",
             "SUBSCRIBE news", "MONITOR" }) {
        SCOPED_TRACE(text);
        auto result = run_query(target, text, DbAccess::ReadWrite, member_bounds);
        ASSERT_FALSE(result.ok());
        auto name = text.substr(0, text.find(' '));
        EXPECT_EQ(result.error().message,
            "คำสั่ง Redis " + name + " รอข้อมูลได้ไม่มีกำหนด สมาชิกจึงใช้ไม่ได้ (คำสั่งของสมาชิกต้องตอบภายในเวลาที่กำหนด)");
    }
}

TEST(MemberQueryGate, TurnsBeyondTheCapWaitAndAreRefusedWhenTheWaitRunsOut)
{
    std::vector<MemberQueryTurn> running;
    for (size_t index = 0; index < member_queries_per_connection; ++index)
        running.push_back(wait_for_member_query_turn("p1", "pg", nullptr, 0ms).value());
    // Another connection, or the same id in another project, has room of its own.
    EXPECT_TRUE(wait_for_member_query_turn("p1", "other", nullptr, 0ms).ok());
    EXPECT_TRUE(wait_for_member_query_turn("p2", "pg", nullptr, 0ms).ok());

    auto full = wait_for_member_query_turn("p1", "pg", nullptr, 50ms);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().message,
        "ฐานข้อมูลนี้มีคำสั่งของสมาชิกทำงานพร้อมกันครบ 4 คำสั่งแล้ว และรอคิวจนเกินเวลา ลองใหม่อีกครั้ง");

    // A waiting call that ends leaves the queue at once.
    CallEnd call;
    std::thread ender([&] { call.end(); });
    auto ended = wait_for_member_query_turn("p1", "pg", &call, std::chrono::minutes(5));
    ender.join();
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error().message, cancelled_text);

    // A place that frees up goes to the one waiting.
    std::thread finisher([&] { running.pop_back(); });
    EXPECT_TRUE(wait_for_member_query_turn("p1", "pg", nullptr, std::chrono::minutes(5)).ok());
    finisher.join();
}

TEST(MemberQueryLimits, MongoCommandsRunWithTheMembersLimitAttached)
{
    std::string port;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MONGODB_PORT");
    auto conn = db_conn("docs", "mongodb");
    conn.host = "127.0.0.1";
    conn.port = static_cast<uint16_t>(std::stoi(port));
    conn.database = testing::unique_name("member");
    conn.ai = "read";
    DbProject project({ conn });
    // The command's own larger limit gives way to the member's; a command of any kind takes one.
    for (std::string text : { R"({"ping": 1})", R"({"find": "people", "maxTimeMS": 999999999})", R"({"count": "people"})" }) {
        SCOPED_TRACE(text);
        auto result = testing::member_query_answer(project.databases(), "p1", "dev", "docs", text);
        EXPECT_TRUE(result.ok()) << result.error().message;
    }
}

// Its own test: the application's end stays ended for the rest of the process.
TEST_F(MemberQueryBounds, TheApplicationsEndCancelsTheQueriesItStarted)
{
    Running pg([&] { return owner("pg", sleep_text("pg", endless_seconds)); });
    Running my([&] { return owner("my", sleep_text("my", endless_seconds)); });
    ASSERT_TRUE(testing::eventually([&] { return running_on("pg") == 1 && running_on("my") == 1; }));
    cancel_database_work_at_exit();
    EXPECT_FALSE(pg.result().ok());
    (void)my.result();
    EXPECT_TRUE(testing::eventually([&] { return running_on("pg") == 0; }));
    EXPECT_TRUE(testing::eventually([&] { return running_on("my") == 0; }));
    // Work that starts later is refused before it reaches a server.
    auto later = owner("pg", "SELECT 1");
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error().message, cancelled_text);
}

} // namespace
} // namespace velmora
