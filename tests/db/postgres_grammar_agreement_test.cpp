#include "db/sql/postgres_parse.h"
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

TEST(PostgresGrammarAgreement, TheParserReadsEveryGeneratedTextAsTheServerDoes)
{
    std::string port;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
    PGconn* connection = PQconnectdb(("host=127.0.0.1 user=postgres dbname=postgres port=" + port).c_str());
    ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
    PQsetNoticeProcessor(connection, [](void*, char const*) {}, nullptr);
    // As a member's session reads: standard strings, UTF-8, and nothing a text could change.
    PGresult* set = PQexec(connection, "SET standard_conforming_strings = on; SET client_encoding = 'UTF8'; "
                                       "SET default_transaction_read_only = on; SET statement_timeout = '5s'");
    ASSERT_EQ(PQresultStatus(set), PGRES_COMMAND_OK) << PQerrorMessage(connection);
    PQclear(set);

    auto texts = generated_texts();
    size_t disagreements = 0, read_then_failed = 0;
    for (auto const& text : texts) {
        auto parser = parser_reading(text);
        auto server = server_reading(connection, text);
        if (server.starts_with("read, then failed") && parser != "error") {
            ++read_then_failed;
            continue;
        }
        if (parser != server && ++disagreements <= 20)
            ADD_FAILURE() << nlohmann::json(text).dump() << ": parser " << parser << ", server " << server;
    }
    EXPECT_EQ(disagreements, 0u) << "of " << texts.size() << " texts";
    std::cout << texts.size() << " texts, " << disagreements << " disagreements, " << read_then_failed
              << " read by both and then failed on the server\n";
    PQfinish(connection);
}

} // namespace
} // namespace velmora
