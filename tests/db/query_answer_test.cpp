#include "base/text.h"
#include "db/find_db_connection.h"
#include "db/query_answer.h"
#include "db/run_query.h"
#include "db/sql/run_sql_query.h"
#include "db_project.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

// The answer as it was built before rows went straight to text: one value per cell, dumped.
std::string answer_from_values(QueryResult result)
{
    Json rows = Json::array();
    for (auto& row : result.rows)
        rows.push_back(Json(std::move(row)));
    Json answer = Json::object();
    answer["columns"] = std::move(result.columns);
    answer["rows"] = std::move(rows);
    answer["affected"] = result.affected ? Json(*result.affected) : Json(nullptr);
    answer["truncated"] = result.truncated;
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One query of the engine's own dialect, written for each engine.
struct EngineQueries {
    std::string values;    // every cell form the engine has, invalid UTF-8 and escapes included
    std::string many_rows; // 2500 rows of Thai text, past the row cap
    std::string no_rows;   // a statement without result columns
    std::string late_error; // 2000 rows, the 1500th of which fails
    std::string big_rows;  // 100 rows of 1 MB each
};

// Runs the same texts on one engine with values gathered and with rows written as text.
class QueryAnswers : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        auto const& kind = GetParam();
        auto conn = db_conn("c", kind);
        std::vector<std::pair<std::string, std::string>> passwords;
        if (kind == "sqlite") {
            conn.path = "answers.db";
            m_queries = {
                .values = "SELECT 1 AS n, -9223372036854775808, 1.5, 1e308 * 10, 2.0, NULL, x'00ff', "
                          "'ทีม \"q\" \\ ' || char(10, 1, 127), CAST(x'61ff62' AS TEXT)",
                .many_rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2500) "
                             "SELECT x, 'แถว ' || x FROM c",
                .no_rows = "CREATE TABLE IF NOT EXISTS t(a)",
                .late_error = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) "
                              "SELECT CASE WHEN x < 1500 THEN x ELSE abs(-9223372036854775807 - 1) END FROM c",
                .big_rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100) "
                            "SELECT replace(hex(zeroblob(500000)), '0', 'x') FROM c",
            };
        } else if (kind == "postgres") {
            std::string port;
            VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
            conn.host = "127.0.0.1";
            conn.port = static_cast<uint16_t>(std::stoi(port));
            m_queries = {
                .values = "SELECT 1 AS n, NULL, 1.5::float8, 'ทีม \"q\" \\ ' || chr(10) || chr(1), true, "
                          "'{\"a\": 1}'::jsonb",
                .many_rows = "SELECT x, 'แถว ' || x FROM generate_series(1, 2500) x",
                .no_rows = "SET search_path TO public",
                .late_error = "SELECT CASE WHEN x < 1500 THEN x ELSE 1 / (x - x) END FROM generate_series(1, 2000) x",
                .big_rows = "SELECT repeat('x', 1000000) FROM generate_series(1, 100)",
            };
        } else {
            std::string port, user, password;
            VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MARIADB_PORT");
            VELMORA_NEED_TEST_SERVER(user, "VELMORA_TEST_MARIADB_USER");
            VELMORA_NEED_TEST_SERVER(password, "VELMORA_TEST_MARIADB_PASSWORD");
            conn.host = "127.0.0.1";
            conn.port = static_cast<uint16_t>(std::stoi(port));
            conn.user = user;
            conn.database = "mysql"; // only read: the sequence tables need some database
            passwords.emplace_back("c", password);
            m_queries = {
                .values = "SELECT 1 AS n, NULL, 1.5, _binary x'61ff62', 'ทีม \"q\" \\\\ \\n', DATE '2024-02-29', "
                          "CAST(12.50 AS DECIMAL(5,2))",
                .many_rows = "SELECT seq, CONCAT('แถว ', seq) FROM seq_1_to_2500",
                .no_rows = "SET @velmora_answer_test = 1",
                .late_error = "SELECT (SELECT b.seq FROM seq_1_to_2 b WHERE b.seq + 1498 <= a.seq) FROM seq_1_to_2000 a",
                .big_rows = "SELECT REPEAT('x', 1000000) FROM seq_1_to_100",
            };
        }
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { conn }, passwords);
        // An empty file is an empty SQLite database; connections never create one.
        if (kind == "sqlite")
            std::ofstream(m_project->folder() / "answers.db").close();
    }

    DbTarget target()
    {
        auto found = find_db_connection(m_project->databases(), "p1", "c");
        EXPECT_TRUE(found.ok());
        return found.ok() ? *found : DbTarget {};
    }

    SqlConnection open(DbAccess access = DbAccess::ReadWrite)
    {
        auto connection = open_sql_connection(target(), access);
        if (!connection.ok())
            throw std::runtime_error(connection.error().message);
        return std::move(*connection);
    }

    // The text as rows written straight to text within `bound`, and as values.
    Result<std::string> written(std::string const& text, AnswerBound bound, DbAccess access = DbAccess::ReadWrite)
    {
        auto connection = open(access);
        QueryAnswerWriter answer(bound);
        TRY(run_sql_query(connection, text, answer));
        if (bound.past == AnswerBound::Past::Cut)
            return answer.finish_cut_answer();
        return std::move(TRY(answer.finish_answer()).text);
    }

    std::string from_values(std::string const& text)
    {
        auto connection = open();
        auto result = run_sql_query(connection, text);
        EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().message);
        return result.ok() ? answer_from_values(std::move(*result)) : std::string();
    }

    EngineQueries m_queries;
    std::unique_ptr<DbProject> m_project;
};

TEST_P(QueryAnswers, WrittenTextIsTheAnswerTheValuesGave)
{
    for (auto const& text : { m_queries.values, m_queries.many_rows, m_queries.no_rows }) {
        SCOPED_TRACE(text);
        auto answer = written(text, AnswerBound::owner());
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(*answer, from_values(text));
    }
    auto many = Json::parse(from_values(m_queries.many_rows));
    EXPECT_EQ(many["rows"].size(), query_row_cap);
    EXPECT_TRUE(many["truncated"].get<bool>());
}

TEST_P(QueryAnswers, MembersAnswerIsTheWholeAnswerCutAtItsCharacters)
{
    std::string const whole = from_values(m_queries.many_rows);
    size_t const chars = static_cast<size_t>(std::count_if(whole.begin(), whole.end(),
        [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
    for (size_t max_chars : { size_t(0), size_t(1), size_t(12), size_t(13), size_t(40), size_t(30000), chars - 1, chars, chars + 1 }) {
        SCOPED_TRACE(max_chars);
        auto cut = written(m_queries.many_rows, AnswerBound::member(max_chars), DbAccess::ReadOnly);
        ASSERT_TRUE(cut.ok()) << cut.error().message;
        EXPECT_EQ(*cut, truncate_chars(whole, max_chars));
    }
}

TEST_P(QueryAnswers, ReadingStopsOnceTheAnswerIsCutOrTooLarge)
{
    // Read whole, the 1500th row fails the call.
    EXPECT_FALSE(written(m_queries.late_error, AnswerBound::owner(), DbAccess::ReadOnly).ok());

    // A member's answer cut well before it never reads that far.
    auto cut = written(m_queries.late_error, AnswerBound::member(200), DbAccess::ReadOnly);
    ASSERT_TRUE(cut.ok()) << cut.error().message;
    EXPECT_TRUE(cut->ends_with("…"));

    // Past the owner's bytes the call fails with its own text, not with the later row's.
    auto large = written(m_queries.big_rows, AnswerBound::owner(), DbAccess::ReadOnly);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error().message, answer_too_large_text());
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryAnswers, ::testing::Values("sqlite", "postgres", "mysql"));

} // namespace
} // namespace velmora
