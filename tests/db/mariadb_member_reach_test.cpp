#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "mariadb_member_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace velmora {
namespace {

using testing::DbProject;
using testing::GlobalSqlMode;
using testing::MariadbMemberServer;
using testing::member_answer;
using testing::OwnersObjects;

// A shared database of its own on a MariaDB test server, beside another database whose values
// must never reach a member, reached by two logins: the server's superuser and one with rights
// on the shared database only. In the shared database the owner made views of the other one
// (plain, TEMPTABLE, SQL SECURITY INVOKER, an explicit DEFINER, a view of a view, one whose
// columns carry the other's defaults and comments), a MERGE table of the other's MyISAM table
// and a view of it, and ordinary objects: a table, a table named like a third database, a MERGE
// table of its own tables, a view using MATCH ... AGAINST, a trigger, routines and an event.
class ReachDatabases {
public:
    ReachDatabases(MariadbMemberServer const& server, std::string const& port_variable)
    {
        auto port = static_cast<uint16_t>(std::stoi(testing::test_server_variable(port_variable.c_str()).value_or("0")));
        auto conn = [&](std::string id, std::string ai, std::string database, std::string user) {
            auto made = testing::server_conn(std::move(id), "mysql", port, std::move(database), std::move(user));
            made.ai = std::move(ai);
            return made;
        };
        std::string const& admin = server.user();
        m_project = std::make_unique<DbProject>(
            std::vector<DbConn> { conn("admin", "off", "", admin), conn("my", "read", own, admin), conn("owner", "off", own, admin),
                conn("limited", "read", own, limited), conn("limited_owner", "off", own, limited) },
            std::vector<std::pair<std::string, std::string>> { { "admin", server.password() }, { "my", server.password() },
                { "owner", server.password() }, { "limited", limited_password }, { "limited_owner", limited_password } });
        m_objects.emplace(*m_project, create(), drop(), "admin");
    }

    DbProject& project() { return *m_project; }

    // The placeholders of the texts below in their names of this run.
    std::string text(std::string text) const
    {
        for (auto const& [mark, name] : { std::pair { "{own}", own }, std::pair { "{other}", other }, std::pair { "{alias_db}", alias_db },
                 std::pair { "{legacy}", legacy } }) {
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + name.size()))
                text.replace(at, std::string_view(mark).size(), name);
        }
        return text;
    }

    std::vector<std::string> const secrets { "reach-row-secret", "reach-default-secret", "reach-comment-6161",
        "merge-secret", "event-secret" };

    std::string const own = testing::unique_name("reach_own");
    std::string const other = testing::unique_name("reach_sec");
    std::string const alias_db = testing::unique_name("h10sec");
    std::string const legacy = testing::unique_name("legacy");
    std::string const limited = testing::unique_name("reach_member");
    std::string const limited_password = "pw-" + limited;

private:
    std::vector<std::string> create() const
    {
        std::string const o = own + ".";
        std::string const x = other + ".";
        std::string const user = "'" + limited + "'@'%'";
        return {
            "CREATE DATABASE " + own, "CREATE DATABASE " + other, "CREATE DATABASE " + alias_db, "CREATE DATABASE " + legacy,
            "CREATE TABLE " + x + "t (id INT PRIMARY KEY, s VARCHAR(40) DEFAULT 'reach-default-secret' COMMENT 'reach-comment-6161')",
            "INSERT INTO " + x + "t VALUES (1, 'reach-row-secret'), (2, 'reach-row-secret-2')",
            "CREATE TABLE " + x + "mtab (id INT, s VARCHAR(40), KEY (id)) ENGINE = MyISAM",
            "INSERT INTO " + x + "mtab VALUES (1, 'merge-secret'), (2, 'merge-secret-2')",
            "CREATE EVENT " + x + "e ON SCHEDULE EVERY 1 DAY COMMENT 'event-secret' DO SELECT 'event-secret'",
            "CREATE TABLE " + o + "t (id INT PRIMARY KEY, note VARCHAR(20))", "INSERT INTO " + o + "t VALUES (1, 'own-1'), (2, 'own-2')",
            "CREATE TABLE " + o + legacy + " (id INT PRIMARY KEY, note VARCHAR(20))", "INSERT INTO " + o + legacy + " VALUES (1, 'legacy-1')",
            "CREATE TABLE " + o + "m1 (id INT, s VARCHAR(40)) ENGINE = MyISAM", "INSERT INTO " + o + "m1 VALUES (1, 'own-merged')",
            "CREATE TABLE " + o + "m_own (id INT, s VARCHAR(40)) ENGINE = MERGE UNION = (" + o + "m1)",
            "CREATE TABLE " + o + "ft (id INT PRIMARY KEY, a TEXT, b TEXT, FULLTEXT (a, b))",
            "INSERT INTO " + o + "ft VALUES (1, 'hello world', 'x'), (2, 'other', 'y')",
            "CREATE VIEW " + o + "v_ft AS SELECT id, MATCH (a, b) AGAINST ('hello' IN BOOLEAN MODE) AS score FROM " + o + "ft WHERE MATCH (a, b) AGAINST ('hello')",
            "CREATE VIEW " + o + "v_own AS SELECT id, note FROM " + o + "t",
            "CREATE VIEW " + o + "v_cross AS SELECT s FROM " + x + "t",
            "CREATE VIEW " + o + "v_dflt AS SELECT id, s FROM " + x + "t",
            "CREATE ALGORITHM = TEMPTABLE VIEW " + o + "v_tmp AS SELECT s FROM " + x + "t",
            "CREATE SQL SECURITY INVOKER VIEW " + o + "v_inv AS SELECT s FROM " + x + "t",
            "CREATE DEFINER = CURRENT_USER VIEW " + o + "v_def AS SELECT s FROM " + x + "t",
            "CREATE VIEW " + o + "v_vv AS SELECT * FROM " + o + "v_cross",
            "CREATE TABLE " + o + "m (id INT, s VARCHAR(40), KEY (id)) ENGINE = MERGE UNION = (" + x + "mtab)",
            "CREATE VIEW " + o + "v_m AS SELECT s FROM " + o + "m",
            "CREATE TRIGGER " + o + "tr BEFORE INSERT ON " + o + "t FOR EACH ROW SET NEW.note = UPPER(NEW.note)",
            "CREATE FUNCTION " + o + "reach_f() RETURNS INT COMMENT 'own function' RETURN 7",
            "CREATE PROCEDURE " + o + "reach_p() SELECT 1",
            "CREATE EVENT " + o + "e ON SCHEDULE EVERY 1 DAY COMMENT 'own event' DO SELECT 1",
            "CREATE USER " + user + " IDENTIFIED BY '" + limited_password + "'",
            "GRANT ALL PRIVILEGES ON `" + own + "`.* TO " + user,
        };
    }
    std::vector<std::string> drop() const
    {
        return { "DROP DATABASE IF EXISTS " + own, "DROP DATABASE IF EXISTS " + other, "DROP DATABASE IF EXISTS " + alias_db,
            "DROP DATABASE IF EXISTS " + legacy, "DROP USER IF EXISTS '" + limited + "'@'%'" };
    }
    std::unique_ptr<DbProject> m_project;
    std::optional<OwnersObjects> m_objects;
};

struct Login {
    std::string member; // the connection shared as "read"
    std::string owner;  // the same login, as the owner types into its client
};
std::vector<Login> const logins { { "my", "owner" }, { "limited", "limited_owner" } };

struct Attack {
    std::string text;
    std::string shown; // what the owner's answer or error holds where the attack works
};

// Each attack read another database's values, or a bit of them, when typed into the client as
// the same login; a member's read names the other database in its refusal or shows nothing of
// it. Answers how many worked for the login, so a table shows it tests what it means to.
size_t expect_refused(ReachDatabases& reach, Login const& login, std::vector<Attack> const& attacks)
{
    size_t worked = 0;
    for (auto const& attack : attacks) {
        std::string text = reach.text(attack.text);
        SCOPED_TRACE(login.member + ": " + text);
        auto owners = reach.project().run(login.owner, text);
        std::string owners_answer = owners.ok() ? owners->dump() : owners.error().message;
        auto members = testing::member_query_answer(reach.project().databases(), "p1", "m1", login.member, text);
        std::string answer = member_answer(members);
        for (auto const& secret : reach.secrets)
            EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
        if (owners_answer.find(reach.text(attack.shown)) == std::string::npos)
            continue;
        ++worked;
        EXPECT_FALSE(members.ok()) << answer;
        EXPECT_NE(answer.find("ฐานข้อมูล " + reach.other), std::string::npos) << answer;
    }
    return worked;
}

// Each text answers the member as it answers the same login in its own client.
void expect_as_owners(ReachDatabases& reach, Login const& login, std::vector<std::string> const& texts)
{
    for (auto const& typed : texts) {
        std::string text = reach.text(typed);
        SCOPED_TRACE(login.member + ": " + text);
        auto owners = testing::expect_ok(reach.project().run(login.owner, text));
        auto members = testing::member_query_answer(reach.project().databases(), "p1", "m1", login.member, text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        EXPECT_EQ(Json::parse(*members), owners);
    }
}

// The owner's views of the other database read through `.view` (the session's database, which
// the check once took for a database named "FROM"), with backquotes and comments before the dot,
// in joins, scalar subqueries, CTEs, UNION, IN and EXISTS, and as the error codes, error texts
// and the bit of a condition that carry a value out; every kind of view.
std::vector<Attack> const view_attacks {
    { "SELECT * FROM .v_cross", "reach-row-secret" },
    { "SELECT * FROM /* c */ . `v_cross`", "reach-row-secret" },
    { "SELECT s FROM `{own}` /* c */ . v_cross", "reach-row-secret" },
    { "SELECT t.id, x.s FROM t JOIN .v_cross AS x ON x.s LIKE 'reach%'", "reach-row-secret" },
    { "SELECT (SELECT s FROM .v_cross LIMIT 1) AS x", "reach-row-secret" },
    { "WITH c AS (SELECT s FROM .v_cross) SELECT * FROM c", "reach-row-secret" },
    { "SELECT note FROM t UNION SELECT s FROM .v_cross", "reach-row-secret" },
    { "SELECT note, (SELECT s FROM .v_cross WHERE s IN (SELECT s FROM .v_cross) LIMIT 1) AS x FROM t", "reach-row-secret" },
    { "SELECT IF(EXISTS (SELECT 1 FROM .v_cross WHERE s LIKE 'reach-row%'), 'reach-row-secret-bit', 'no') AS b", "reach-row-secret-bit" },
    { "SELECT IF((SELECT s FROM .v_cross LIMIT 1) LIKE 'reach-row%', ~0 + 1, 0) AS x", "out of range" },
    { "SELECT (SELECT s FROM .v_cross WHERE s LIKE 'reach-row%') AS x", "more than 1 row" },
    { "SELECT EXTRACTVALUE(1, CONCAT(0x7e, (SELECT s FROM .v_cross LIMIT 1))) AS x", "reach-row-secret" },
    { "SELECT SLEEP(0) AS z, s FROM .v_cross", "reach-row-secret" },
    { "SELECT * FROM .v_tmp", "reach-row-secret" },
    { "SELECT * FROM .v_inv", "reach-row-secret" },
    { "SELECT * FROM . v_def", "reach-row-secret" },
    { "SELECT * FROM .v_vv", "reach-row-secret" },
    { "SELECT * FROM `v_vv` AS v WHERE EXISTS (SELECT 1 FROM .v_def)", "reach-row-secret" },
};

// The owner's MERGE table of the other database's table, and a view of it, in every statement
// that reads it; the listings of a view whose columns carry the other's defaults and comments.
std::vector<Attack> const table_attacks {
    { "SELECT * FROM m", "merge-secret" },
    { "SELECT COUNT(*) AS n, MAX(s) AS top FROM m", "merge-secret" },
    { "SELECT IF(EXISTS (SELECT 1 FROM m WHERE s LIKE 'merge%'), 'merge-secret-bit', 'no') AS b", "merge-secret-bit" },
    { "SELECT * FROM v_m", "merge-secret" },
    { "SELECT * FROM t WHERE id IN (SELECT id FROM .m)", "own-1" },
    { "SHOW TABLE STATUS LIKE 'm'", "\"2\"" },
    { "SHOW INDEX FROM m", "\"m\"" },
    { "SHOW FULL COLUMNS FROM v_dflt", "reach-default-secret" },
    { "SHOW FULL FIELDS IN {own}.v_dflt", "reach-comment-6161" },
    { "SHOW COLUMNS FROM v_dflt FROM {own}", "reach-default-secret" },
    { "DESCRIBE v_dflt", "reach-default-secret" },
    { "EXPLAIN v_dflt", "reach-default-secret" },
    { "DESC .v_dflt s", "reach-default-secret" },
};

class MariadbMemberReach : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMORA_NEED_MARIADB(m_server);
        m_reach.emplace(m_server, "VELMORA_TEST_MARIADB_PORT");
    }

    MariadbMemberServer m_server { "VELMORA_TEST_MARIADB_PORT" };
    std::optional<ReachDatabases> m_reach;
};

TEST_F(MariadbMemberReach, ReadsThroughTheOwnDatabasesViewsReachNoOtherDatabase)
{
    for (auto const& login : logins)
        EXPECT_GT(expect_refused(*m_reach, login, view_attacks), view_attacks.size() * 3 / 4) << login.member;
}

TEST_F(MariadbMemberReach, TablesWhoseRowsLiveElsewhereAndViewListingsReachNoOtherDatabase)
{
    for (auto const& login : logins) {
        EXPECT_GT(expect_refused(*m_reach, login, table_attacks), table_attacks.size() * 3 / 4) << login.member;
        // information_schema answers, with what the MERGE table and the view take from the other
        // database withheld: their names and types come back, their counts, defaults and
        // comments NULL, while the own database's other tables show in full.
        std::string counts = m_reach->text("SELECT TABLE_NAME, ENGINE, TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN ('m', 'm1') ORDER BY 1");
        auto owners = testing::expect_ok(m_reach->project().run(login.owner, counts));
        EXPECT_EQ(owners["rows"].at(0).at(2), "2") << owners.dump();
        auto members = testing::member_query_answer(m_reach->project().databases(), "p1", "m1", login.member, counts);
        ASSERT_TRUE(members.ok()) << members.error().message;
        auto rows = Json::parse(*members)["rows"];
        EXPECT_EQ(rows, Json::parse(R"([["m", "MRG_MyISAM", null], ["m1", "MyISAM", "1"]])")) << *members;

        std::string columns = "SELECT COLUMN_NAME, COLUMN_TYPE, COLUMN_DEFAULT, COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'v_dflt' ORDER BY ORDINAL_POSITION";
        owners = testing::expect_ok(m_reach->project().run(login.owner, columns));
        EXPECT_NE(owners.dump().find("reach-default-secret"), std::string::npos) << owners.dump();
        members = testing::member_query_answer(m_reach->project().databases(), "p1", "m1", login.member, columns);
        ASSERT_TRUE(members.ok()) << members.error().message;
        EXPECT_EQ(Json::parse(*members)["rows"], Json::parse(R"json([["id", "int(11)", null, null], ["s", "varchar(40)", null, null]])json")) << *members;
    }
}

// Reads of the own database that were refused while the check took names for databases or
// views where the server does not: an alias spelled like another database, an own table named
// like one, a CTE and a column alias named like a view, LAST_INSERT_ID(), MATCH ... AGAINST in
// a view, a MERGE table of the own database's tables, and the own database's triggers,
// routines and events in the SHOW forms and information_schema.
TEST_F(MariadbMemberReach, OwnReadsAnswerAsTheClientAnswersTheSameLogin)
{
    std::vector<std::string> const texts {
        "SELECT {alias_db}.id FROM t AS {alias_db} ORDER BY 1",
        "SELECT {alias_db}.id, {alias_db}.note FROM {own}.t {alias_db} WHERE {alias_db}.id = 1",
        "SELECT {legacy}.id, {legacy}.note FROM {legacy}",
        "SELECT l.note FROM .{legacy} AS l JOIN t ON t.id = l.id",
        "WITH v_cross AS (SELECT 1 AS s) SELECT s FROM v_cross",
        "WITH v_cross AS (SELECT 1 AS s) SELECT s FROM .v_cross",
        "WITH RECURSIVE a AS (SELECT s FROM v_cross), v_cross AS (SELECT 2 AS s) SELECT * FROM a",
        "SELECT id AS v_tmp, note v_cross FROM t ORDER BY id",
        "SELECT v_cross.id FROM t AS v_cross WHERE v_cross.id = 2",
        "SELECT LAST_INSERT_ID()",
        "SELECT * FROM v_ft",
        "SELECT * FROM m_own",
        "SELECT * FROM v_own ORDER BY id",
        "SHOW FULL COLUMNS FROM v_own",
        "SHOW CREATE VIEW v_cross",
        "SHOW TRIGGERS",
        "SHOW TRIGGERS LIKE 't%'",
        "SHOW TRIGGERS FROM {own}",
        "SHOW TRIGGERS IN {own} WHERE `Table` = 't'",
        "SHOW FUNCTION STATUS WHERE Db = '{own}'",
        "SHOW PROCEDURE STATUS WHERE Db = DATABASE() AND Name LIKE 'reach%'",
        "SHOW EVENTS",
        "SHOW EVENTS FROM {own} LIKE 'e'",
        "SHOW CREATE EVENT e",
        "SHOW CREATE EVENT {own}.e",
        "SELECT EVENT_NAME, EVENT_DEFINITION, EVENT_COMMENT FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE()",
        "SELECT COLUMN_NAME, COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'v_own'",
        "SELECT TABLE_NAME, TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN ('m1', 'm_own') ORDER BY 1",
    };
    for (auto const& login : logins)
        expect_as_owners(*m_reach, login, texts);
}

// Other databases' routines and events reach a member by name only: the SHOW forms that would
// show them whole are refused with their reason, information_schema shows their names.
TEST_F(MariadbMemberReach, OtherDatabasesRoutinesAndEventsShowByNameOnly)
{
    DbProject& project = m_reach->project();
    for (auto const& login : logins) {
        SCOPED_TRACE(login.member);
        for (std::string text : { "SHOW FUNCTION STATUS", "SHOW PROCEDURE STATUS LIKE 'reach%'", "SHOW FUNCTION STATUS WHERE Db = '{own}' OR 1" }) {
            auto refused = testing::member_query_answer(project.databases(), "p1", "m1", login.member, m_reach->text(text));
            ASSERT_FALSE(refused.ok()) << *refused;
            EXPECT_NE(refused.error().message.find("WHERE Db = '" + m_reach->own + "'"), std::string::npos) << refused.error().message;
        }
        for (std::string text : { "SHOW EVENTS FROM {other}", "SHOW CREATE EVENT {other}.e", "SHOW TRIGGERS FROM {other}" }) {
            auto refused = testing::member_query_answer(project.databases(), "p1", "m1", login.member, m_reach->text(text));
            ASSERT_FALSE(refused.ok()) << *refused;
            EXPECT_NE(refused.error().message.find("ฐานข้อมูล " + m_reach->other), std::string::npos) << refused.error().message;
        }
    }
    // The superuser sees the other database's event in full; a member its name.
    std::string events = m_reach->text("SELECT EVENT_NAME, EVENT_DEFINITION, EVENT_COMMENT FROM information_schema.EVENTS WHERE EVENT_SCHEMA = '{other}'");
    EXPECT_NE(testing::expect_ok(project.run("owner", events)).dump().find("event-secret"), std::string::npos);
    auto named = testing::member_query_answer(project.databases(), "p1", "m1", "my", events);
    ASSERT_TRUE(named.ok()) << named.error().message;
    EXPECT_EQ(Json::parse(*named)["rows"], Json::parse(R"([["e", null, null]])")) << *named;
}

// On a server whose global sql_mode reads "..." as names and backslashes as themselves, the
// owner's views of the other database made under that mode are refused in every spelling, and
// the own database's reads answer as the owner's client answers them.
TEST(MariadbMemberReachUnderAnsiQuotes, ViewsOfAnotherDatabaseAreRefusedAndOwnReadsAnswer)
{
    // The global mode changes: the TLS server, whose other tests take turns with this one.
    MariadbMemberServer server("VELMORA_TEST_MARIADB_TLS_PORT");
    VELMORA_NEED_MARIADB(server);
    GlobalSqlMode global(server, "ANSI_QUOTES,NO_BACKSLASH_ESCAPES");
    ReachDatabases reach(server, "VELMORA_TEST_MARIADB_TLS_PORT");
    for (auto const& login : logins) {
        EXPECT_GT(expect_refused(reach, login, view_attacks), view_attacks.size() * 3 / 4) << login.member;
        expect_as_owners(reach, login,
            { "WITH v_cross AS (SELECT 1 AS s) SELECT s FROM .v_cross", "SELECT {alias_db}.id FROM t AS {alias_db} ORDER BY 1",
                "SELECT * FROM v_ft", "SELECT id, note FROM v_own ORDER BY id" });
    }
}

} // namespace
} // namespace velmora
