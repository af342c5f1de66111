#include "db/sql/postgres_bounded_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct Case {
    std::string text;
    bool fits_subquery;
    bool ends_in_semicolon;
};

// The bounding query's own decisions read the text as PostgreSQL's grammar does: a ";" or a
// SELECT inside a string, a dollar quote or a comment ended by a carriage return is not one.
TEST(PostgresBoundedSelect, ItsDecisionsReadTheTextAsTheGrammarDoes)
{
    std::vector<Case> cases {
        { "SELECT 1", true, false },
        { "(SELECT 1) UNION ALL SELECT 2", true, false },
        { "VALUES (1)", true, false },
        { "TABLE t", true, false },
        { "WITH c AS (SELECT 1) SELECT * FROM c", true, false },
        { "-- note\r SELECT 1", true, false },
        { "EXPLAIN SELECT 1", false, false },
        { "SHOW ALL", false, false },
        { "SELECT 1; SELECT 2", false, false },
        { "SELEC 1", false, false },
        { "SELECT 1;", true, true },
        { "SELECT 1; -- note", true, true },
        { "SELECT 1 -- ;", true, false },
        { "SELECT 1 --\r;", true, true },
        { "SELECT ';'", true, false },
        { "SELECT $A$;$a$;$A$", true, false },
        { "SELECT 1 /* ; /* ; */ ; */", true, false },
    };
    for (auto const& [text, fits_subquery, ends_in_semicolon] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(postgres_read_fits_subquery(text), fits_subquery);
        EXPECT_EQ(postgres_text_ends_in_semicolon(text), ends_in_semicolon);
    }
}

} // namespace
} // namespace velmora
