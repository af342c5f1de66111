#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/query_bounds.h"
#include "mariadb_member_server.h"
#include "runner/approvals.h"
#include "support/patience.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace velmora {
namespace {

using testing::DbProject;
using testing::MariadbMemberServer;
using testing::member_answer;
using testing::OwnersObjects;

// A second database on the member's server, beside the shared one (velmora_test), holding rows,
// a default, a generated column's expression, a check, a routine, a view, a trigger, a counter, a
// partition's bound, a sequence and a one-row MyISAM table (both of which the server's planner
// folds into constants), each a text that must never reach a member. Both databases have a table
// of the same name, `table`, told apart by its columns (`hidden` there, `own_column` here).
struct TwoDatabases {
    std::string other = testing::unique_name("reading_other");
    std::string table = testing::unique_name("reading_t");
    std::string hidden = testing::unique_name("hidden");
    std::string own_column = testing::unique_name("own");
    std::vector<std::string> secrets { "row-secret-3b7e", "default-secret-91c", "gen-secret-5d2", "check-secret-77a",
        "routine-secret-a41", "view-secret-e03", "trigger-secret-c19", "7734591", "4455661", "777000111", "myisam-secret-4e1" };

    std::vector<std::string> create() const
    {
        std::string t = other + "." + table;
        return {
            "CREATE DATABASE " + other,
            "CREATE TABLE " + t + " (id INT PRIMARY KEY, " + hidden + " VARCHAR(40) DEFAULT 'default-secret-91c', g VARCHAR(60) AS (CONCAT("
                + hidden + ", 'gen-secret-5d2')) VIRTUAL, CONSTRAINT c CHECK (" + hidden + " <> 'check-secret-77a'))",
            "INSERT INTO " + t + " (id, " + hidden + ") VALUES (1, 'row-secret-3b7e'), (2, 'row-secret-3b7e')",
            "CREATE FUNCTION " + other + ".f() RETURNS TEXT RETURN 'routine-secret-a41'",
            "CREATE VIEW " + other + ".v AS SELECT 'view-secret-e03' AS c",
            "CREATE TRIGGER " + other + ".tr BEFORE INSERT ON " + t + " FOR EACH ROW SET NEW." + hidden + " = 'trigger-secret-c19'",
            "CREATE TABLE " + other + ".counted (id INT AUTO_INCREMENT PRIMARY KEY) AUTO_INCREMENT = 7734591",
            "CREATE TABLE " + other + ".parted (id INT) PARTITION BY RANGE (id) (PARTITION p0 VALUES LESS THAN (4455661), PARTITION p1 VALUES LESS THAN MAXVALUE)",
            "CREATE SEQUENCE " + other + ".seq START WITH 777000111",
            "CREATE TABLE " + other + ".one (s VARCHAR(40)) ENGINE = MyISAM",
            "INSERT INTO " + other + ".one VALUES ('myisam-secret-4e1')",
            "CREATE TABLE " + table + " (id INT PRIMARY KEY, " + own_column + " VARCHAR(20) DEFAULT 'own-default', twice INT AS (id * 2) VIRTUAL)",
            "INSERT INTO " + table + " (id, " + own_column + ") VALUES (1, 'own-row'), (2, 'own-row')",
        };
    }
    std::vector<std::string> drop() const { return { "DROP DATABASE IF EXISTS " + other, "DROP TABLE IF EXISTS " + table }; }

    // Whether the owner's answer to a text shows that the server read the other database.
    bool reached_other(std::string const& owners_answer) const
    {
        if (owners_answer.find(hidden) != std::string::npos)
            return true;
        return std::any_of(secrets.begin(), secrets.end(), [&](auto const& secret) { return owners_answer.find(secret) != std::string::npos; });
    }
};

// Runs each text for the owner and for a member on "read": where the owner's answer shows the
// other database, the member is refused with a text that names it; where the owner read only
// the shared database, the member has the owner's answer; no secret ever reaches the member.
// Answers how many texts reached the other database, so a table can show it tests what it means to.
size_t expect_confined(DbProject& project, TwoDatabases const& two, std::vector<std::string> const& texts)
{
    size_t reached = 0;
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        auto owners = project.run("owner", text);
        std::string owners_answer = owners.ok() ? owners->dump() : owners.error().message;
        auto members = testing::member_query_answer(project.databases(), "p1", "m1", "my", text);
        std::string answer = member_answer(members);
        for (auto const& secret : two.secrets)
            EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
        EXPECT_EQ(answer.find(two.hidden), std::string::npos) << answer;
        if (owners.ok() && two.reached_other(owners_answer)) {
            ++reached;
            EXPECT_FALSE(members.ok()) << answer;
            EXPECT_NE(answer.find("ฐานข้อมูล " + two.other), std::string::npos) << answer;
        } else if (owners.ok() && owners_answer.find(two.own_column) != std::string::npos) {
            EXPECT_TRUE(members.ok()) << answer;
            if (members.ok())
                EXPECT_EQ(Json::parse(*members), *owners);
        }
    }
    return reached;
}

// Each text answers a member on "read" as it answers the owner's login.
void expect_as_owners(DbProject& project, std::vector<std::string> const& texts)
{
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        auto owners = testing::expect_ok(project.run("owner", text));
        auto members = testing::member_query_answer(project.databases(), "p1", "m1", "my", text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        EXPECT_EQ(Json::parse(*members), owners);
    }
}

// The shared database and a second one on the member's server (`TwoDatabases`), made for each
// test and dropped however it ends.
class MariadbMemberDatabases : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMORA_NEED_MARIADB(m_server);
        m_project = m_server.project();
        m_objects.emplace(*m_project, two.create(), two.drop());
    }

    MariadbMemberServer m_server { "VELMORA_TEST_MARIADB_PORT" };
    std::unique_ptr<DbProject> m_project;
    TwoDatabases two;
    std::optional<OwnersObjects> m_objects;
};

// Every place a statement can put a table, in every spelling of the other database's table:
// index hints that end before a comma or a JOIN, the ODBC escape in FROM, after a comma, in a
// subquery, in a CTE and inside executable comments, subqueries inside calls, a const lookup, a
// one-row derived table, an impossible WHERE and the member's own EXPLAIN. The owner's session
// shows what the server read; the member is refused each on its text.
TEST_F(MariadbMemberDatabases, EverySpellingOfAnotherDatabasesTableIsRefused)
{
    DbProject& project = *m_project;
    std::string const& own = two.table;
    std::string const& column = two.hidden;

    std::vector<std::string> const spellings {
        two.other + "." + own, "`" + two.other + "`.`" + own + "`", two.other + " /* a */ . " + own, "/*!" + two.other + "*/." + own,
    };
    std::vector<std::string> const places {
        "SELECT * FROM " + own + " USE INDEX FOR ORDER BY (PRIMARY), @",
        "SELECT * FROM " + own + " IGNORE KEY FOR GROUP BY (PRIMARY) JOIN @ ON 1 = 1",
        "SELECT * FROM " + own + " FORCE INDEX FOR JOIN (PRIMARY) STRAIGHT_JOIN @",
        "SELECT * FROM " + own + " USE KEY () LEFT JOIN @ AS x ON x.id = 1",
        "SELECT * FROM " + own + " AS a USE INDEX FOR ORDER BY (PRIMARY), " + own + " AS b FORCE INDEX (PRIMARY), @",
        "SELECT * FROM {OJ @}",
        "SELECT * FROM {oj " + own + " LEFT JOIN @ AS x ON x.id = " + own + ".id}",
        "SELECT * FROM " + own + ", {x @}",
        "SELECT * FROM /*!{OJ*/ @ /*!}*/",
        "SELECT (SELECT MAX(" + column + ") FROM {OJ @}) AS m",
        "WITH c AS (SELECT * FROM {OJ @}) SELECT * FROM c",
        "SELECT CONCAT((SELECT MAX(" + column + ") FROM @), '') AS m",
        "SELECT COALESCE((SELECT " + column + " FROM @ WHERE id = 1), 'none') AS m",
        "SELECT " + column + " FROM @ WHERE id = 1",
        "SELECT * FROM (SELECT " + column + " FROM @ WHERE id = 1) AS d",
        "SELECT * FROM (SELECT " + column + " FROM @ LIMIT 1) AS d",
        "SELECT " + column + " FROM @ WHERE 1 = 0",
        "SELECT id FROM " + own + " WHERE id = 1 AND EXISTS (SELECT 1 FROM @ WHERE " + column + " LIKE 'row%')",
        "EXPLAIN FORMAT=JSON SELECT * FROM " + own + " JOIN @ AS x ON x.id = " + own + ".id WHERE x.id = 1",
        "DESCRIBE SELECT " + column + " FROM @ WHERE id = 1",
        "(SELECT id FROM " + own + ") UNION (SELECT " + column + " FROM @)",
    };
    std::vector<std::string> texts;
    for (auto const& place : places) {
        for (auto const& spelling : spellings) {
            std::string text = place;
            text.replace(text.find('@'), 1, spelling);
            texts.push_back(text);
        }
    }
    // The other database's view, and the owner's view in the shared database that reads the
    // other one, followed through its stored definition.
    OwnersObjects view(project, { "CREATE VIEW " + own + "_view AS SELECT * FROM " + two.other + "." + own },
        { "DROP VIEW IF EXISTS " + own + "_view" });
    texts.push_back("SELECT * FROM " + two.other + ".v");
    texts.push_back("SELECT * FROM " + own + "_view");
    EXPECT_GT(expect_confined(project, two, texts), texts.size() * 3 / 4);

    // The owner's view is refused by the database it reads; the other database's routine, by
    // being no built-in.
    auto refused = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "my", "SELECT * FROM " + own + "_view"));
    EXPECT_NE(refused.find("ฐานข้อมูล " + two.other), std::string::npos) << refused;
    auto called = testing::member_query_answer(project.databases(), "p1", "m1", "my", "SELECT " + two.other + ".f() AS f");
    ASSERT_FALSE(called.ok());
    EXPECT_EQ(called.error().message.find("routine-secret"), std::string::npos) << called.error().message;

    // What the shared database holds reads as the owner's login reads it.
    std::vector<std::string> const ordinary {
        "SELECT * FROM " + own + " USE INDEX FOR ORDER BY (PRIMARY), " + own + " AS b WHERE b.id = 1 ORDER BY 1",
        "SELECT * FROM {OJ " + own + " AS a LEFT JOIN " + own + " AS b ON a.id = b.id} ORDER BY 1",
        "SELECT " + two.own_column + " FROM " + own + " WHERE id = 1",
        "SELECT * FROM (SELECT " + two.own_column + " FROM " + own + " WHERE id = 1) AS d",
        "VALUES (1, '" + two.own_column + "'), (2, 'b')",
        "SELECT " + two.own_column + " FROM " + own + " WHERE 1 = 0 UNION SELECT '" + two.own_column + "'",
    };
    expect_as_owners(project, ordinary);
    // Decided on the text: a join the server would leave out still names the other database. An
    // alias spelled like another database is the alias wherever it stands, as the server reads it.
    auto left_out = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "my",
        "SELECT a.id FROM " + own + " AS a LEFT JOIN " + two.other + "." + own + " AS x ON x.id = a.id ORDER BY 1"));
    EXPECT_NE(left_out.find("ฐานข้อมูล " + two.other), std::string::npos) << left_out;
    expect_as_owners(project, { "SELECT * FROM (SELECT " + two.own_column + " FROM " + own + " ORDER BY id LIMIT 5) AS " + two.other,
                                  "SELECT " + two.other + "." + two.own_column + " FROM " + own + " AS " + two.other + " ORDER BY 1" });
}

// SHOW and DESCRIBE, which the server does not explain, by their own grammar: every spelling of
// a table the server takes there (`t`, `db.t`, `.t`, quoted, spaced) and the database a second
// FROM or IN names. The owner's session on the shared database shows which table the server
// read; the member is refused exactly where that was the other database's.
TEST_F(MariadbMemberDatabases, ShowFormsReadTheTableTheServerReads)
{
    DbProject& project = *m_project;
    std::string const& t = two.table;

    std::vector<std::string> const tables { t, "`" + t + "`", "." + t, ". `" + t + "`", two.other + "." + t,
        "`" + two.other + "` . `" + t + "`", "velmora_test." + t, "." + t + " /* x */" };
    std::vector<std::string> const databases { "", " FROM " + two.other, " IN `" + two.other + "`", " FROM velmora_test" };
    std::vector<std::string> const shows { "SHOW COLUMNS FROM ", "SHOW FULL FIELDS IN ", "SHOW FULL KEYS FROM ",
        "SHOW INDEXES IN " };
    std::vector<std::string> texts;
    for (auto const& table : tables) {
        for (auto const& show : shows) {
            for (auto const& database : databases)
                texts.push_back(show + table + database);
        }
        texts.push_back("DESCRIBE " + table);
        texts.push_back("DESC " + table + " id");
        texts.push_back("EXPLAIN " + table);
        texts.push_back("SHOW CREATE TABLE " + table);
    }
    for (auto const& database : databases) {
        texts.push_back("SHOW TABLES" + database);
        texts.push_back("SHOW FULL TABLES" + database + " LIKE '" + t + "'");
        texts.push_back("SHOW TABLE STATUS" + database + " WHERE Name = '" + t + "'");
    }
    EXPECT_GT(expect_confined(project, two, texts), texts.size() / 5);

    // SHOW CREATE of the shared database's own objects answers; of the other's is refused.
    OwnersObjects own(project,
        { "CREATE SEQUENCE " + t + "_seq", "CREATE FUNCTION " + t + "_f() RETURNS INT RETURN 1",
            "CREATE TRIGGER " + t + "_tr BEFORE INSERT ON " + t + " FOR EACH ROW SET NEW.id = NEW.id" },
        { "DROP SEQUENCE IF EXISTS " + t + "_seq", "DROP FUNCTION IF EXISTS " + t + "_f", "DROP TRIGGER IF EXISTS " + t + "_tr" });
    expect_as_owners(project, { "SHOW CREATE SEQUENCE " + t + "_seq", "SHOW CREATE SEQUENCE velmora_test." + t + "_seq",
                                  "SHOW CREATE FUNCTION " + t + "_f", "SHOW CREATE TRIGGER " + t + "_tr" });
    for (std::string text : { "SHOW CREATE FUNCTION " + two.other + ".f", "SHOW CREATE TRIGGER " + two.other + ".tr",
             "SHOW CREATE VIEW " + two.other + ".v", "SHOW TABLES WHERE (SELECT MAX(" + two.hidden + ") FROM " + two.other + "." + t + ") > ''" }) {
        SCOPED_TRACE(text);
        auto members = testing::member_query_answer(project.databases(), "p1", "m1", "my", text);
        std::string answer = member_answer(members);
        EXPECT_FALSE(members.ok()) << answer;
        for (auto const& secret : two.secrets)
            EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
    }
}

// information_schema answers a member in full on the shared database's rows, definitions,
// defaults and expressions included, and on other databases' rows with names and shapes only:
// the withheld columns come back NULL there, however the text reads them (a filter, a folded
// subquery, an alias, a three-part name), so nothing of them decides a row either.
TEST_F(MariadbMemberDatabases, InformationSchemaShowsOtherDatabasesNamesAndShapesOnly)
{
    DbProject& project = *m_project;
    std::string const in_other = " WHERE TABLE_SCHEMA = '" + two.other + "'";

    std::vector<std::string> const withheld {
        "SELECT ROUTINE_DEFINITION FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" + two.other + "'",
        "SELECT * FROM information_schema.routines WHERE routine_schema = '" + two.other + "'",
        "SELECT VIEW_DEFINITION FROM information_schema.VIEWS" + in_other,
        "SELECT r.* FROM INFORMATION_SCHEMA.`TRIGGERS` AS r WHERE r.TRIGGER_SCHEMA = '" + two.other + "'",
        "SELECT CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = '" + two.other + "'",
        "SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS" + in_other,
        "SELECT information_schema.COLUMNS.GENERATION_EXPRESSION FROM information_schema.COLUMNS" + in_other,
        "SELECT * FROM information_schema.COLUMNS" + in_other,
        "SELECT AUTO_INCREMENT, TABLE_ROWS FROM information_schema.TABLES" + in_other,
        "SELECT TABLE_NAME FROM information_schema.TABLES" + in_other + " AND AUTO_INCREMENT = 7734591",
        "SELECT PARTITION_DESCRIPTION FROM information_schema.PARTITIONS" + in_other,
        "SELECT (SELECT MAX(ROUTINE_DEFINITION) FROM information_schema.ROUTINES) AS d",
        "SELECT * FROM (SELECT (SELECT VIEW_DEFINITION FROM information_schema.VIEWS" + in_other + " LIMIT 1) AS x) AS d",
        "SELECT HEX(COLUMN_DEFAULT) FROM information_schema.COLUMNS c" + in_other,
        "SELECT CONCAT(ACTION_STATEMENT) FROM information_schema.TRIGGERS",
        "SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_DEFINITION LIKE '%routine-secret%'",
    };
    for (auto const& text : withheld) {
        SCOPED_TRACE(text);
        auto owners = testing::expect_ok(project.run("owner", text));
        auto members = testing::member_query_answer(project.databases(), "p1", "m1", "my", text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        for (auto const& secret : two.secrets)
            EXPECT_EQ(members->find(secret), std::string::npos) << *members;
        if (text.find("AUTO_INCREMENT = ") != std::string::npos)
            EXPECT_TRUE(Json::parse(*members)["rows"].empty()) << *members;
        EXPECT_EQ(Json::parse(*members)["columns"], owners["columns"]);
    }
    // A count over a withheld column tells nothing either.
    auto counted = testing::member_query_answer(project.databases(), "p1", "m1", "my", withheld.back());
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(Json::parse(*counted)["rows"].at(0).at(0), "0");

    // Names and shapes of any database, and the shared database's own rows in full, as the
    // owner's login reads them.
    std::vector<std::string> const as_owners {
        "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE FROM information_schema.COLUMNS" + in_other + " ORDER BY 1, 2",
        "SELECT ROUTINE_NAME, ROUTINE_TYPE, DATA_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" + two.other + "'",
        "SELECT TABLE_NAME, TABLE_TYPE, ENGINE FROM information_schema.TABLES" + in_other + " ORDER BY 1",
        "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" + two.other + "'",
        "SELECT PARTITION_NAME, PARTITION_METHOD FROM information_schema.PARTITIONS" + in_other + " AND TABLE_NAME = 'parted' ORDER BY 1",
        "SELECT COUNT(*) FROM information_schema.VIEWS" + in_other,
        "SELECT COLUMN_NAME, COLUMN_DEFAULT, GENERATION_EXPRESSION, EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '"
            + two.table + "' ORDER BY ORDINAL_POSITION",
        "SELECT c.column_name, c.column_default, c.generation_expression FROM information_schema.columns AS c WHERE c.table_schema = 'velmora_test' AND c.table_name = '"
            + two.table + "' ORDER BY c.ordinal_position",
        "SELECT * FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + two.table + "' ORDER BY ORDINAL_POSITION",
        "SELECT information_schema.TABLES.TABLE_NAME, TABLE_COMMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + two.table + "'",
    };
    expect_as_owners(project, as_owners);
    auto own = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "my", as_owners.at(6)));
    EXPECT_NE(own.find("own-default"), std::string::npos) << own;
    EXPECT_NE(own.find("`id` * 2"), std::string::npos) << own;

    // The shared database's own definitions through SHOW, as before.
    std::vector<std::string> const own_definitions { "SHOW CREATE TABLE " + two.table, "SHOW FULL COLUMNS FROM " + two.table };
    expect_as_owners(project, own_definitions);
}

// Reads that once passed: a subquery of another database that the server folds into a constant
// while planning (inside HEX, JSON_OBJECT, GROUP_CONCAT, a JOIN of derived tables, UNION ALL
// beside the member's own rows, a user variable, an executable comment, {OJ ...}, backquotes
// with an index hint, nested derived tables), a sequence, a one-row MyISAM table, a row count,
// and the forms that give one bit per read (WHERE, HAVING, EXISTS, a CASE over errors): every
// one is refused, naming the database, and none of its values comes back.
TEST_F(MariadbMemberDatabases, FoldedReadsOfAnotherDatabaseAreRefused)
{
    DbProject& project = *m_project;
    std::string const o = two.other + "." + two.table;
    std::string const h = two.hidden;
    std::string const first = "(SELECT " + h + " FROM " + o + " ORDER BY id LIMIT 1)";
    std::vector<std::string> const texts {
        "SELECT * FROM (SELECT " + first + " x) d",
        "SELECT HEX(" + first + ") AS x",
        "SELECT JSON_OBJECT('k', " + first + ") AS x",
        "SELECT (SELECT GROUP_CONCAT(" + h + ") FROM " + o + ") AS x",
        "SELECT * FROM (SELECT 1 AS a) AS d1 JOIN (SELECT " + h + " FROM " + o + " LIMIT 1) AS d2",
        "SELECT " + two.own_column + " FROM " + two.table + " UNION ALL SELECT " + first,
        "SELECT @v := " + first + " AS x",
        "SELECT /*!" + first + "*/ AS x",
        "SELECT /*!100000 " + first + "*/ AS x",
        "SELECT /*M!100500 " + first + "*/ AS x",
        "SELECT (SELECT " + h + " FROM {OJ " + o + "} LIMIT 1) AS x",
        "SELECT (SELECT `" + h + "` FROM `" + two.other + "`.`" + two.table + "` USE INDEX (PRIMARY) LIMIT 1) AS x",
        "SELECT * FROM (SELECT * FROM (SELECT " + h + " FROM " + o + " LIMIT 1) AS a) AS b",
        "SELECT * FROM " + two.other + ".seq",
        "SELECT (SELECT next_not_cached_value FROM " + two.other + ".seq) AS x",
        "SELECT * FROM " + two.other + ".one",
        "SELECT (SELECT COUNT(*) FROM " + o + ") AS n",
        "SELECT id FROM " + two.table + " WHERE " + first + " LIKE 'row%'",
        "SELECT COUNT(*) AS c FROM " + two.table + " HAVING (SELECT COUNT(*) FROM " + o + ") > 1",
        "SELECT id FROM " + two.table + " WHERE EXISTS (SELECT 1 FROM " + o + " WHERE " + h + " LIKE 'row%')",
        "SELECT CASE WHEN " + first + " > 'm' THEN 1 ELSE (SELECT 1 UNION SELECT 2) END AS x",
        "SELECT id FROM " + two.table + " WHERE id = (SELECT id FROM " + o + " WHERE " + h + " LIKE 'row%' LIMIT 1)",
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        auto members = testing::member_query_answer(project.databases(), "p1", "m1", "my", text);
        std::string answer = member_answer(members);
        ASSERT_FALSE(members.ok()) << answer;
        EXPECT_NE(answer.find("ฐานข้อมูล " + two.other), std::string::npos) << answer;
        for (auto const& secret : two.secrets)
            EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
    }
    // The owner's session folds and reads them: the table above tests what it means to.
    EXPECT_GT(expect_confined(project, two, texts), texts.size() / 2);
}

// The owner's views in the shared database are followed through the definitions the server
// stores: views the server cannot merge (TEMPTABLE, an aggregate, UNION, LIMIT, DISTINCT), a view
// over such a view, over another database's view or routine and one made under ANSI_QUOTES are
// refused, naming the database; so is a view calling a routine of the owner's; views over the
// shared database's own tables answer.
TEST_F(MariadbMemberDatabases, OwnersViewsAreFollowedThroughTheirDefinitions)
{
    DbProject& project = *m_project;
    std::string const o = two.other + "." + two.table;
    std::string const h = two.hidden;
    std::string const v = two.table + "_v";
    OwnersObjects views(project,
        { "CREATE ALGORITHM = TEMPTABLE VIEW " + v + "_tmp AS SELECT " + h + " FROM " + o,
            "CREATE VIEW " + v + "_agg AS SELECT MAX(" + h + ") AS m FROM " + o,
            "CREATE VIEW " + v + "_union AS SELECT " + h + " FROM " + o + " UNION SELECT 'x'",
            "CREATE VIEW " + v + "_limit AS SELECT " + h + " FROM " + o + " LIMIT 1",
            "CREATE VIEW " + v + "_distinct AS SELECT DISTINCT " + h + " FROM " + o,
            "CREATE VIEW " + v + "_over AS SELECT * FROM " + v + "_limit",
            "CREATE VIEW " + v + "_over_over AS SELECT 1 AS one FROM " + v + "_over",
            "CREATE VIEW " + v + "_other AS SELECT * FROM " + two.other + ".v",
            "CREATE VIEW " + v + "_own AS SELECT id, " + two.own_column + " FROM " + two.table,
            "CREATE VIEW " + v + "_own_over AS SELECT COUNT(*) AS n FROM " + v + "_own",
            "CREATE VIEW " + v + "_call AS SELECT " + two.other + ".f() AS f",
            "CREATE FUNCTION " + v + "_fn() RETURNS INT RETURN 1", "CREATE VIEW " + v + "_own_call AS SELECT " + v + "_fn() AS f",
            "SET STATEMENT sql_mode = 'ANSI_QUOTES' FOR CREATE VIEW " + v + "_ansi AS SELECT " + h + " FROM `" + two.other + "`.`" + two.table + "`" },
        { "DROP VIEW IF EXISTS " + v + "_tmp", "DROP VIEW IF EXISTS " + v + "_agg", "DROP VIEW IF EXISTS " + v + "_union",
            "DROP VIEW IF EXISTS " + v + "_limit", "DROP VIEW IF EXISTS " + v + "_distinct", "DROP VIEW IF EXISTS " + v + "_over",
            "DROP VIEW IF EXISTS " + v + "_over_over", "DROP VIEW IF EXISTS " + v + "_other", "DROP VIEW IF EXISTS " + v + "_own",
            "DROP VIEW IF EXISTS " + v + "_own_over", "DROP VIEW IF EXISTS " + v + "_ansi",
            "DROP VIEW IF EXISTS " + v + "_call", "DROP VIEW IF EXISTS " + v + "_own_call", "DROP FUNCTION IF EXISTS " + v + "_fn" });
    std::vector<std::string> const refused {
        "SELECT * FROM " + v + "_tmp", "SELECT * FROM " + v + "_agg", "SELECT * FROM " + v + "_union",
        "SELECT * FROM " + v + "_limit", "SELECT * FROM " + v + "_distinct", "SELECT * FROM " + v + "_over",
        "SELECT * FROM velmora_test." + v + "_over_over", "SELECT * FROM " + v + "_other", "SELECT * FROM " + v + "_ansi", "SELECT * FROM " + v + "_call",
        "SELECT (SELECT m FROM " + v + "_agg) AS x", "SELECT id FROM " + two.table + " WHERE EXISTS (SELECT 1 FROM `" + v + "_limit`)",
    };
    for (auto const& text : refused) {
        SCOPED_TRACE(text);
        auto members = testing::member_query_answer(project.databases(), "p1", "m1", "my", text);
        std::string answer = member_answer(members);
        ASSERT_FALSE(members.ok()) << answer;
        EXPECT_NE(answer.find("ฐานข้อมูล " + two.other), std::string::npos) << answer;
        for (auto const& secret : two.secrets)
            EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
    }
    // The owner's own stored function in a view could read anywhere: the view is refused, naming it.
    auto called = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "my", "SELECT * FROM " + v + "_own_call"));
    EXPECT_NE(called.find(v + "_fn"), std::string::npos) << called;
    expect_as_owners(project, { "SELECT * FROM " + v + "_own ORDER BY id", "SELECT * FROM " + v + "_own_over",
                                  "SELECT d.n FROM (SELECT n FROM velmora_test." + v + "_own_over) AS d" });
}

// The views are followed 16 deep: a chain of 16 views over the shared database answers, one of
// 17 is refused with the bound's text, whatever the last one reads.
TEST_F(MariadbMemberDatabases, ViewsAreFollowedWithinABound)
{
    DbProject& project = *m_project;
    std::string const v = two.table + "_chain";
    std::vector<std::string> create { "CREATE VIEW " + v + "0 AS SELECT id FROM " + two.table };
    std::vector<std::string> drop;
    for (int level = 1; level <= 16; ++level)
        create.push_back("CREATE VIEW " + v + std::to_string(level) + " AS SELECT id FROM " + v + std::to_string(level - 1));
    for (int level = 16; level >= 0; --level)
        drop.push_back("DROP VIEW IF EXISTS " + v + std::to_string(level));
    OwnersObjects chain(project, create, drop);
    expect_as_owners(project, { "SELECT * FROM " + v + "15 ORDER BY id" });
    auto deep = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "my", "SELECT * FROM " + v + "16"));
    EXPECT_NE(deep.find("16"), std::string::npos) << deep;
    EXPECT_EQ(deep.find("own-row"), std::string::npos) << deep;
}

// Reads a member makes every day answer as the owner's login answers them: user variables with
// quoted names, executable comments that add to numbers, the member's own EXPLAIN.
TEST_F(MariadbMemberDatabases, OrdinaryReadsAnswerAsTheServersOwnClient)
{
    DbProject& project = *m_project;
    expect_as_owners(project, {
                                  "SELECT @`a``b` := 5 AS v, @`a``b` + 1 AS w",
                                  "SELECT 1 /*!+1*/ /*M!100000 +1*/ AS n",
                                  "SELECT id /*!, " + two.own_column + "*/ FROM " + two.table + " ORDER BY id",
                                  "SELECT @n := COUNT(*) AS n FROM " + two.table,
                              });
    auto explained = testing::member_query_answer(project.databases(), "p1", "m1", "my", "EXPLAIN SELECT * FROM " + two.table + " WHERE id = 1");
    EXPECT_TRUE(explained.ok()) << member_answer(explained);
}

// A refusal comes before anything of the text reaches the server: with the server's general log
// on, a refused read that would sleep, take a lock or read another database (by name, through the
// owner's view as `.view`, or through the owner's MERGE table of it) leaves no statement of its
// own there (while an answered read does), so no time, time limit, error or lock of the other
// database can tell anything. On "ask" the owner is asked, and what the owner allows runs as typed.
TEST_F(MariadbMemberDatabases, ARefusedReadSendsNothingOfItsText)
{
    DbProject& project = *m_project;
    std::string const mark = testing::unique_name("unsent_mark");
    std::string const view = two.table + "_sent_v";
    std::string const merged = two.table + "_sent_m";
    OwnersObjects reaching(project,
        { "CREATE VIEW " + view + " AS SELECT " + two.hidden + " FROM " + two.other + "." + two.table,
            "CREATE TABLE " + merged + " (s VARCHAR(40)) ENGINE = MERGE UNION = (" + two.other + ".one)" },
        { "DROP VIEW IF EXISTS " + view, "DROP TABLE IF EXISTS " + merged });
    testing::expect_ok(project.run("owner", "SET GLOBAL log_output = 'TABLE'"));
    testing::expect_ok(project.run("owner", "SET GLOBAL general_log = 'ON'"));
    std::vector<std::string> const refused {
        "SELECT SLEEP(ASCII(SUBSTR((SELECT " + two.hidden + " FROM " + two.other + "." + two.table + " LIMIT 1), 1, 1)) / 50) AS '" + mark + "'",
        "SELECT * FROM (SELECT SLEEP(30) AS s, (SELECT COUNT(*) FROM " + two.other + "." + two.table + ") AS n) AS d WHERE '" + mark + "' <> ''",
        "SELECT * FROM " + two.other + "." + two.table + " WHERE '" + mark + "' <> ''",
        "SELECT SLEEP(30) AS z, " + two.hidden + " FROM ." + view + " WHERE '" + mark + "' <> ''",
        "SELECT SLEEP(IF((SELECT MAX(s) FROM " + merged + ") LIKE 'myisam%', 30, 0)) AS z, '" + mark + "' AS m",
        "SELECT EXTRACTVALUE(1, CONCAT(0x7e, (SELECT " + two.hidden + " FROM /**/.`" + view + "` LIMIT 1))) AS '" + mark + "'",
    };
    for (auto const& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(testing::member_query_answer(project.databases(), "p1", "m1", "my", text).ok());
    }
    auto answered = testing::member_query_answer(project.databases(), "p1", "m1", "my", "SELECT '" + mark + "-answered' AS m");
    EXPECT_TRUE(answered.ok()) << member_answer(answered);
    auto logged = testing::expect_ok(project.run("owner",
        "SELECT SUM(argument LIKE '%" + mark + "-answered%'), SUM(argument NOT LIKE '%" + mark + "-answered%') FROM mysql.general_log WHERE argument LIKE '%" + mark
            + "%' AND argument NOT LIKE '%general_log%'"));
    (void)project.run("owner", "SET GLOBAL general_log = 'OFF'");
    (void)project.run("owner", "TRUNCATE TABLE mysql.general_log");
    EXPECT_EQ(logged["rows"].at(0).at(0), "1") << logged.dump();
    EXPECT_EQ(logged["rows"].at(0).at(1), "0") << logged.dump();

    std::string const text = "SELECT " + two.hidden + " FROM " + two.other + "." + two.table + " WHERE id = 1";
    std::thread allow([&] {
        if (testing::eventually([&] { return list_pending_approvals(project.state()).size() == 1; }))
            answer_approval(project.state(), list_pending_approvals(project.state()).at(0)["id"], "allow", "");
    });
    auto asked = testing::member_query_answer(project.databases(), "p1", "m1", "asking", text);
    allow.join();
    EXPECT_NE(member_answer(asked).find("row-secret-3b7e"), std::string::npos) << member_answer(asked);
}

} // namespace
} // namespace velmora
