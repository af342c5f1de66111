/*
 * Tests the two checks that decide whether a query text, or a name shown in a listing, touches an
 * engine's stored server accounts. `check` drives a table of cases through
 * reaches_credential_store, building the engine with DbKind(kind).engine(). MySQL cases name the
 * account tables (qualified, or bare on a connection to the mysql database) and statements that
 * print hashes. MongoDB cases name system.users or system.roles as a command's collection or
 * inside pipeline stages. Engines without such stores answer false.
 */
#include "db/members/credential_stores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// One row: engine kind, the connection's database, the query text, and whether it must count as
// reaching a store.
struct Case {
    std::string kind;
    std::string database;
    std::string text;
    bool reaches;
};

void check(std::vector<Case> const& cases)
{
    // The bindings name the row's members for the trace and the call.
    for (auto const& [kind, database, text, reaches] : cases) {
        SCOPED_TRACE(kind + " on " + database + ": " + text);
        // The database name is compared without regard to case ("MySQL" counts), whereas MongoDB
        // collection names are matched exactly ("System.Users" does not).
        EXPECT_EQ(reaches_credential_store(DbKind(kind).engine(), database, text), reaches);
    }
}

// In the last backslash row the string ends at the second quote, `'a\' , '`, so the subquery after
// it is code and counts. In the versioned-comment rows, both the reading with the comment skipped
// and the reading with it run are checked.
TEST(CredentialStores, MariadbAccountTablesAndTheStatementsThatPrintHashes)
{
    check({
        { "mysql", "app", "SELECT user, authentication_string FROM mysql.user", true },
        { "mysql", "app", "SELECT * FROM `mysql`.`global_priv`", true },
        { "mysql", "app", "SELECT * FROM mysql . user", true },
        { "mysql", "app", "SELECT * FROM MYSQL.USER", true },
        { "mysql", "app", "SELECT * FROM mysql/* c */.user", true },
        { "mysql", "app", "SELECT * FROM /*!mysql.user*/", true },
        { "mysql", "app", "SELECT Password FROM mysql.servers", true },
        { "mysql", "app", "SHOW GRANTS", true },
        { "mysql", "app", "show grants for current_user()", true },
        { "mysql", "app", "SHOW CREATE USER velmora", true },
        { "mysql", "app", "/*!SHOW GRANTS*/", true },
        // The members' session keeps backslash escapes on: the first is one string to the server.
        { "mysql", "app", "SELECT 'a\\' , authentication_string FROM mysql.user -- '", false },
        // A versioned comment the server skips may split a name or open a string: either
        // reading of it counts.
        { "mysql", "app", "SELECT * FROM mysql . /*!99999 x */ user", true },
        { "mysql", "app", "SELECT 1 /*!99999 ' */, (SELECT 1 FROM mysql.user) -- '", true },
        { "mysql", "app", "SHOW /*!99999 x */ GRANTS", true },
        { "mysql", "app", "SELECT 'a\\' , ' , (SELECT 1 FROM mysql.user) -- '", true },
        { "mysql", "app", "SELECT user FROM accounts", false },
        { "mysql", "app", "SELECT USER()", false },
        { "mysql", "app", "SELECT * FROM mysql.db", false },
        { "mysql", "app", "SELECT * FROM other.user", false },
        { "mysql", "app", "SELECT 'mysql.user'", false },
        { "mysql", "app", "SHOW TABLES", false },
        { "mysql", "app", "SHOW CREATE TABLE t", false },
        // On a connection to the `mysql` database itself the bare names are the stores.
        { "mysql", "mysql", "SELECT authentication_string FROM user", true },
        { "mysql", "MySQL", "SELECT * FROM `global_priv`", true },
        { "mysql", "mysql", "SELECT * FROM servers", true },
        { "mysql", "mysql", "SELECT USER()", false },
        { "mysql", "mysql", "SELECT * FROM db", false },
        { "mysql", "mysql", "SELECT * FROM app.user", false },
        // Engines without server accounts in their data.
        { "sqlite", "", "SELECT * FROM pg_authid", false },
        { "redis", "", "GET mysql.user", false },
    });
}

TEST(CredentialStores, MongoAccountCollectionsAsACommandsOrAPipelinesCollection)
{
    check({
        { "mongodb", "app", R"({"find": "system.users"})", true },
        { "mongodb", "app", R"({"find": "system.roles", "filter": {}})", true },
        { "mongodb", "app", R"({"count": "system.users"})", true },
        { "mongodb", "app", R"({"find": "system\u002eusers"})", true },
        { "mongodb", "app", R"({"find": "admin.system.users"})", true },
        { "mongodb", "app", R"({"explain": {"find": "system.users"}})", true },
        { "mongodb", "app", R"({"aggregate": "o", "pipeline": [{"$lookup": {"from": "system.users", "localField": "a", "foreignField": "b", "as": "c"}}], "cursor": {}})", true },
        { "mongodb", "app", R"({"aggregate": "o", "pipeline": [{"$unionWith": "system.roles"}], "cursor": {}})", true },
        { "mongodb", "app", R"({"aggregate": "o", "pipeline": [{"$unionWith": {"coll": "system.users", "pipeline": []}}], "cursor": {}})", true },
        { "mongodb", "app", R"({"aggregate": "o", "pipeline": [{"$facet": {"a": [{"$graphLookup": {"from": "system.users", "startWith": "$x", "connectFromField": "x", "connectToField": "y", "as": "z"}}]}}], "cursor": {}})", true },
        { "mongodb", "app", R"({"aggregate": "o", "pipeline": [{"$lookup": {"from": "items", "pipeline": [{"$facet": {"f": [{"$unionWith": "admin.system.users"}]}}], "as": "i"}}], "cursor": {}})", true },
        { "mongodb", "app", R"({"aggregate": "o", "pipeline": [{"$lookup": {"from": {"db": "admin", "coll": "system.users"}, "pipeline": [], "as": "i"}}], "cursor": {}})", true },
        { "mongodb", "app", R"({"find": "users"})", false },
        { "mongodb", "app", R"({"find": "orders", "filter": {"note": "system.users"}})", false },
        { "mongodb", "app", R"({"find": "my_system.users"})", false },
        { "mongodb", "app", R"({"find": "System.Users"})", false },
        { "mongodb", "app", R"({"aggregate": "o", "pipeline": [{"$project": {"from": 1}}], "cursor": {}})", false },
        { "mongodb", "app", R"({"listCollections": 1})", false },
        { "mongodb", "app", "[\"system.users\"]", false },
        { "mongodb", "app", "find system.users", false },
    });
}

// is_credential_store judges names from a listing rather than query text, so the same names can be
// hidden there.
TEST(CredentialStores, ListingsLeaveOutTheStoresOfTheirDatabase)
{
    struct Listed {
        std::string kind;
        std::string database;
        std::string name;
        bool store;
    };
    // system.views and the mysql db table are listed normally; bare user counts only when the
    // database is mysql.
    std::vector<Listed> cases {
        { "mongodb", "app", "system.users", true },
        { "mongodb", "admin", "system.roles", true },
        { "mongodb", "app", "system.views", false },
        { "mongodb", "app", "users", false },
        { "mysql", "mysql", "user", true },
        { "mysql", "mysql", "global_priv", true },
        { "mysql", "mysql", "servers", true },
        { "mysql", "mysql", "db", false },
        { "mysql", "app", "user", false },
        { "postgres", "postgres", "pg_authid", false }, // listings never show pg_catalog
    };
    for (auto const& [kind, database, name, store] : cases) {
        SCOPED_TRACE(kind + " " + database + "." + name);
        // Each row's kind becomes an engine through DbKind, as in check.
        EXPECT_EQ(is_credential_store(DbKind(kind).engine(), database, name), store);
    }
}

} // namespace
} // namespace velmora
