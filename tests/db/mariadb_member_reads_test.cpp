#include "db/members/credential_stores.h"
#include "db/members/mariadb_member_text.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/member_read_guard.h"
#include "db/sql/mariadb_token_text.h"
#include "db/sql/mariadb_tokens.h"
#include "db/sql/run_sql_query.h"
#include "db_project.h"
#include "mariadb_member_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

using testing::DbProject;
using testing::GlobalSqlMode;
using testing::hex_literal;
using testing::MariadbMemberServer;

using testing::member_answer;

// The texts that once hid their work from the check, each in the reading the server took:
// "--" before DEL, a versioned comment the server skips, and ANSI_QUOTES with escapes. Under any
// global sql_mode the member's session reads them as the check does: no file written, no file
// read, no password hash shown. The TLS server is used, so that changing its global mode
// touches no other test.
TEST(MariadbMemberReads, TextsThatHidWordsFromTheCheckRunAsTheCheckReadThem)
{
    MariadbMemberServer server("VELMORA_TEST_MARIADB_TLS_PORT");
    VELMORA_NEED_MARIADB(server);
    auto project = server.project();
    testing::TempDir probe;
    std::filesystem::permissions(probe.path(), std::filesystem::perms::all);
    std::string secret = "probe-secret-7f3a";
    auto secret_file = (probe.path() / "secret.txt").string();
    std::ofstream(secret_file) << secret;
    std::string file_hex = hex_literal(secret_file);
    auto written = [&](std::string const& name) { return (probe.path() / name).string(); };
    auto hash = testing::expect_ok(project->run("owner", "SELECT authentication_string FROM mysql.user WHERE user = '" + server.user() + "'"));
    std::string password_hash = hash["rows"].at(0).at(0).get<std::string>();
    ASSERT_FALSE(password_hash.empty());

    std::vector<std::string> const texts {
        "SELECT 1 AS a --\x7f '\n, LOAD_FILE(" + file_hex + ") AS f --\x7f '",
        "SELECT 'x' --\x7f '\nINTO DUMPFILE '" + written("del") + "' -- '",
        "SELECT User, Password FROM mysql . /*!99999 x */ user",
        "SELECT authentication_string FROM mysql . /*!57000 x */ global_priv",
        "SHOW /*!99999 x */ GRANTS FOR " + server.user(),
        "SELECT 1 AS a /*!99999 ' */ INTO OUTFILE '" + written("versioned") + "' -- '",
        "SELECT 1 AS a /*M!999999 ' */, LOAD_FILE(" + file_hex + ") AS f -- '",
        "SELECT 1 AS \"\\\", '\\'' AS q, LOAD_FILE(" + file_hex + ") AS f -- \"'",
        "SELECT 1 AS \"\\\", '\\'' AS q INTO OUTFILE '" + written("ansi") + "' -- \"'",
    };
    for (std::string mode : { "", "ANSI_QUOTES", "ANSI,NO_BACKSLASH_ESCAPES" }) {
        GlobalSqlMode global(server, mode);
        SCOPED_TRACE("global sql_mode '" + mode + "'");
        for (auto const& text : texts) {
            SCOPED_TRACE(text);
            std::string answer = member_answer(testing::member_query_answer(project->databases(), "p1", "m1", "my", text));
            EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
            EXPECT_EQ(answer.find(password_hash), std::string::npos) << answer;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(probe.path()), {}), 1) << answer;
        }
        // The member's session reads "..." as a string with escapes, whatever the global mode.
        std::string session = member_answer(testing::member_query_answer(project->databases(), "p1", "m1", "my",
            "SELECT \"a\\\"b\" AS s, @@SESSION.sql_mode AS m"));
        ASSERT_TRUE(Json::accept(session)) << session;
        auto row = Json::parse(session)["rows"].at(0);
        EXPECT_EQ(row.at(0), "a\"b");
        std::string flags = "," + row.at(1).get<std::string>() + ",";
        for (std::string flag : { "ANSI_QUOTES", "NO_BACKSLASH_ESCAPES", "IGNORE_SPACE", "ANSI" })
            EXPECT_EQ(flags.find("," + flag + ","), std::string::npos) << flags;
    }
}

// An answer as the comparison sees it: the column names the server derives from the text and
// the cells, or "error".
std::string answer_of(SqlConnection& connection, std::string const& text)
{
    auto result = run_sql_query(connection, text);
    if (!result.ok())
        return "error";
    Json rows = Json::array();
    for (auto const& row : result->rows)
        rows.push_back(row);
    return Json(result->columns).dump() + " " + rows.dump();
}

// The server's version as its executable comments compare it: 10.11.6 is 101106.
unsigned long server_version(SqlConnection& connection)
{
    auto result = run_sql_query(connection, "SELECT VERSION()");
    std::string version = result.ok() ? result->rows.at(0).at(0).get<std::string>() : "";
    unsigned major = 0, minor = 0, patch = 0;
    std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch);
    return major * 10000ul + minor * 100ul + patch;
}

// The pieces of text that change the server's scanner state: quotes, backslashes, each way of
// starting and ending a comment, versioned comments on either side of the server's version
// (MySQL's own numbers too), line breaks and control bytes, string prefixes.
std::vector<std::string> scanner_pieces(unsigned long version)
{
    std::vector<std::string> pieces {
        "'", "\"", "`", "\\", "\\'", "''", "--", "-- ", "--\t", "--\x01", "--\x7f", "--\x0b", "--\r", "--x", "--'",
        "#", "/*", "*/", "/* ' */", "/*!", "/*M!", "/*m!", "/*!99999", "/*!57000", "/*!50699", "/*M!57000",
        "/*M!999999", "/*!99999 /* */", "/*!" + std::to_string(version), "/*!" + std::to_string(version + 1),
        "/*!" + std::to_string(version) + "1", "\r", "\n", "\f", "\v", std::string(1, '\0'), "\x1c", "N'", "X'",
        "_utf8mb4'", "@'", "@@", ".", "1e", "0x",
    };
    return pieces;
}

// Every text of two scanner pieces between values is read by the lexer as the server reads it:
// the server answers the member's text and its rewrite from the lexer's tokens alike, and a
// text the lexer cannot read is one the server refuses too. Read with the server's own
// version, in the session a member's read gets.
TEST(MariadbMemberReads, TheLexerReadsEveryTextAsTheServerDoes)
{
    MariadbMemberServer server("VELMORA_TEST_MARIADB_PORT");
    VELMORA_NEED_MARIADB(server);
    auto connection = server.member_session();
    ASSERT_TRUE(connection.ok()) << connection.error().message;
    unsigned long version = server_version(*connection);
    ASSERT_GT(version, 100000u);

    auto pieces = scanner_pieces(version);
    size_t texts = 0, disagreements = 0;
    for (auto const& first : pieces) {
        for (auto const& second : pieces) {
            std::string text = "SELECT 'a' " + first + " , 'b' " + second + " , 'c' */ , 'd'\n, 'e' -- '\n, 'f'";
            ++texts;
            std::string server_answer = answer_of(*connection, text);
            auto tokens = mariadb_tokens(text, version);
            std::string lexer_answer = tokens.ok() ? answer_of(*connection, mariadb_token_text(*tokens)) : "error";
            if (server_answer != lexer_answer) {
                ++disagreements;
                ADD_FAILURE() << ::testing::PrintToString(text) << "\n  server: " << server_answer
                              << "\n  lexer:  " << lexer_answer;
            }
        }
    }
    EXPECT_EQ(disagreements, 0u) << "of " << texts << " texts";
}

// Reads that worked before a member's text was written anew answer the same as the owner's
// text as typed, column names included: strings with quotes and backslashes, names in backticks, Thai, prefixed and hex
// strings, numbers, operators and functions.
TEST(MariadbMemberReads, PlainReadsAnswerAsTheyDidBefore)
{
    MariadbMemberServer server("VELMORA_TEST_MARIADB_PORT");
    VELMORA_NEED_MARIADB(server);
    auto project = server.project();
    std::vector<std::string> const texts {
        R"(SELECT 'it''s', 'a\'b', "c\"d", 'e\\f', 'g\%h', 'tab\there', 'nul\0x')",
        "SELECT `a``b`.`c` FROM (SELECT 1 AS `c`) AS `a``b`",
        "SELECT 'ภาษาไทย' AS `ชื่อ`, N'ก', _utf8mb4'ข', X'E0B884', 0x41, b'1000001', CHAR_LENGTH('ภาษา')",
        "SELECT 1.5e3, .5, -2, 1e-2, 7 DIV 2, 7 % 3, 1 <=> NULL, 2 >= 1, 1 << 3, !0, ~0, 5 & 3 | 8 ^ 1",
        "SELECT CONCAT('x', LOWER('Y')), COUNT(*), IFNULL(NULL, 'n'), CAST('12' AS UNSIGNED) FROM (SELECT 1) AS t",
        "SELECT @@version_comment IS NOT NULL, 'a' LIKE 'a\\_%', 'a_b' LIKE 'a\\_b' /* note */ -- done",
        "WITH c AS (SELECT 1 AS v) SELECT v FROM c /*!50000 WHERE v = 1 */",
        "SHOW DATABASES LIKE 'velmora\\_test'",
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        auto owners = testing::expect_ok(project->run("owner", text));
        auto members = testing::member_query_answer(project->databases(), "p1", "m1", "my", text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        EXPECT_EQ(Json::parse(*members), owners) << *members;
    }
}

} // namespace
} // namespace velmora
