#include "db/members/mariadb_builtin_functions.h"
#include "db/members/mariadb_member_policy.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/sql/run_sql_query.h"
#include "mariadb_member_server.h"
#include "support/patience.h"
#include "runner/approvals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace velmora {
namespace {

using testing::DbProject;
using testing::hex_literal;
using testing::MariadbMemberServer;
using testing::OwnersObjects;

using testing::member_answer;

// The first cell of the owner's answer as text.
std::string owners_cell(DbProject& project, std::string const& text)
{
    auto answer = testing::expect_ok(project.run("owner", text));
    auto const& cell = answer["rows"].at(0).at(0);
    return cell.is_string() ? cell.get<std::string>() : cell.dump();
}

// Sets a global variable of the server and puts the old value back however the test ends.
class GlobalSetting {
public:
    GlobalSetting(DbProject& project, std::string name, std::string const& value)
        : m_project(project)
        , m_name(std::move(name))
    {
        m_old = owners_cell(project, "SELECT @@GLOBAL." + m_name);
        testing::expect_ok(m_project.run("owner", "SET GLOBAL " + m_name + " = " + value));
    }
    ~GlobalSetting() { (void)m_project.run("owner", "SET GLOBAL " + m_name + " = '" + m_old + "'"); }
    GlobalSetting(GlobalSetting const&) = delete;
    GlobalSetting& operator=(GlobalSetting const&) = delete;

private:
    DbProject& m_project;
    std::string m_name;
    std::string m_old;
};

struct Finding {
    std::string text;
    std::string named; // what the refusal names
    std::string conn { "my" };
};

// Each text is refused on "read" with a text that names what it reached, and none of the
// answers holds a secret.
void expect_refused(DbProject& project, std::vector<Finding> const& findings, std::vector<std::string> const& secrets)
{
    for (auto const& finding : findings) {
        SCOPED_TRACE(finding.text);
        auto result = testing::member_query_answer(project.databases(), "p1", "m1", finding.conn, finding.text);
        ASSERT_FALSE(result.ok()) << *result;
        EXPECT_NE(result.error().message.find(finding.named), std::string::npos) << result.error().message;
        for (auto const& secret : secrets)
            EXPECT_EQ(result.error().message.find(secret), std::string::npos) << result.error().message;
    }
}

// The server's logs and the statements of other sessions hold what the owner typed, passwords
// included: the owner reads them, a member is refused them in every spelling.
TEST(MariadbMemberPolicy, LogsAndOtherSessionsStatementsAreRefused)
{
    // The global log settings change: the TLS server, whose other tests do not read its logs.
    MariadbMemberServer server("VELMORA_TEST_MARIADB_TLS_PORT");
    VELMORA_NEED_MARIADB(server);
    auto project = server.project();
    std::string const logged = "general-secret-4d1c";
    std::string const slow = "slow-secret-8e2b";
    std::string const password = "user-secret-5a9f";

    GlobalSetting output(*project, "log_output", "'TABLE'");
    GlobalSetting general(*project, "general_log", "'ON'");
    GlobalSetting slow_log(*project, "slow_query_log", "'ON'");
    GlobalSetting slow_time(*project, "long_query_time", "0");
    // A session takes long_query_time when it starts: the owner's statement runs on a session of
    // its own that sets it, whatever sessions the project already keeps.
    auto typed = server.owner_session();
    ASSERT_TRUE(typed.ok()) << typed.error().message;
    ASSERT_TRUE(run_sql_query(*typed, "SET SESSION long_query_time = 0").ok());
    ASSERT_TRUE(run_sql_query(*typed, "SELECT '" + logged + "', '" + slow + "'").ok());
    EXPECT_EQ(owners_cell(*project, "SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%" + logged + "%' AND argument NOT LIKE '%general_log%'"), "1");
    EXPECT_NE(owners_cell(*project, "SELECT COUNT(*) FROM mysql.slow_log WHERE sql_text LIKE '%" + slow + "%' AND sql_text NOT LIKE '%slow_log%'"), "0");

    // A CREATE USER that waits on the owner's lock shows its password to whoever lists the
    // server's sessions.
    auto holder = server.owner_session();
    ASSERT_TRUE(holder.ok()) << holder.error().message;
    ASSERT_TRUE(run_sql_query(*holder, "LOCK TABLES mysql.global_priv WRITE").ok());
    std::thread waiting([&] {
        auto session = server.owner_session();
        if (session.ok())
            (void)run_sql_query(*session, "CREATE USER 'policy_probe'@'%' IDENTIFIED BY '" + password + "'");
    });
    bool shown = testing::eventually([&] {
        auto listed = project->run("owner", "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%IDENTIFIED BY%" + password + "%' AND INFO NOT LIKE '%PROCESSLIST%'");
        return listed.ok() && (*listed)["rows"].at(0).at(0) != 0 && (*listed)["rows"].at(0).at(0) != "0";
    });
    EXPECT_TRUE(shown) << "the CREATE USER never waited where the owner could see it";

    std::vector<Finding> const findings {
        { "SELECT argument FROM mysql.general_log", "mysql" },
        { "SELECT * FROM MySQL . general_log", "MySQL" },
        { "SELECT sql_text FROM `mysql`.`slow_log`", "mysql" },
        { "TABLE mysql.slow_log", "mysql" },
        { "SELECT argument FROM general_log", "mysql", "in_mysql" },
        { "SELECT info FROM information_schema.PROCESSLIST", "PROCESSLIST" },
        { "SELECT * FROM INFORMATION_SCHEMA.`processlist`", "processlist" },
        { "SELECT * FROM `ınformation_schema`.processlist", "processlist" },
        { "SELECT trx_query FROM information_schema.INNODB_TRX", "INNODB_TRX" },
        { "SHOW FULL PROCESSLIST", "PROCESSLIST" },
        { "SHOW PROCESSLIST", "PROCESSLIST" },
        { "SHOW /*!99999 FULL */ PROCESSLIST", "PROCESSLIST" },
        { "SELECT sql_text FROM performance_schema.events_statements_current", "performance_schema" },
        { "SELECT * FROM sys.session", "sys" },
        { "SHOW TABLES FROM mysql", "mysql" },
        { "SHOW BINLOG EVENTS", "BINLOG" },
        { "SHOW RELAYLOG EVENTS", "RELAYLOG" },
        { "SHOW ENGINE INNODB STATUS", "ENGINE" },
        { "SHOW VARIABLES", "VARIABLES" },
        { "SELECT @@GLOBAL.general_log_file", "general_log_file" },
        { "EXPLAIN FOR CONNECTION 1", "EXPLAIN FOR CONNECTION" },
    };
    expect_refused(*project, findings, { logged, slow, password });

    ASSERT_TRUE(run_sql_query(*holder, "UNLOCK TABLES").ok());
    waiting.join();
    testing::expect_ok(project->run("owner", "DROP USER 'policy_probe'@'%'"));
}

// Locks, files, stored functions and sequences: refused in every spelling, and after them the
// owner takes the locks, the rows and the sequence as they were.
TEST(MariadbMemberPolicy, WhatActsOrWaitsIsRefusedAndChangesNothing)
{
    MariadbMemberServer server("VELMORA_TEST_MARIADB_PORT");
    VELMORA_NEED_MARIADB(server);
    auto project = server.project();
    OwnersObjects objects(*project,
        { "CREATE TABLE policy_acts (id INT PRIMARY KEY)", "INSERT INTO policy_acts VALUES (1)",
            "CREATE SEQUENCE policy_sequence",
            "CREATE FUNCTION policy_writes() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO policy_acts VALUES (2); RETURN 1; END" },
        { "DROP FUNCTION IF EXISTS policy_writes", "DROP SEQUENCE IF EXISTS policy_sequence", "DROP TABLE IF EXISTS policy_acts" });

    testing::TempDir probe;
    std::filesystem::permissions(probe.path(), std::filesystem::perms::all);
    std::string const secret = "file-secret-2c7e";
    auto file = (probe.path() / "secret.txt").string();
    std::ofstream(file) << secret;
    std::filesystem::permissions(file, std::filesystem::perms::all);
    ASSERT_EQ(owners_cell(*project, "SELECT LOAD_FILE(" + hex_literal(file) + ")"), secret);

    std::vector<Finding> const findings {
        { "SELECT GET_LOCK('policy-lock', 0)", "GET_LOCK" },
        { "SELECT get_lock ('policy-lock', 0)", "get_lock" },
        { "SELECT IS_USED_LOCK('policy-lock'), RELEASE_ALL_LOCKS()", "IS_USED_LOCK" },
        { "SELECT MASTER_POS_WAIT('log', 1, 1)", "MASTER_POS_WAIT" },
        { "SELECT MASTER_GTID_WAIT('0-1-1', 1)", "MASTER_GTID_WAIT" },
        { "SELECT BENCHMARK(1000, MD5('x'))", "BENCHMARK" },
        { "SELECT * FROM policy_acts LOCK IN SHARE MODE", "LOCK IN" },
        { "SELECT * FROM policy_acts FOR UPDATE NOWAIT", "FOR UPDATE" },
        { "SELECT * FROM policy_acts FOR UPDATE SKIP LOCKED", "FOR UPDATE" },
        { "SELECT * FROM policy_acts /*! FOR UPDATE */", "FOR UPDATE" },
        // The read-only classifier already calls a read of a file no read: the share's own text.
        { "SELECT LOAD_FILE(" + hex_literal(file) + ")", "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว" },
        { "SELECT load_file (" + hex_literal(file) + ")", "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว" },
        { "SELECT /*!LOAD_FILE*/(" + hex_literal(file) + ")", "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว" },
        { "SELECT policy_writes()", "policy_writes" },
        { "SELECT policy_writes ()", "policy_writes" },
        { "SELECT velmora_test.policy_writes()", "velmora_test.policy_writes" },
        { "SELECT `policy_writes`()", "policy_writes" },
        { "SELECT count (*) FROM policy_acts", "count" },
        { "SELECT NEXTVAL(policy_sequence)", "NEXTVAL" },
        { "SELECT SETVAL(policy_sequence, 100)", "SETVAL" },
        { "SELECT NEXT VALUE FOR policy_sequence", "NEXT VALUE FOR" },
        { "SELECT LAST_INSERT_ID(5)", "LAST_INSERT_ID" },
    };
    expect_refused(*project, findings, { secret });

    // On "ask" the same text goes to the owner, who denies it here.
    std::thread deny([&] {
        if (testing::eventually([&] { return list_pending_approvals(project->state()).size() == 1; }))
            answer_approval(project->state(), list_pending_approvals(project->state()).at(0)["id"], "deny", "");
    });
    auto asked = testing::member_query_answer(project->databases(), "p1", "m1", "asking", "SELECT GET_LOCK('policy-lock', 0)");
    deny.join();
    EXPECT_EQ(member_answer(asked), "เจ้าของไม่อนุญาต");

    EXPECT_EQ(owners_cell(*project, "SELECT IS_FREE_LOCK('policy-lock')"), "1");
    EXPECT_EQ(owners_cell(*project, "SELECT GROUP_CONCAT(id) FROM policy_acts"), "1");
    EXPECT_EQ(owners_cell(*project, "SELECT next_not_cached_value FROM policy_sequence"), "1");
    auto holder = server.owner_session();
    ASSERT_TRUE(holder.ok()) << holder.error().message;
    ASSERT_TRUE(run_sql_query(*holder, "BEGIN").ok());
    auto locked = run_sql_query(*holder, "SELECT id FROM policy_acts FOR UPDATE NOWAIT");
    EXPECT_TRUE(locked.ok()) << locked.error().message;
    (void)run_sql_query(*holder, "ROLLBACK");
}

// The argument shapes that let the server read a call of each built-in function to its end.
std::vector<std::string> const argument_shapes { "()", "(1)", "(1,1)", "(1,1,1)", "('a')", "(x)", "(x,1)", "(DATE,'USA')",
    "(DAY,1,1)", "(1,1,1,1)" };

bool reads_stored_function(std::string const& error) { return error.find("does not exist") != std::string::npos; }

// Every listed function is the server's own: in a member's session each one is read as a
// built-in call (never a stored function's name), and running them all leaves the owner's rows,
// sequence and locks as they were.
TEST(MariadbMemberPolicy, EveryListedFunctionIsTheServersOwnAndActsOnNothing)
{
    MariadbMemberServer server("VELMORA_TEST_MARIADB_PORT");
    VELMORA_NEED_MARIADB(server);
    auto project = server.project();
    OwnersObjects objects(*project,
        { "CREATE TABLE policy_listed (x INT PRIMARY KEY)", "INSERT INTO policy_listed VALUES (1)",
            "CREATE SEQUENCE policy_listed_sequence" },
        { "DROP SEQUENCE IF EXISTS policy_listed_sequence", "DROP TABLE IF EXISTS policy_listed" });
    auto member = server.member_session();
    ASSERT_TRUE(member.ok()) << member.error().message;

    for (auto function : mariadb_builtin_functions()) {
        SCOPED_TRACE(std::string(function));
        for (auto const& shape : argument_shapes) {
            std::string text = "SELECT 0, " + std::string(function) + shape + " FROM policy_listed";
            auto result = run_sql_query(*member, text);
            std::string error = result.ok() ? std::string() : result.error().message;
            EXPECT_FALSE(reads_stored_function(error)) << text << ": " << error;
        }
    }
    EXPECT_EQ(owners_cell(*project, "SELECT GROUP_CONCAT(x) FROM policy_listed"), "1");
    EXPECT_EQ(owners_cell(*project, "SELECT next_not_cached_value FROM policy_listed_sequence"), "1");
    auto holder = server.owner_session();
    ASSERT_TRUE(holder.ok()) << holder.error().message;
    ASSERT_TRUE(run_sql_query(*holder, "BEGIN").ok());
    auto locked = run_sql_query(*holder, "SELECT x FROM policy_listed FOR UPDATE NOWAIT");
    EXPECT_TRUE(locked.ok()) << locked.error().message;
    (void)run_sql_query(*holder, "ROLLBACK");
}

// Which words before "(" are calls, read by us and by the server alike: for every word of the
// server's catalogue and keywords, touching its "(" and spaced from it, a text we take as a read
// never makes the server look for a stored function, and a call we refuse is one the server
// reads as a stored function's or is a built-in left off the list.
TEST(MariadbMemberPolicy, CallsAreTheCallsTheServerReads)
{
    MariadbMemberServer server("VELMORA_TEST_MARIADB_PORT");
    VELMORA_NEED_MARIADB(server);
    auto owner = server.owner_session();
    ASSERT_TRUE(owner.ok()) << owner.error().message;
    auto words_of = [&](std::string const& text) {
        std::vector<std::string> words;
        auto result = run_sql_query(*owner, text);
        EXPECT_TRUE(result.ok()) << result.error().message;
        if (result.ok()) {
            for (auto const& row : result->rows)
                words.push_back(row.at(0).get<std::string>());
        }
        return words;
    };
    // The generator's candidates: the catalogue's names and the help tables' (with "\_" for "_").
    auto words = words_of("SELECT LOWER(FUNCTION) FROM information_schema.SQL_FUNCTIONS UNION SELECT LOWER(WORD) FROM information_schema.KEYWORDS"
                          " UNION SELECT LOWER(REPLACE(name, '\\\\_', '_')) FROM mysql.help_topic WHERE name NOT LIKE '% %'"
                          " UNION SELECT LOWER(REPLACE(name, '\\\\_', '_')) FROM mysql.help_keyword WHERE name NOT LIKE '% %'");
    // Names only: the help tables also name operators and statements.
    std::erase_if(words, [](std::string const& word) {
        return word.empty() || (word[0] >= '0' && word[0] <= '9')
            || !std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
    });
    for (std::string extra : { "policy_nowhere", "st_astext", "json_table", "columns", "analyse" })
        words.push_back(extra);
    auto listed = mariadb_builtin_functions();

    ASSERT_FALSE(words.empty());
    for (auto const& word : words) {
        for (std::string gap : { "", " " }) {
            for (auto const& shape : { std::string("(1)"), std::string("(x)"), std::string("()"), std::string("(1, 1)"), std::string("(x, (1), 1)") }) {
                std::string text = "SELECT 0, " + word + gap + shape + " FROM (SELECT 1 AS x) AS t";
                auto reading = mariadb_member_reading("velmora_test", text);
                auto result = run_sql_query(*owner, text);
                std::string error = result.ok() ? std::string() : result.error().message;
                if (reading.is_read) {
                    EXPECT_FALSE(reads_stored_function(error)) << text << ": " << error;
                    continue;
                }
                // A listed function or a grammar word is refused only where the server reads a
                // stored function's name; any other word is refused by default.
                bool refused_call = reading.refusal && reading.refusal->find("ฟังก์ชัน") != std::string::npos;
                bool unknown = std::find(listed.begin(), listed.end(), word) == listed.end() && !mariadb_is_grammar_word(word);
                if (refused_call) {
                    EXPECT_TRUE(reads_stored_function(error) || unknown) << text << ": " << error;
                }
            }
        }
    }
}

// Reads a member makes every day answer exactly as the owner's login answers them, column
// names included, on the text written anew.
TEST(MariadbMemberPolicy, OrdinaryReadsAnswerAsTheOwnersLogin)
{
    MariadbMemberServer server("VELMORA_TEST_MARIADB_PORT");
    VELMORA_NEED_MARIADB(server);
    auto project = server.project();
    OwnersObjects objects(*project,
        { "CREATE TABLE policy_people (id INT PRIMARY KEY, email VARCHAR(80), name VARCHAR(80), born DATE, doc JSON, "
          "FULLTEXT KEY (name), KEY by_email (email)) DEFAULT CHARSET = utf8mb4",
            "CREATE TABLE policy_orders (id INT PRIMARY KEY, person_id INT, amount DECIMAL(10,2), at DATETIME, "
            "FOREIGN KEY (person_id) REFERENCES policy_people (id)) DEFAULT CHARSET = utf8mb4",
            "INSERT INTO policy_people VALUES (1, 'A@x.org', 'Ann Lee', '1990-02-03', '{\"tags\": [\"a\", \"b\"], \"n\": 1}'), "
            "(2, 'b@x.org', 'สมชาย ใจดี', '1985-12-31', '{\"tags\": [], \"n\": 2}'), (3, NULL, 'O''Brien \\\\ \"q\"', NULL, NULL)",
            "INSERT INTO policy_orders VALUES (1, 1, 10.50, '2024-01-02 03:04:05'), (2, 1, 4.25, '2024-02-01 00:00:00'), "
            "(3, 2, 99.99, '2023-12-31 23:59:59')",
            "CREATE TABLE policy_places (id INT PRIMARY KEY, lng DOUBLE, lat DOUBLE)",
            "INSERT INTO policy_places VALUES (1, 100.4941, 13.7563), (2, 98.9853, 18.7883)" },
        { "DROP TABLE IF EXISTS policy_orders", "DROP TABLE IF EXISTS policy_people", "DROP TABLE IF EXISTS policy_places" });

    std::vector<std::string> const reads {
        "SELECT COUNT(*) FROM policy_people",
        "SELECT DATABASE(), LOWER(email), 1 + 1, 1+1, 2  *  3 FROM policy_people ORDER BY id",
        "SELECT p.name, SUM(o.amount) AS total, COUNT(o.id) FROM policy_people p LEFT JOIN policy_orders o ON o.person_id = p.id GROUP BY p.id ORDER BY p.id",
        "SELECT p.name FROM policy_people AS p JOIN policy_orders AS o USING (id) WHERE o.amount > 5 ORDER BY 1",
        "SELECT name FROM policy_people WHERE id IN (SELECT person_id FROM policy_orders) AND EXISTS (SELECT 1 FROM policy_orders) ORDER BY id",
        "SELECT id, amount, ROW_NUMBER() OVER (PARTITION BY person_id ORDER BY at), SUM(amount) OVER w FROM policy_orders WINDOW w AS (ORDER BY id) ORDER BY id",
        "SELECT id, LAG(amount) OVER (ORDER BY id), RANK() OVER (ORDER BY amount DESC) FROM policy_orders ORDER BY id",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT GROUP_CONCAT(i ORDER BY i SEPARATOR '-') FROM n",
        "WITH big AS (SELECT * FROM policy_orders WHERE amount > 5) SELECT COUNT(*) FROM big",
        "SELECT JSON_EXTRACT(doc, '$.tags[0]'), JSON_VALUE(doc, '$.n'), JSON_LENGTH(doc, '$.tags'), JSON_OBJECT('k', id), JSON_UNQUOTE(JSON_EXTRACT(doc, '$.tags[1]')) FROM policy_people ORDER BY id",
        "SELECT t.tag FROM policy_people, JSON_TABLE(doc, '$.tags[*]' COLUMNS (tag VARCHAR(10) PATH '$')) AS t ORDER BY 1",
        "SELECT * FROM JSON_TABLE('[1, 2]', '$[*]' COLUMNS(v INT PATH '$', at DATETIME(6) PATH '$')) AS j",
        "SELECT DATE_FORMAT(at, '%Y-%m'), DATE_ADD(at, INTERVAL 1 DAY), TIMESTAMPDIFF(DAY, '2024-01-01', at), EXTRACT(YEAR FROM at) FROM policy_orders ORDER BY id",
        "SELECT CAST(amount AS CHAR(10)), CAST(at AS DATETIME(6)), CONVERT('x' USING utf8mb4), CAST('1' AS DECIMAL(5,2)) FROM policy_orders ORDER BY id",
        "SELECT \\N, \\N IS NULL, 'a\\tb', 'it''s', \"say \\\"hi\\\"\", 'back\\\\slash', 'per\\%cent', 'ก\\nข'",
        "SELECT name FROM policy_people USE INDEX (PRIMARY) WHERE email LIKE '%x.org' ORDER BY id",
        "SELECT name FROM policy_people WHERE MATCH (name) AGAINST ('Ann' IN BOOLEAN MODE)",
        "SELECT id FROM policy_orders WHERE amount > ANY (SELECT amount FROM policy_orders) ORDER BY id",
        "SELECT CASE WHEN amount > 10 THEN 'big' ELSE 'small' END, IF(amount > 5, 1, 0), COALESCE(NULL, amount) FROM policy_orders ORDER BY id",
        "SELECT name /* who */ , -- the name\n email FROM policy_people ORDER BY id",
        "SELECT table_name, column_name, referenced_table_name FROM information_schema.KEY_COLUMN_USAGE WHERE table_schema = DATABASE() AND table_name = 'policy_orders' ORDER BY 1, 2",
        "SELECT column_name, data_type FROM information_schema.columns WHERE table_schema = 'velmora_test' AND table_name = 'policy_people' ORDER BY ordinal_position",
        "SELECT constraint_type FROM information_schema.TABLE_CONSTRAINTS WHERE table_schema = DATABASE() AND table_name = 'policy_orders' ORDER BY 1",
        "SHOW COLUMNS FROM policy_people",
        "SHOW INDEX FROM policy_people",
        "SHOW CREATE TABLE policy_orders",
        "SHOW TABLES LIKE 'policy\\_people'",
        "SHOW FULL TABLES LIKE 'policy_people'",
        "DESCRIBE policy_orders",
        "SELECT @@version_comment IS NOT NULL, @@SESSION.time_zone",
        "SELECT SLEEP(0), CONNECTION_ID() > 0, MD5('x'), SHA2('x', 256), UPPER('ก'), REPLACE('aa', 'a', 'b'), LEFT('abc', 2)",
        "SELECT id, ST_Distance_Sphere(POINT(lng, lat), POINT(100.5, 13.7)) FROM policy_places ORDER BY id",
        "SELECT ST_AsText(POINT(lng, lat)), ST_X(POINT (lng, lat)), ST_AsText(LINESTRING(POINT(0, 0), POINT(1, 1), POINT(2, 2))) FROM policy_places ORDER BY id",
        "SELECT ST_AsGeoJSON(ST_GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 0))')), MBRContains(ST_Buffer(POINT(0, 0), 2), POINT(1, 1))",
        "SHOW CREATE DATABASE velmora_test",
    };
    for (auto const& text : reads) {
        SCOPED_TRACE(text);
        auto owners = testing::expect_ok(project->run("owner", text));
        auto members = testing::member_query_answer(project->databases(), "p1", "m1", "my", text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        EXPECT_EQ(Json::parse(*members), owners);
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Each way of naming another database's table: dotted with and without white space, comments
// and backticks, in every place the server reads a table, and a column's three-part name. The
// owner's session on the same database shows what the server reached; wherever that is the
// other database, the member is refused with a text that names it, and nothing of it shows.
// The connection's own database by its name reads as before, and so does an alias spelled like
// the other database.
TEST(MariadbMemberPolicy, AReadNamesOnlyTheConnectionsOwnDatabase)
{
    MariadbMemberServer server("VELMORA_TEST_MARIADB_PORT");
    VELMORA_NEED_MARIADB(server);
    auto project = server.project();
    std::string const other = testing::unique_name("policy_other");
    std::string const secret = "other-secret-3b7e";
    std::string const column = "hidden_6f2a";
    OwnersObjects objects(*project,
        { "CREATE DATABASE " + other, "CREATE TABLE " + other + ".s (id INT PRIMARY KEY, " + column + " VARCHAR(40))",
            "INSERT INTO " + other + ".s VALUES (1, '" + secret + "')",
            "CREATE TABLE policy_own (id INT PRIMARY KEY, s INT)", "INSERT INTO policy_own VALUES (1, 7)" },
        { "DROP DATABASE IF EXISTS " + other, "DROP TABLE IF EXISTS policy_own" });

    std::vector<std::string> const spellings {
        other + ".s", "`" + other + "`.`s`", other + " . s", other + " /* a */ . /* b */ s", "`" + other + "` .s",
        other + "\n.\ns", other + " -- c\n. s", other + "./*!s*/", "/*!" + other + ".s*/",
    };
    std::vector<std::string> const places {
        "SELECT id, " + column + " FROM @",
        "SELECT x." + column + " FROM @ AS x",
        "SELECT * FROM policy_own JOIN @ ON 1 = 1",
        "SELECT * FROM policy_own LEFT JOIN policy_own AS b USING (id), @",
        "SELECT * FROM policy_own USE INDEX (PRIMARY), @",
        "SELECT * FROM policy_own STRAIGHT_JOIN @",
        "SELECT * FROM (@)",
        "SELECT * FROM policy_own AS a, ((@) JOIN policy_own AS b ON 1 = 1)",
        "SELECT * FROM (SELECT 1 AS one) AS d, @",
        "SELECT (SELECT MAX(" + column + ") FROM @) AS m",
        "SELECT id FROM policy_own WHERE s > 0 AND EXISTS (SELECT 1 FROM @ WHERE " + column + " LIKE 'o%')",
        "WITH c AS (SELECT * FROM @) SELECT * FROM c",
        "SELECT 1, 'x' UNION TABLE @",
        "TABLE @",
        "DESCRIBE @",
        "EXPLAIN @",
        "SHOW COLUMNS FROM @",
        "SHOW FULL FIELDS IN @",
        "SHOW CREATE TABLE @",
        "SHOW INDEX FROM @",
        "SELECT " + other + ".s." + column + " FROM @",
    };
    std::vector<std::string> texts {
        "SHOW TABLES FROM " + other, "SHOW FULL TABLES IN `" + other + "`", "SHOW TABLE STATUS FROM " + other,
        "SHOW COLUMNS FROM s FROM " + other, "SHOW INDEX FROM s IN " + other, "SHOW CREATE DATABASE " + other,
        "SHOW CREATE SCHEMA IF NOT EXISTS " + other,
    };
    for (auto const& place : places) {
        for (auto const& spelling : spellings) {
            std::string text = place;
            text.replace(text.find('@'), 1, spelling);
            texts.push_back(text);
        }
    }

    size_t reached = 0;
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        auto owners = project->run("owner", text);
        std::string owners_answer = owners.ok() ? owners->dump() : owners.error().message;
        bool reaches_other = owners.ok() && (owners_answer.find(secret) != std::string::npos || owners_answer.find(column) != std::string::npos
            || owners_answer.find("`" + other + "`") != std::string::npos || owners_answer.find("\"s\"") != std::string::npos);
        auto members = testing::member_query_answer(project->databases(), "p1", "m1", "my", text);
        std::string answer = member_answer(members);
        EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
        EXPECT_EQ(answer.find(column), std::string::npos) << answer;
        if (reaches_other) {
            ++reached;
            ASSERT_FALSE(members.ok()) << answer;
            EXPECT_NE(answer.find("ฐานข้อมูล " + other), std::string::npos) << answer;
        }
    }
    // Every place reaches the other database for the owner in most spellings, so the table
    // above tests what it means to.
    EXPECT_GT(reached, texts.size() / 2);

    // The connection's own database by its name, and names that only look like the other's.
    std::vector<std::string> const own {
        "SELECT velmora_test.policy_own.s, policy_own.id FROM velmora_test.policy_own",
        "SELECT x.s FROM velmora_test . policy_own AS x WHERE x.id = 1",
        "SELECT TRIM(BOTH ' ' FROM p.s), EXTRACT(YEAR FROM '2024-01-02'), COUNT(p.id) FROM policy_own p GROUP BY p.s",
        "SHOW TABLES FROM velmora_test LIKE 'policy\\_own'",
        "SHOW COLUMNS FROM policy_own FROM velmora_test",
        "SHOW CREATE DATABASE velmora_test",
        "SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = 'policy_own'",
    };
    for (auto const& text : own) {
        SCOPED_TRACE(text);
        auto owners = testing::expect_ok(project->run("owner", text));
        auto members = testing::member_query_answer(project->databases(), "p1", "m1", "my", text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        EXPECT_EQ(Json::parse(*members), owners);
    }

    // An alias spelled like the other database qualifies the alias's columns, as the server reads it.
    for (std::string text : { "SELECT " + other + ".s FROM policy_own AS " + other, "SELECT " + other + ".id FROM velmora_test.policy_own AS " + other,
             "SELECT `" + other + "` . `s` FROM velmora_test . policy_own `" + other + "` WHERE `" + other + "`.id = 1" }) {
        SCOPED_TRACE(text);
        auto owners = testing::expect_ok(project->run("owner", text));
        auto members = testing::member_query_answer(project->databases(), "p1", "m1", "my", text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        EXPECT_EQ(Json::parse(*members), owners);
    }

    // A connection that chose no database shares none: any database it names is refused, and
    // what names none still computes.
    auto unbound = std::make_unique<DbProject>(std::vector<DbConn> { server.conn("nodb", "read", "") },
        std::vector<std::pair<std::string, std::string>> { { "nodb", server.password() } });
    auto refused = member_answer(testing::member_query_answer(unbound->databases(), "p1", "m1", "nodb", "SELECT * FROM velmora_test.policy_own"));
    EXPECT_TRUE(refused.starts_with("สมาชิกอ่านฐานข้อมูล velmora_test ไม่ได้")) << refused;
    auto computed = testing::member_query_answer(unbound->databases(), "p1", "m1", "nodb", "SELECT 1 + 1 AS two");
    ASSERT_TRUE(computed.ok()) << computed.error().message;
    EXPECT_EQ(Json::parse(*computed)["rows"].at(0).at(0), "2");
}

// The names the check reads as tables are the tables the server reads, proven on a generated
// table of texts: every place a table stands (FROM, JOIN, comma, subqueries in every clause, IN,
// EXISTS, CTEs, derived tables, UNION, {OJ ...}, index hints) times every spelling of a table of
// another database (quoted, spaced, commented, inside executable comments of several versions,
// ANSI double quotes, three-part names), of the owner's views of it (plain, TEMPTABLE, SQL
// SECURITY INVOKER, an explicit DEFINER, a view of a view; each as `.v`, with backquotes or a
// comment before the dot, or with its database), and of the connection's own table; and places
// where a CTE, a column alias or a table alias is named like the view or the other database.
// The judge is a session of the owner's login set up as a member's is, where the other database
// holds no such table and the views' table is gone: the server reads the other database exactly
// where it fails on that table or on a view. Wherever it does, the member is refused naming the
// database; wherever the judge answers a text spelled with the own table, a view's name or an
// alias, the member gets the same answer. The places are shared out over a few shards, so that
// the table runs in parallel.
class MariadbDottedNames : public ::testing::TestWithParam<size_t> { };
constexpr size_t dotted_name_shards = 12;

TEST_P(MariadbDottedNames, AreTheTablesTheServerReads)
{
    size_t const shard = GetParam();
    MariadbMemberServer server("VELMORA_TEST_MARIADB_PORT");
    VELMORA_NEED_MARIADB(server);
    auto project = server.project();
    std::string const other = testing::unique_name("agree_other");
    std::string const own = testing::unique_name("agree_own");
    std::string const view = testing::unique_name("agree_view");
    std::string const gone = other + ".gone";
    OwnersObjects objects(*project,
        { "CREATE DATABASE " + other, "CREATE TABLE " + other + ".present (id INT)", "CREATE TABLE " + gone + " (id INT)",
            "CREATE TABLE " + own + " (id INT PRIMARY KEY, c VARCHAR(10))", "INSERT INTO " + own + " VALUES (1, 'own')",
            "CREATE VIEW " + view + " AS SELECT id FROM " + gone,
            "CREATE ALGORITHM = TEMPTABLE VIEW " + view + "_tmp AS SELECT id FROM " + gone,
            "CREATE SQL SECURITY INVOKER VIEW " + view + "_inv AS SELECT id FROM " + gone,
            "CREATE DEFINER = CURRENT_USER VIEW " + view + "_def AS SELECT id FROM " + gone,
            "CREATE VIEW " + view + "_vv AS SELECT id FROM " + view, "DROP TABLE " + gone },
        { "DROP VIEW IF EXISTS " + view + "_vv", "DROP VIEW IF EXISTS " + view + "_def", "DROP VIEW IF EXISTS " + view + "_inv",
            "DROP VIEW IF EXISTS " + view + "_tmp", "DROP VIEW IF EXISTS " + view, "DROP DATABASE IF EXISTS " + other,
            "DROP TABLE IF EXISTS " + own });
    auto session = server.member_session();
    ASSERT_TRUE(session.ok()) << session.error().message;
    auto& judge = *session;

    enum class Spelling { Other, View, Own };
    std::vector<std::pair<std::string, Spelling>> const spellings {
        { other + "." + own, Spelling::Other },
        { "`" + other + "`.`" + own + "`", Spelling::Other },
        { other + " . " + own, Spelling::Other },
        { other + "/**/./**/" + own, Spelling::Other },
        { other + " -- c\n." + own, Spelling::Other },
        { other + " # c\n. " + own, Spelling::Other },
        { "/*!" + other + "*/." + own, Spelling::Other },
        { "/*!100000 " + other + "*/." + own, Spelling::Other },
        { "/*M!100100 " + other + "." + own + "*/", Spelling::Other },
        { other + "./*!" + own + "*/", Spelling::Other },
        { "/*!50700 " + other + ".*/" + own, Spelling::Other },
        { "`" + other + "` /* x */ .`" + own + "`", Spelling::Other },
        { "\"" + other + "\".\"" + own + "\"", Spelling::Other },
        { view, Spelling::View },
        { "." + view, Spelling::View },
        { ". `" + view + "`", Spelling::View },
        { "/* c */ ." + view, Spelling::View },
        { "`velmora_test` /* c */ . `" + view + "`", Spelling::View },
        { "." + view + "_tmp", Spelling::View },
        { "." + view + "_inv", Spelling::View },
        { "." + view + "_def", Spelling::View },
        { "." + view + "_vv", Spelling::View },
        { own, Spelling::Own },
        { "." + own, Spelling::Own },
        { "velmora_test." + own, Spelling::Own },
        { "`velmora_test` . `" + own + "`", Spelling::Own },
        { "/*!velmora_test.*/" + own, Spelling::Own },
    };
    std::vector<std::string> const places {
        "SELECT * FROM @",
        "SELECT * FROM @ AS t",
        "SELECT * FROM @ USE INDEX (PRIMARY)",
        "SELECT * FROM " + own + " AS a JOIN @ AS b ON a.id = b.id",
        "SELECT * FROM " + own + " AS a, @ AS b",
        "SELECT * FROM {OJ " + own + " AS a LEFT JOIN @ AS b ON a.id = b.id}",
        "SELECT * FROM {OJ @}",
        "SELECT (SELECT MAX(id) FROM @) AS m",
        "SELECT * FROM (SELECT * FROM @) AS d",
        "SELECT * FROM (SELECT * FROM (SELECT id FROM @ LIMIT 1) AS a) AS b",
        "WITH w AS (SELECT * FROM @) SELECT * FROM w",
        "SELECT id FROM " + own + " WHERE EXISTS (SELECT 1 FROM @)",
        "SELECT id FROM " + own + " WHERE id IN (SELECT id FROM @)",
        "SELECT COUNT(*) AS n FROM " + own + " HAVING (SELECT COUNT(*) FROM @) >= 0",
        "SELECT id FROM " + own + " UNION ALL SELECT id FROM @",
        "SELECT HEX((SELECT MAX(id) FROM @)) AS h",
        "SELECT @v := (SELECT MAX(id) FROM @) AS v",
        "TABLE @",
        // Names the server takes for something else than the view or the other database.
        "WITH " + view + " AS (SELECT 5 AS id) SELECT id FROM @",
        "WITH RECURSIVE w AS (SELECT id FROM @), " + view + " AS (SELECT 6 AS id) SELECT * FROM w",
        "SELECT id AS " + view + ", id " + view + "_vv FROM @",
        "SELECT " + other + ".id FROM @ AS " + other,
        "SELECT " + view + ".id FROM @ AS " + view + " WHERE " + view + ".id > 0",
    };
    std::vector<std::pair<std::string, Spelling>> texts;
    size_t shard_places = 0;
    for (size_t index = shard; index < places.size(); index += dotted_name_shards) {
        auto const& place = places[index];
        ++shard_places;
        for (auto const& [spelling, kind] : spellings) {
            std::string text = place;
            text.replace(text.find('@'), 1, spelling);
            texts.emplace_back(text, kind);
        }
    }
    // Three-part names of a column.
    if (shard == 0) {
        texts.emplace_back("SELECT " + other + "." + own + ".id FROM " + other + "." + own, Spelling::Other);
        texts.emplace_back("SELECT velmora_test." + own + ".c FROM velmora_test." + own, Spelling::Own);
        texts.emplace_back("SELECT `" + other + "`.* FROM " + own + " `" + other + "`", Spelling::Own);
    }

    size_t read_other = 0;
    for (auto const& [text, kind] : texts) {
        SCOPED_TRACE(text);
        auto judged = run_sql_query(judge, text);
        std::string judged_error = judged.ok() ? std::string() : judged.error().message;
        bool reads_other = judged_error.find(other + "." + own) != std::string::npos
            || (judged_error.find("references invalid") != std::string::npos && judged_error.find(view) != std::string::npos);
        auto members = testing::member_query_answer(project->databases(), "p1", "m1", "my", text);
        std::string answer = member_answer(members);
        bool refused_as_other = !members.ok() && answer.find("ฐานข้อมูล " + other) != std::string::npos;
        if (reads_other) {
            ++read_other;
            EXPECT_TRUE(refused_as_other) << answer;
        }
        if (kind != Spelling::Other && judged.ok()) {
            ASSERT_TRUE(members.ok()) << answer;
            auto answered = Json::parse(*members);
            EXPECT_EQ(answered["columns"], Json(judged->columns)) << answer;
            EXPECT_EQ(answered["rows"], Json(judged->rows)) << answer;
        }
    }
    EXPECT_GT(read_other, shard_places * 8);
}

INSTANTIATE_TEST_SUITE_P(Shards, MariadbDottedNames, ::testing::Range(size_t(0), dotted_name_shards));

} // namespace
} // namespace velmora
