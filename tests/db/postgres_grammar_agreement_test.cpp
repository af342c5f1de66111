#include "db/members/postgres_member_text.h"
#include "db/sql/postgres_parse.h"
#include "postgres_session.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>

#include <string>
#include <vector>

namespace velmora {
namespace {

// The characters and pairs that change a scanner's state: quotes of each kind, dollar tags in
// both cases and with non-ASCII letters, comment marks, line ends PostgreSQL does and does not
// count as space, a backslash, and the prefixes of escaped strings and names.
std::vector<std::string> const pieces {
    " ", "x", "\"q\"", "'", "''", "\"", "$$", "$a$", "$A$", "$ä$", "$Ä$", "--", "/*", "*/", "\r", "\n", "\f", "\v",
    "\t", "\\", "\\'", "U&", "U&'", "E'", "N'", "X'", "B'", ";",
};

// Texts whose answer shows how they were read: "SELECT 1 <pieces> , 2" answers one column, two,
// a second statement or an error depending on what the pieces opened and closed.
std::vector<std::string> generated_texts()
{
    std::vector<std::string> texts;
    for (auto const& first : pieces) {
        texts.push_back("SELECT 1 " + first + " , 2");
        for (auto const& second : pieces) {
            texts.push_back("SELECT 1 " + first + second + " , 2");
            texts.push_back("SELECT 1 " + first + " , 2 " + second + " , 3");
            for (auto const& third : pieces)
                texts.push_back("SELECT 1 " + first + second + third + " , 2");
        }
    }
    return texts;
}

// "error", or the statements and the first one's columns.
std::string parser_reading(std::string const& text)
{
    nlohmann::json json;
    if (!read_postgres_parse_json(text, [&](std::string_view tree) { json = nlohmann::json::parse(tree); }).ok())
        return "error";
    auto const& statements = json["stmts"];
    size_t columns = 0;
    if (!statements.empty()) {
        auto const& first = statements[0]["stmt"];
        if (first.contains("SelectStmt") && first["SelectStmt"].contains("targetList"))
            columns = first["SelectStmt"]["targetList"].size();
    }
    return std::to_string(statements.size()) + " statements, " + std::to_string(columns) + " columns";
}

// The same for the server, through the simple query protocol, which parses the whole text
// before it runs any of it. An error past the grammar (an operator "*/" that does not exist)
// says the text was read, but not how: it matches any successful parse.
std::string server_reading(PGconn* connection, std::string const& text)
{
    if (!PQsendQuery(connection, text.c_str()))
        return std::string("send failed: ") + PQerrorMessage(connection);
    size_t statements = 0;
    int columns = -1;
    std::string failure;
    while (PGresult* result = PQgetResult(connection)) {
        switch (PQresultStatus(result)) {
        case PGRES_TUPLES_OK:
            if (columns < 0)
                columns = PQnfields(result);
            ++statements;
            break;
        case PGRES_COMMAND_OK:
            ++statements;
            break;
        case PGRES_EMPTY_QUERY:
            break;
        default: {
            char const* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            std::string code = state ? state : "";
            // Syntax errors (42601) and the scanner's invalid escapes (22025) are the grammar's.
            failure = code == "42601" || code == "22025" ? "error" : "read, then failed " + code;
            break;
        }
        }
        PQclear(result);
    }
    if (!failure.empty())
        return failure;
    return std::to_string(statements) + " statements, " + std::to_string(std::max(columns, 0)) + " columns";
}

// Everything the server answers to one text: each column's name and every cell, or the
// failure's SQLSTATE.
std::string server_answer(PGconn* connection, std::string const& text)
{
    if (!PQsendQuery(connection, text.c_str()))
        return std::string("send failed: ") + PQerrorMessage(connection);
    nlohmann::json answer = nlohmann::json::array();
    while (PGresult* result = PQgetResult(connection)) {
        if (PQresultStatus(result) == PGRES_TUPLES_OK) {
            nlohmann::json names = nlohmann::json::array(), rows = nlohmann::json::array();
            for (int column = 0; column < PQnfields(result); ++column)
                names.push_back(PQfname(result, column));
            for (int row = 0; row < PQntuples(result); ++row) {
                nlohmann::json cells = nlohmann::json::array();
                for (int column = 0; column < PQnfields(result); ++column)
                    cells.push_back(PQgetisnull(result, row, column) ? nlohmann::json() : nlohmann::json(PQgetvalue(result, row, column)));
                rows.push_back(std::move(cells));
            }
            answer.push_back({ { "columns", std::move(names) }, { "rows", std::move(rows) } });
        } else if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_EMPTY_QUERY) {
            char const* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            answer.push_back({ { "failed", state ? state : "" } });
        }
        PQclear(result);
    }
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A connection to the test server set up as a member's session reads: standard strings, UTF-8,
// and nothing a text could change.
class PostgresGrammarAgreement : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        m_connection = testing::connect_postgres(static_cast<uint16_t>(std::stoi(port)));
        ASSERT_EQ(PQstatus(m_connection), CONNECTION_OK) << PQerrorMessage(m_connection);
        PGresult* set = PQexec(m_connection, "SET standard_conforming_strings = on; SET client_encoding = 'UTF8'; "
                                             "SET default_transaction_read_only = on; SET statement_timeout = '5s'");
        ASSERT_EQ(PQresultStatus(set), PGRES_COMMAND_OK) << PQerrorMessage(m_connection);
        PQclear(set);
    }
    void TearDown() override { PQfinish(m_connection); }

    // For a text the member check passes as a read, the server's answer to the statement the
    // check rewrote beside its answer to the text itself; empty when they agree or the text is
    // no read.
    std::string rewritten_disagreement(std::string const& text)
    {
        auto checked = read_postgres_member_text(text);
        if (!checked.ok() || checked->reading != PostgresMemberReading::Read)
            return {};
        auto typed = server_answer(m_connection, text);
        auto rewritten = server_answer(m_connection, checked->statement);
        if (typed == rewritten)
            return {};
        return nlohmann::json(text).dump() + " answers " + typed + ", rewritten as " + nlohmann::json(checked->statement).dump()
            + " it answers " + rewritten;
    }

    PGconn* m_connection { nullptr };
};

// The parser reads each text as the server does, and a read the member check passes answers the
// same once rewritten from its tree as typed.
TEST_F(PostgresGrammarAgreement, TheParserReadsEveryGeneratedTextAsTheServerDoes)
{
    auto texts = generated_texts();
    size_t disagreements = 0, read_then_failed = 0, rewritten_disagreements = 0;
    // Every text is parsed; every eighth (the same ones on every run) is also checked as a
    // member's and its rewrite run: the check takes a thread of its own per text, which would
    // take a sanitized build past its time.
    size_t index = 0;
    for (auto const& text : texts) {
        auto parser = parser_reading(text);
        auto server = server_reading(m_connection, text);
        if (index++ % 8 == 0) {
            if (auto rewritten = rewritten_disagreement(text); !rewritten.empty() && ++rewritten_disagreements <= 20)
                ADD_FAILURE() << rewritten;
        }
        if (server.starts_with("read, then failed") && parser != "error") {
            ++read_then_failed;
            continue;
        }
        if (parser != server && ++disagreements <= 20)
            ADD_FAILURE() << nlohmann::json(text).dump() << ": parser " << parser << ", server " << server;
    }
    EXPECT_EQ(disagreements, 0u) << "of " << texts.size() << " texts";
    EXPECT_EQ(rewritten_disagreements, 0u) << "of " << texts.size() << " texts";
    std::cout << texts.size() << " texts, " << disagreements << " disagreements, " << read_then_failed
              << " read by both and then failed on the server, " << rewritten_disagreements
              << " reads that answer otherwise once rewritten\n";
}

// Values whose spelling the rewrite changes: escaped, dollar-quoted and Unicode-escaped strings,
// bit strings, typed literals, casts, quoted names and column names the server makes up; and
// reads whose rewrite would read back otherwise, which run as written.
TEST_F(PostgresGrammarAgreement, RewrittenReadsAnswerAsTheMembersTextDoes)
{
    std::vector<std::string> const texts {
        R"(SELECT E'a\nb\tc\\d\'e', 'f\g', E'\x41\101\u00e4')",
        R"(SELECT $$it's$$, $tag$a$$b$tag$, U&'\0041\00e4', U&'!0041' UESCAPE '!', U&"\0061" FROM (SELECT 1 AS a) AS t)",
        R"(SELECT B'101', X'1F', 1.50::numeric, -2147483648, '{1,2}'::int[], interval '1 day 2 hours', date '2024-02-29')",
        R"(SELECT 1, 1 + 1, count(*), lower('A'), 'x' AS "Mixed Case", "?column?" FROM (SELECT 2) AS s)",
        R"(SELECT * FROM (VALUES (1, 'a'), (2, NULL)) AS v(n, "t t") ORDER BY n DESC)",
        R"(WITH w(x) AS (SELECT generate_series(1, 3)) SELECT x, sum(x) OVER (ORDER BY x) FROM w)",
        R"(SELECT '{"a": [1, "b"]}'::jsonb -> 'a', 'x' || 'y', 5 % 3, 2 ^ 10, 'abc' ~ 'b', 'ab' LIKE 'a%' ESCAPE '\')",
        R"(SELECT CASE WHEN 1 > 0 THEN 'yes' END, COALESCE(NULL, 3), NULLIF(1, 1), ARRAY[1, 2], ROW(1, 'a'))",
        // Forms the deparser writes without the parentheses they need: sent as the member wrote them.
        R"(SELECT (ARRAY['a\', E'b\\'])[1:2], (timestamptz '2024-01-01 20:00+00' AT TIME ZONE 'Asia/Bangkok')::date)",
        R"(SELECT CAST(timestamptz '2024-01-01 20:00+00' AT TIME ZONE 'UTC' AS date), (timestamptz '2024-01-01 20:00+00' - interval '1 day') AT TIME ZONE 'UTC')",
        R"(TABLE pg_namespace)",
        R"(SHOW standard_conforming_strings)",
    };
    for (auto const& text : texts) {
        auto checked = read_postgres_member_text(text);
        ASSERT_TRUE(checked.ok()) << text << ": " << checked.error().message;
        ASSERT_EQ(checked->reading, PostgresMemberReading::Read) << text;
        EXPECT_EQ(rewritten_disagreement(text), "");
    }
}

} // namespace
} // namespace velmora
