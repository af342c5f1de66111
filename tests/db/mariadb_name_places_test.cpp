#include "db/sql/mariadb_name_places.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Each placed name as "place:part.part".
std::vector<std::string> placed(std::string const& text)
{
    auto tokens = mariadb_tokens(text, std::nullopt);
    EXPECT_TRUE(tokens.ok()) << text;
    if (!tokens.ok())
        return {};
    std::vector<std::string> names;
    for (auto const& name : mariadb_placed_names(*tokens, 0)) {
        static constexpr char const* places[] = { "table", "column", "routine", "unread" };
        std::string written = std::string(places[static_cast<int>(name.place)]) + ":" + (name.leading_dot ? "." : "");
        for (size_t part = 0; part < name.parts.size(); ++part)
            written += (part ? "." : "") + name.parts[part];
        names.push_back(written);
    }
    return names;
}

// Where the grammar places names, on the structures the server's agreement tables do not spell
// out one by one: scopes of common table expressions, the expressions that hold FROM, sequences
// and routines, groups that are queries or joins, and the stretch a construct this reading does
// not follow leaves to the caller.
TEST(MariadbNamePlaces, NamesArePlacedAsTheGrammarPlacesThem)
{
    struct Case {
        std::string text;
        std::vector<std::string> placed;
    };
    std::vector<Case> const cases {
        { "SELECT * FROM .v", { "table:.v" } },
        { "SELECT a.b, c FROM t AS a, db.u b WHERE a.b = b.c", { "table:t", "table:db.u" } },
        { "SELECT db.t.c, x.* FROM db.t JOIN .u AS x USING (c)", { "column:db.t.c", "table:db.t", "table:.u" } },
        { "WITH v AS (SELECT 1) SELECT * FROM v, .v, db.v, V", { "table:db.v" } },
        { "WITH a AS (SELECT * FROM b), b AS (SELECT * FROM a) SELECT * FROM a", { "table:b" } },
        { "WITH RECURSIVE a AS (SELECT * FROM b), b AS (SELECT * FROM a) SELECT * FROM a", {} },
        { "SELECT * FROM (WITH c AS (SELECT 1) SELECT * FROM c) AS d, c", { "table:c" } },
        { "SELECT LASTVAL(db.s), NEXT VALUE FOR s2, db.f(1), EXTRACT(YEAR FROM d) FROM t",
            { "table:db.s", "table:s2", "routine:db.f", "table:t" } },
        { "SELECT * FROM {OJ t1 LEFT JOIN (t2, db.t3) ON t1.a = t2.a}", { "table:t1", "table:t2", "table:db.t3" } },
        { "SELECT * FROM ((SELECT 1 AS a) UNION (SELECT * FROM db.t)) AS d JOIN ((t1)) ON 1", { "table:db.t", "table:t1" } },
        { "SELECT * FROM ((SELECT 1 AS a) AS x JOIN t1 ON 1), t2 USE INDEX FOR ORDER BY (k) STRAIGHT_JOIN t3",
            { "table:t1", "table:t2", "table:t3" } },
        { "SELECT * FROM t1 JOIN t2 ON t1.a = NEXT VALUE FOR s, db.t3", { "table:t1", "table:t2", "table:s", "table:db.t3" } },
        { "SELECT * FROM JSON_TABLE((SELECT d FROM db.t), '$' COLUMNS (v INT PATH '$')) AS j", { "table:db.t" } },
        { "SELECT * FROM t FOR SYSTEM_TIME ALL, db.x", { "table:t", "unread:FOR", "unread:SYSTEM_TIME", "unread:ALL", "unread:db.x" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(placed(c.text), c.placed);
    }
}

} // namespace
} // namespace velmora
