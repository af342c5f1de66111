#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/work_limits.h"
#include "db_project.h"
#include "peak_memory.h"
#include "server_conn.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <future>
#include <sqlite3.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::DbProject;
using testing::db_conn;

// The members' bound itself: the reads run in a reader process, so the hostile values below
// (hundreds of megabytes) never reach this one.
constexpr double allowed_rise_mib = double(member_read_memory_bound) / (1 << 20);

// A hostile read and what the member must get: the shared text, or an answer cut at its
// characters that starts as given.
struct HostileRead {
    std::string name;
    std::string text;
    std::string answer_start; // empty: the members' memory text
};

// `count` columns, each the given expression.
std::string many_columns(std::string const& expression, int count)
{
    std::string select = "SELECT ";
    for (int column = 1; column <= count; ++column)
        select += (column > 1 ? ", " : "") + expression + " AS c" + std::to_string(column);
    return select;
}

void expect_bounded(DbHost& databases, std::string const& conn, HostileRead const& read)
{
    SCOPED_TRACE(read.name);
    // A busy test server may take seconds to build a value of hundreds of megabytes.
    TimeLimitsForTests long_limit(testing::patience, mongo_reply_time_limit);
    testing::PeakMemory peak;
    EXPECT_TRUE(peak.reset()) << "the kernel did not reset the peak memory";
    auto result = testing::member_query_answer(databases, "p1", "dev", conn, read.text);
    if (read.answer_start.empty()) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, member_memory_text());
    } else {
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_TRUE(result->starts_with(read.answer_start)) << result->substr(0, 200);
        EXPECT_TRUE(result->ends_with("…"));
    }
    EXPECT_LT(peak.rise_mib(), allowed_rise_mib);
}

class SqliteMemberMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto conn = db_conn("app", "sqlite");
        conn.path = "app.db";
        conn.ai = "read";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { conn });
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((m_project->folder() / "app.db").c_str(), &raw), SQLITE_OK);
        sqlite3_close(raw);
    }

    std::unique_ptr<DbProject> m_project;
};

TEST_F(SqliteMemberMemory, WhateverAReadComputesSqliteStaysWithinTheBound)
{
    std::vector<HostileRead> reads {
        { "two huge values", "SELECT randomblob(200000000) AS a, randomblob(200000000) AS b", "" },
        { "a row of many columns", many_columns("randomblob(200000)", 1000), "" },
    };
    for (auto const& read : reads)
        expect_bounded(m_project->databases(), "app", read);
}

TEST_F(SqliteMemberMemory, ReadsWithinTheBoundAnswerAsBefore)
{
    auto result = testing::member_query_answer(m_project->databases(), "p1", "dev", "app",
        "SELECT randomblob(1000000) AS blob, length(zeroblob(5000000)) AS size");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, R"({"columns":["blob","size"],"rows":[["<blob 1000000 bytes>",5000000]],"affected":null,"truncated":false})");
}

// The superuser login of the test server, shared as "read".
class PostgresMemberMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        auto conn = testing::server_conn("pg", "postgres", static_cast<uint16_t>(std::stoi(port)));
        conn.ai = "read";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { conn });
    }

    Result<std::string> member(std::string const& text)
    {
        return testing::member_query_answer(m_project->databases(), "p1", "dev", "pg", text);
    }

    std::unique_ptr<DbProject> m_project;
};

TEST_F(PostgresMemberMemory, HugeCellsAreCutOnTheServer)
{
    std::vector<HostileRead> reads {
        { "two huge values", "SELECT repeat('x', 60000000) AS a, repeat('y', 60000000) AS b",
            R"({"columns":["a","b"],"rows":[["xxxx)" },
        { "a row of many columns", many_columns("repeat('z', 120000)", 1000), R"({"columns":["c1","c2",)" },
    };
    for (auto const& read : reads)
        expect_bounded(m_project->databases(), "pg", read);
}

// The cut cells keep the text the server sends for each type, NULL stays null, names and
// order stay; statements that cannot be a subquery run as they are.
TEST_F(PostgresMemberMemory, CellsKeepTheirFormAndStatementsTheirMeaning)
{
    struct Case {
        std::string text;
        std::string answer; // the whole answer, or the refusal
    };
    std::vector<Case> cases {
        { "SELECT true AS \"b\"\"q\", '1.2.3.4'::inet AS ip, 'ab '::char(4) AS pad, NULL::text AS n, row(NULL, NULL) AS r, "
          "1.50::numeric AS num, '\\x0102'::bytea AS bin, ARRAY[1, NULL] AS arr, 'v '::varchar AS v",
            R"j({"columns":["b\"q","ip","pad","n","r","num","bin","arr","v"],"rows":[["t","1.2.3.4","ab  ",null,"(,)","1.50","\\x0102","{1,NULL}","v "]],"affected":null,"truncated":false})j" },
        { "(SELECT 2 AS a) UNION ALL (SELECT 1) ORDER BY a -- the end",
            R"({"columns":["a"],"rows":[["1"],["2"]],"affected":null,"truncated":false})" },
        { "WITH t(a, a2) AS (VALUES (1, 2)) SELECT a, a AS a FROM t",
            R"({"columns":["a","a"],"rows":[["1","1"]],"affected":null,"truncated":false})" },
        { "SHOW standard_conforming_strings",
            R"({"columns":["standard_conforming_strings"],"rows":[["on"]],"affected":null,"truncated":false})" },
        // The statement that runs is written again from the tree: the member's ";" and comment
        // are no part of it, and a text that would close the bounding query never parses.
        { "SELECT 1 AS a; -- note", R"({"columns":["a"],"rows":[["1"]],"affected":null,"truncated":false})" },
        { "SELECT 1 AS a) AS q(c1); SELECT (2", "PostgreSQL อ่านคำสั่งนี้ไม่ได้: syntax error at or near \")\" (ตัวอักษรที่ 14)" },
    };
    for (auto const& [text, answer] : cases) {
        SCOPED_TRACE(text);
        auto result = member(text);
        EXPECT_EQ(result.ok() ? *result : result.error().message, answer);
    }
    auto plan = member("EXPLAIN SELECT 1");
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    EXPECT_TRUE(plan->starts_with(R"({"columns":["QUERY PLAN"],"rows":[["Result)")) << *plan;
}

// A login and a database of the MariaDB test server shared as "read", and the owner's
// connection to the same server.
class MariadbMemberMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port, user, password;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MARIADB_PORT");
        VELMORA_NEED_TEST_SERVER(user, "VELMORA_TEST_MARIADB_USER");
        VELMORA_NEED_TEST_SERVER(password, "VELMORA_TEST_MARIADB_PASSWORD");
        auto conn = testing::server_conn("my", "mysql", static_cast<uint16_t>(std::stoi(port)));
        conn.user = user;
        conn.database = "velmora_test";
        conn.ai = "read";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { conn },
            std::vector<std::pair<std::string, std::string>> { { "my", password } });
    }

public:
    std::string owner(std::string const& text)
    {
        auto result = m_project->run("my", text, DbAccess::ReadWrite);
        EXPECT_TRUE(result.ok()) << text << ": " << result.error().message;
        return result.ok() ? result->dump() : "";
    }

protected:
    std::unique_ptr<DbProject> m_project;
};

// Raises the server's global max_allowed_packet while it lives, and puts the value back
// however the test ends: other tests share the server.
class LargePacketsAllowed {
public:
    explicit LargePacketsAllowed(MariadbMemberMemory& test, std::string const& bytes)
        : m_test(test)
    {
        auto before = m_test.owner("SELECT @@GLOBAL.max_allowed_packet");
        if (!before.empty())
            m_previous = Json::parse(before)["rows"][0][0].get<std::string>();
        m_test.owner("SET GLOBAL max_allowed_packet = " + bytes);
    }
    LargePacketsAllowed(LargePacketsAllowed const&) = delete;
    LargePacketsAllowed& operator=(LargePacketsAllowed const&) = delete;
    ~LargePacketsAllowed()
    {
        if (!m_previous.empty())
            m_test.owner("SET GLOBAL max_allowed_packet = " + m_previous);
    }

private:
    MariadbMemberMemory& m_test;
    std::string m_previous;
};

TEST_F(MariadbMemberMemory, ARowPastTheBoundIsRefusedWhateverTheServerAllows)
{
    LargePacketsAllowed large(*this, "268435456");
    std::vector<HostileRead> reads {
        { "two huge values", "SELECT REPEAT('x', 100000000) AS a, REPEAT('y', 100000000) AS b", "" },
        { "a row of many columns", many_columns("REPEAT('z', 200000)", 1000), "" },
    };
    for (auto const& read : reads)
        expect_bounded(m_project->databases(), "my", read);
}

// Once the member's answer is cut, the statement is stopped on the server instead of being
// read to its end: here the rows after the first thousand take a second each, for minutes.
TEST_F(MariadbMemberMemory, AStatementIsStoppedOnceTheAnswerIsCut)
{
    // Longer than the test waits, so only a stopped statement lets the answer come back.
    TimeLimitsForTests long_limit(testing::patience + 60s, mongo_reply_time_limit);
    auto marker = testing::unique_name("cut");
    auto text = "SELECT seq, REPEAT('x', 100) AS pad, SLEEP(seq > 1000) AS " + marker + " FROM seq_1_to_1000000";
    auto& databases = m_project->databases();
    auto answer = std::async(std::launch::async, [&] { return testing::member_query_answer(databases, "p1", "dev", "my", text); });
    ASSERT_TRUE(testing::eventually([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    auto result = answer.get();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result->ends_with("…"));
    auto look = "SELECT count(*) FROM information_schema.processlist WHERE id <> CONNECTION_ID() AND info LIKE '%" + marker
        + "%'";
    EXPECT_TRUE(testing::eventually([&] { return owner(look) == R"j({"columns":["count(*)"],"rows":[["0"]],"affected":null,"truncated":false})j"; }));
}

// A connection that another session kills (as a server restart or a dropped network ends one)
// is no memory matter: the member reads that the server was lost, then the client's own text.
TEST_F(MariadbMemberMemory, AReadWhoseConnectionIsKilledSaysTheServerWasLost)
{
    // Longer than the test waits, so only the kill ends the read.
    TimeLimitsForTests long_limit(testing::patience + 60s, mongo_reply_time_limit);
    auto marker = testing::unique_name("lost");
    // A row a second: the read is still streaming when its connection goes.
    auto text = "SELECT seq, SLEEP(seq > 1) AS " + marker + " FROM seq_1_to_100000";
    auto& databases = m_project->databases();
    auto answer = std::async(std::launch::async, [&] { return testing::member_query_answer(databases, "p1", "dev", "my", text); });
    auto look = "SELECT id FROM information_schema.processlist WHERE id <> CONNECTION_ID() AND info LIKE '%" + marker + "%'";
    std::string id;
    ASSERT_TRUE(testing::eventually([&] {
        auto seen = owner(look);
        auto rows = seen.empty() ? Json::array() : Json::parse(seen)["rows"];
        if (!rows.empty())
            id = rows[0][0].get<std::string>();
        return !id.empty();
    }));
    owner("KILL CONNECTION " + id);
    auto result = answer.get();
    ASSERT_FALSE(result.ok()) << *result;
    EXPECT_TRUE(result.error().message.starts_with(server_lost_text)) << result.error().message;
}

} // namespace
} // namespace velmora
