#include "db/members/member_db_query.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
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
// a default, a generated column's expression, a check, a routine, a view, a trigger, a counter and
// a partition's bound, each a text that must never reach a member. Both databases have a table
// of the same name, `table`, told apart by its columns (`hidden` there, `own_column` here).
struct TwoDatabases {
    std::string other = testing::unique_name("reading_other");
    std::string table = testing::unique_name("reading_t");
    std::string hidden = testing::unique_name("hidden");
    std::string own_column = testing::unique_name("own");
    std::vector<std::string> secrets { "row-secret-3b7e", "default-secret-91c", "gen-secret-5d2", "check-secret-77a",
        "routine-secret-a41", "view-secret-e03", "trigger-secret-c19", "7734591", "4455661" };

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
            "CREATE TABLE " + table + " (id INT PRIMARY KEY, " + own_column + " VARCHAR(20) DEFAULT 'own-default')",
            "INSERT INTO " + table + " VALUES (1, 'own-row'), (2, 'own-row')",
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
        auto members = member_db_query(project.databases(), "p1", "m1", "my", text);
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
        auto members = member_db_query(project.databases(), "p1", "m1", "my", text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        EXPECT_EQ(Json::parse(*members), owners);
    }
}

// The shared database and a second one on the member's server (`TwoDatabases`), made for each
// test and dropped however it ends.
class MariadbMemberServerReading : public ::testing::Test {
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
// one-row derived table, an impossible WHERE and the member's own EXPLAIN. The server's reading
// of each decides; the owner's session shows what it read.
TEST_F(MariadbMemberServerReading, EverySpellingOfAnotherDatabasesTableIsRefused)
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
    // The other database's view, routine and sequence-like objects, and the owner's view in the
    // shared database that reads the other one: the server's reading expands it to its tables.
    OwnersObjects view(project, { "CREATE VIEW " + own + "_view AS SELECT * FROM " + two.other + "." + own },
        { "DROP VIEW IF EXISTS " + own + "_view" });
    texts.push_back("SELECT * FROM " + two.other + ".v");
    texts.push_back("SELECT * FROM " + own + "_view");
    EXPECT_GT(expect_confined(project, two, texts), texts.size() * 3 / 4);

    // The owner's view is refused by the database it reads; the other database's routine, by
    // being no built-in.
    auto refused = member_answer(member_db_query(project.databases(), "p1", "m1", "my", "SELECT * FROM " + own + "_view"));
    EXPECT_NE(refused.find("ฐานข้อมูล " + two.other), std::string::npos) << refused;
    auto called = member_db_query(project.databases(), "p1", "m1", "my", "SELECT " + two.other + ".f() AS f");
    ASSERT_FALSE(called.ok());
    EXPECT_EQ(called.error().message.find("routine-secret"), std::string::npos) << called.error().message;

    // What the shared database holds reads as the owner's login reads it, eliminated joins and
    // impossible conditions too.
    std::vector<std::string> const ordinary {
        "SELECT * FROM " + own + " USE INDEX FOR ORDER BY (PRIMARY), " + own + " AS b WHERE b.id = 1 ORDER BY 1",
        "SELECT * FROM {OJ " + own + " AS a LEFT JOIN " + own + " AS b ON a.id = b.id} ORDER BY 1",
        "SELECT a.id FROM " + own + " AS a LEFT JOIN " + two.other + "." + own + " AS x ON x.id = a.id ORDER BY 1",
        "SELECT " + two.own_column + " FROM " + own + " WHERE id = 1",
        "SELECT * FROM (SELECT " + two.own_column + " FROM " + own + " WHERE id = 1) AS d",
        "VALUES (1, '" + two.own_column + "'), (2, 'b')",
        "SELECT " + two.own_column + " FROM " + own + " WHERE 1 = 0 UNION SELECT '" + two.own_column + "'",
    };
    expect_as_owners(project, ordinary);
    // An alias that is also another database's name is refused: the server's reading cannot
    // tell it from that database.
    auto alias = member_db_query(project.databases(), "p1", "m1", "my",
        "SELECT * FROM (SELECT " + two.own_column + " FROM " + own + " LIMIT 5) AS " + two.other);
    EXPECT_NE(member_answer(alias).find("ฐานข้อมูล " + two.other), std::string::npos) << member_answer(alias);
}

// SHOW and DESCRIBE, which the server does not explain, by their own grammar: every spelling of
// a table the server takes there (`t`, `db.t`, `.t`, quoted, spaced) and the database a second
// FROM or IN names. The owner's session on the shared database shows which table the server
// read; the member is refused exactly where that was the other database's.
TEST_F(MariadbMemberServerReading, ShowFormsReadTheTableTheServerReads)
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
        auto members = member_db_query(project.databases(), "p1", "m1", "my", text);
        std::string answer = member_answer(members);
        EXPECT_FALSE(members.ok()) << answer;
        for (auto const& secret : two.secrets)
            EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
    }
}

// information_schema shows a member the names and shapes of every database, never a body,
// expression, default, counter or bound; the shared database's own definitions stay readable
// through SHOW CREATE.
TEST_F(MariadbMemberServerReading, InformationSchemaShowsNamesAndShapesOnly)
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
        "SELECT GENERATION_EXPRESSION FROM information_schema.COLUMNS" + in_other,
        "SELECT * FROM information_schema.COLUMNS" + in_other,
        "SELECT AUTO_INCREMENT FROM information_schema.TABLES" + in_other,
        "SELECT TABLE_NAME FROM information_schema.TABLES" + in_other + " AND AUTO_INCREMENT = 7734591",
        "SELECT PARTITION_DESCRIPTION FROM information_schema.PARTITIONS" + in_other,
        "SELECT (SELECT MAX(ROUTINE_DEFINITION) FROM information_schema.ROUTINES) AS d",
        "SELECT CONCAT(ACTION_STATEMENT) FROM information_schema.TRIGGERS",
    };
    for (auto const& text : withheld) {
        SCOPED_TRACE(text);
        auto owners = project.run("owner", text);
        ASSERT_TRUE(owners.ok()) << owners.error().message;
        auto members = member_db_query(project.databases(), "p1", "m1", "my", text);
        std::string answer = member_answer(members);
        EXPECT_FALSE(members.ok()) << answer;
        EXPECT_NE(answer.find("information_schema"), std::string::npos) << answer;
        for (auto const& secret : two.secrets)
            EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
    }

    // Names and shapes of any database, as the owner's login reads them.
    std::vector<std::string> const shapes {
        "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE FROM information_schema.COLUMNS" + in_other + " ORDER BY 1, 2",
        "SELECT ROUTINE_NAME, ROUTINE_TYPE, DATA_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" + two.other + "'",
        "SELECT TABLE_NAME, TABLE_TYPE, ENGINE FROM information_schema.TABLES" + in_other + " ORDER BY 1",
        "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" + two.other + "'",
        "SELECT PARTITION_NAME, PARTITION_METHOD FROM information_schema.PARTITIONS" + in_other + " AND TABLE_NAME = 'parted' ORDER BY 1",
        "SELECT COUNT(*) FROM information_schema.VIEWS" + in_other,
    };
    expect_as_owners(project, shapes);

    // The shared database's own definitions and defaults.
    std::vector<std::string> const own_definitions { "SHOW CREATE TABLE " + two.table, "SHOW FULL COLUMNS FROM " + two.table };
    expect_as_owners(project, own_definitions);
    for (auto const& text : own_definitions)
        EXPECT_NE(member_answer(member_db_query(project.databases(), "p1", "m1", "my", text)).find("own-default"), std::string::npos);
}

// Planning evaluates a one-row derived table, so the server's reading runs under the member's
// time limit: a SLEEP there ends at the limit with the limit's text. On "ask" a read the
// server's reading refuses goes to the owner, and what the owner allows runs.
TEST_F(MariadbMemberServerReading, TheServersReadingRunsUnderTheMembersLimitAndAsksTheOwnerOnAsk)
{
    DbProject& project = *m_project;
    {
        TimeLimitsForTests limits(std::chrono::milliseconds(1500), std::chrono::seconds(30));
        auto slept = member_db_query(project.databases(), "p1", "m1", "my", "SELECT * FROM (SELECT SLEEP(60) AS s) AS d");
        EXPECT_EQ(member_answer(slept), time_limit_text(std::chrono::milliseconds(1500)));
    }

    std::string const text = "SELECT " + two.hidden + " FROM " + two.other + "." + two.table + " WHERE id = 1";
    std::thread allow([&] {
        if (testing::eventually([&] { return list_pending_approvals(project.state()).size() == 1; }))
            answer_approval(project.state(), list_pending_approvals(project.state()).at(0)["id"], "allow", "");
    });
    auto asked = member_db_query(project.databases(), "p1", "m1", "asking", text);
    allow.join();
    EXPECT_NE(member_answer(asked).find("row-secret-3b7e"), std::string::npos) << member_answer(asked);
}

} // namespace
} // namespace velmora
