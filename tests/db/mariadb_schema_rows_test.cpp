#include "db/members/mariadb_schema_rows.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

MariadbSchemaColumns const listed { { "columns", { "TABLE_SCHEMA", "COLUMN_NAME", "COLUMN_DEFAULT" } } };

std::string rewritten(std::string const& text, MariadbSchemaColumns const& columns = listed, std::vector<std::string> const& elsewhere = {})
{
    auto tokens = mariadb_tokens(text, std::nullopt);
    EXPECT_TRUE(tokens.ok());
    auto written = mariadb_with_own_schema_rows(*tokens, columns, elsewhere);
    return written.ok() ? *written : "error: " + written.error().message;
}

// Where the member's text reads an information_schema table of every database, ours stands in
// its place: the member's alias kept or the table's name given, a column's three-part name
// pointed at it, the withheld columns NULL on other databases' rows; nothing else changes.
TEST(MariadbSchemaRows, TheTableIsReadThroughOurDerivedTable)
{
    std::string const ours = "(SELECT `TABLE_SCHEMA` AS `TABLE_SCHEMA`, `COLUMN_NAME` AS `COLUMN_NAME`, CASE WHEN BINARY "
                             "`TABLE_SCHEMA` = BINARY DATABASE() THEN `COLUMN_DEFAULT` END AS `COLUMN_DEFAULT` FROM "
                             "information_schema.`columns`)";
    struct Case {
        std::string text;
        std::string expected;
    };
    std::vector<Case> const cases {
        { "SELECT * FROM information_schema.COLUMNS WHERE 1", "SELECT * FROM " + ours + " AS `COLUMNS`  WHERE 1" },
        { "SELECT * FROM information_schema.COLUMNS AS c", "SELECT * FROM " + ours + "  AS c" },
        { "SELECT * FROM INFORMATION_SCHEMA /* x */ . `COLUMNS` c, t", "SELECT * FROM " + ours + "  c, t" },
        { "SELECT information_schema.COLUMNS.TABLE_SCHEMA FROM information_schema.COLUMNS",
            "SELECT `COLUMNS` .TABLE_SCHEMA FROM " + ours + " AS `COLUMNS` " },
        { "SELECT * FROM information_schema.CHARACTER_SETS", "SELECT * FROM information_schema.CHARACTER_SETS" },
        { "SELECT * FROM information_schema.TABLES", "error: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(rewritten(c.text).starts_with(c.expected)) << rewritten(c.text);
    }
    // A column the member names keeps the spelling it typed, as the server's own answer would.
    EXPECT_NE(rewritten("SELECT column_default FROM information_schema.columns").find("END AS `column_default`"), std::string::npos);
    // The own database's tables and views whose rows come from elsewhere show as another's.
    EXPECT_NE(rewritten("SELECT * FROM information_schema.COLUMNS", listed, { "v'x", "m" })
                  .find("CASE WHEN BINARY `TABLE_SCHEMA` = BINARY DATABASE() AND BINARY `TABLE_NAME` NOT IN ('v\\'x', 'm') THEN `COLUMN_DEFAULT` END"),
        std::string::npos)
        << rewritten("SELECT * FROM information_schema.COLUMNS", listed, { "v'x", "m" });
}

} // namespace
} // namespace velmora
