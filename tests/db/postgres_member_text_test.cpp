#include "db/members/postgres_member_text.h"
#include "db/sql/postgres_bounded_select.h"
#include "db/sql/postgres_parse.h"
#include "check_peak.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Reading = PostgresMemberReading;

struct Case {
    std::string text;
    Reading reading;
    std::string statement; // for a read: what the server is sent; empty: not compared
};

void check(std::vector<Case> const& cases)
{
    for (auto const& [text, reading, statement] : cases) {
        SCOPED_TRACE(text);
        auto checked = read_postgres_member_text(text);
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        EXPECT_EQ(checked->reading, reading);
        if (reading == Reading::Read && !statement.empty())
            EXPECT_EQ(checked->statement, statement);
        if (reading != Reading::Read)
            EXPECT_EQ(checked->statement, "");
    }
}

std::string repeated(std::string const& piece, size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t index = 0; index < times; ++index)
        text += piece;
    return text;
}

// Where our old lexer and PostgreSQL's scanner part ways, the words it did not see were never
// checked: the tree holds what the server will run, whatever the comment or quote around it.
TEST(PostgresMemberText, WordsHiddenFromALexerAreFoundInTheTree)
{
    check({
        { "SELECT 1 AS x --\r, set_config('role', 'postgres', true) AS r", Reading::NotRead, "" },
        { "SELECT 1 AS x --\r, (SELECT d FROM pg_ls_dir('.') AS d) AS d", Reading::NotRead, "" },
        { "SELECT 1 AS x --\r, rolpassword FROM pg_authid", Reading::NotRead, "" },
        { "SELECT $A$ $a$ $b$ $A$ AS x, umoptions FROM pg_user_mapping WHERE $b$x$b$ = $b$x$b$", Reading::NotRead, "" },
        { "SELECT $ä$ $Ä$ , pg_read_file('x') $Ä$ $ä$ AS x", Reading::Read, "SELECT ' $Ä$ , pg_read_file(''x'') $Ä$ ' AS x" },
        { "SELECT $Ä$ $ä$ $Ä$, pg_read_file('x')", Reading::NotRead, "" },
        { "SELECT U&\"set\\005fconfig\"('role', 'postgres', true)", Reading::NotRead, "" },
        { "SELECT pg_catalog.\"SET_CONFIG\"('role', 'postgres', true)", Reading::NotRead, "" },
        { "SELECT U&\"pg!005fterminate!005fbackend\" UESCAPE '!' (1)", Reading::NotRead, "" },
        { "SELECT * FROM U&\"pg\\005fauthid\"", Reading::NotRead, "" },
        // A one-argument function can be called as a column of its argument.
        // A column, not a call: the server finds no such column, whatever the name.
        { "SELECT x.pg_read_file FROM (SELECT 'PG_VERSION'::text) AS x", Reading::Read, "" },
        // A string or a comment holding the words reads nothing.
        { "SELECT 'set_config(1)' /* pg_authid */ AS \"a\" -- dblink", Reading::Read, "SELECT 'set_config(1)' AS a" },
        { "SELECT $$pg_shadow$$", Reading::Read, "SELECT 'pg_shadow'" },
    });
}

// The catalogues are held to a list of what members may read (its own tests go through every
// family); only the functions that read a table named by a value are still a credential store.
TEST(PostgresMemberText, TheServersPasswordsAndThePlannersCopiesOfThemAreNoRead)
{
    check({
        { "SELECT rolpassword FROM pg_catalog.pg_authid", Reading::NotRead, "" },
        { "TABLE pg_shadow", Reading::NotRead, "" },
        { "SELECT * FROM information_schema.user_mapping_options", Reading::NotRead, "" },
        { "SELECT subconninfo FROM \"pg_subscription\"", Reading::NotRead, "" },
        { "SELECT histogram_bounds FROM PG_CATALOG.PG_STATS", Reading::NotRead, "" },
        { "WITH s AS (SELECT * FROM pg_stats) SELECT 1", Reading::NotRead, "" },
        { "SELECT table_to_xml(1260, true, false, '')", Reading::CredentialStore, "" },
        { "SELECT schema_to_xml('pg_catalog', true, false, '')", Reading::CredentialStore, "" },
        { "DELETE FROM pg_authid", Reading::NotRead, "" },
        { "SELECT rolname FROM pg_roles", Reading::NotRead, "" },
        { "SELECT * FROM pg_stat_user_tables", Reading::NotRead, "" },
        { "SELECT relname FROM pg_class", Reading::Read, "SELECT relname FROM pg_class" },
        // A name that resembles a store's but is the owner's own is read.
        { "SELECT * FROM app.pg_authid", Reading::Read, "" },
        { "SELECT pg_authid FROM t", Reading::Read, "" },
    });
}

TEST(PostgresMemberText, OnlyOneStatementThatReadsIsARead)
{
    check({
        { "SELECT 1", Reading::Read, "SELECT 1" },
        { "select 1;", Reading::Read, "SELECT 1" },
        { "VALUES (1), (2)", Reading::Read, "VALUES (1), (2)" },
        { "TABLE t", Reading::Read, "SELECT * FROM t" },
        { "WITH c AS (SELECT 1 AS a) SELECT a FROM c", Reading::Read, "" },
        { "EXPLAIN SELECT * FROM t", Reading::Read, "EXPLAIN SELECT * FROM t" },
        { "EXPLAIN (COSTS false, FORMAT json) SELECT 1", Reading::Read, "" },
        { "SHOW ALL", Reading::NotRead, "" },
        { "show search_path", Reading::Read, "SHOW \"search_path\"" },
        { "SHOW TIME ZONE", Reading::Read, "SHOW \"timezone\"" },
        { "SHOW \"DateStyle\"", Reading::Read, "SHOW \"DateStyle\"" },
        { "SELECT 1; SELECT 2", Reading::NotRead, "" },
        { "", Reading::NotRead, "" },
        { "-- nothing", Reading::NotRead, "" },
        { "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", Reading::NotRead, "" },
        { "WITH d AS (INSERT INTO t VALUES (1) RETURNING *) SELECT 1", Reading::NotRead, "" },
        { "WITH d AS (UPDATE t SET a = 1 RETURNING *) SELECT 1", Reading::NotRead, "" },
        { "SELECT 1 INTO t2", Reading::NotRead, "" },
        { "SELECT * FROM t FOR UPDATE", Reading::NotRead, "" },
        { "SELECT * FROM (SELECT * FROM t FOR SHARE) s", Reading::NotRead, "" },
        { "EXPLAIN ANALYZE SELECT 1", Reading::NotRead, "" },
        { "EXPLAIN (ANALYZE) SELECT 1", Reading::NotRead, "" },
        { "EXPLAIN (ANALYZE false) SELECT 1", Reading::NotRead, "" },
        { "EXPLAIN DELETE FROM t", Reading::NotRead, "" },
        { "EXPLAIN CREATE TABLE x AS SELECT 1", Reading::NotRead, "" },
        { "DELETE FROM t", Reading::NotRead, "" },
        { "SET role postgres", Reading::NotRead, "" },
        { "COPY t TO STDOUT", Reading::NotRead, "" },
        // Write words inside names and strings are no writes to the tree.
        { "WITH c AS (SELECT last_update FROM t) SELECT * FROM c", Reading::Read, "" },
    });
}

// What the parser refuses, or what the check cannot read safely, reaches no server.
TEST(PostgresMemberText, TextsTheGrammarRefusesOrTheCheckCannotReadAreRefusedInThai)
{
    struct Refusal {
        std::string name;
        std::string text;
        std::string starts_with;
    };
    std::vector<Refusal> refusals {
        { "syntax error", "SELEC 1", "PostgreSQL อ่านคำสั่งนี้ไม่ได้: syntax error at or near \"SELEC\"" },
        { "newer syntax", "SELECT 'a' IS JSON", "PostgreSQL อ่านคำสั่งนี้ไม่ได้: syntax error at or near \"JSON\"" },
        { "unfinished string", "SELECT 'a", "PostgreSQL อ่านคำสั่งนี้ไม่ได้: unterminated quoted string" },
        { "vertical tab", "SELECT 1\v", "PostgreSQL อ่านคำสั่งนี้ไม่ได้: " },
        { "no UTF-8", "SELECT 1 AS \"\xff\"", "คำสั่งมีไบต์ที่ไม่ใช่ UTF-8" },
        { "NUL", std::string("SELECT 1\0, set_config('role', 'postgres', true)", 48), "คำสั่งมีอักขระ NUL" },
        { "nested parentheses", "SELECT " + repeated("(", 20000) + "1" + repeated(")", 20000), "PostgreSQL อ่านคำสั่งนี้ไม่ได้: memory exhausted" },
        { "NOT NOT NOT", "SELECT " + repeated("NOT ", 3000) + "true", "คำสั่งนี้ซ้อนกันลึกเกินกว่าที่ตรวจได้" },
        { "unary minus", "SELECT " + repeated("- ", 9000) + "x", "คำสั่งนี้ซ้อนกันลึกเกินกว่าที่ตรวจได้" },
        { "unary minus past the grammar", "SELECT " + repeated("- ", 20000) + "x", "PostgreSQL อ่านคำสั่งนี้ไม่ได้: memory exhausted" },
        { "1+1+1", "SELECT 1" + repeated("+1", 120000), "คำสั่งนี้ซ้อนกันลึกเกินกว่าที่ตรวจได้" },
        { "too long", "SELECT 1" + repeated(" ", 256 * 1024), "คำสั่งยาวเกิน 256 KiB" },
        // Neither the rewrite (the deparser drops the subscript's parentheses) nor the member's
        // own statement as it would be sent (without the space after its last name, which a
        // no-break space is part of) reads back as the checked tree.
        { "no text that reads back", "SELECT (ARRAY[1, 2])[2] AS x\u00a0", "ตรวจคำสั่งนี้ไม่ได้: คำสั่งที่เขียนใหม่" },
    };
    for (auto const& [name, text, starts_with] : refusals) {
        SCOPED_TRACE(name);
        auto checked = read_postgres_member_text(text);
        ASSERT_FALSE(checked.ok());
        EXPECT_TRUE(checked.error().message.starts_with(starts_with)) << checked.error().message;
    }
}

// Where the deparser writes a text that reads back otherwise (it drops the parentheses of a
// cast of AT TIME ZONE, of an operand of AT TIME ZONE and of a subscripted ARRAY constructor),
// the member's own statement is sent: its bytes, without what comes after its ";".
TEST(PostgresMemberText, AReadWhoseRewriteReadsBackOtherwiseRunsAsTheMemberWroteIt)
{
    check({
        { "SELECT (created_at AT TIME ZONE 'Asia/Bangkok')::date AS day, count(*) FROM orders GROUP BY 1 ORDER BY 1",
            Reading::Read,
            "SELECT (created_at AT TIME ZONE 'Asia/Bangkok')::date AS day, count(*) FROM orders GROUP BY 1 ORDER BY 1" },
        { "SELECT CAST(created_at AT TIME ZONE 'UTC' AS date) FROM orders", Reading::Read,
            "SELECT CAST(created_at AT TIME ZONE 'UTC' AS date) FROM orders" },
        { "SELECT (created_at - interval '1 day') AT TIME ZONE 'UTC' FROM orders", Reading::Read,
            "SELECT (created_at - interval '1 day') AT TIME ZONE 'UTC' FROM orders" },
        { "/* day */ SELECT (ARRAY[1, 2, 3])[2] -- second\n; -- end", Reading::Read,
            "/* day */ SELECT (ARRAY[1, 2, 3])[2] -- second" },
        { "; select (ARRAY['a\\'])[1];;", Reading::Read, "select (ARRAY['a\\'])[1]" },
        // What it calls and reads is held to the lists as before.
        { "SELECT (ARRAY[rolpassword])[1] FROM pg_authid", Reading::NotRead, "" },
        { "SELECT (set_config('role', 'postgres', true)::timestamptz AT TIME ZONE 'UTC')::date", Reading::NotRead, "" },
        { "SELECT (ARRAY[1])[1]; DELETE FROM orders", Reading::NotRead, "" },
    });
}

// Deep enough to be read, shallow enough to be written again: the deepest trees the check
// takes run the parser's, the writer's and the deparser's recursion on the check's own thread.
TEST(PostgresMemberText, TheDeepestTreesTheCheckTakesAreWrittenAgain)
{
    for (auto const& text : { "SELECT 1" + repeated("+1", 1500), "SELECT " + repeated("NOT ", 1200) + "true",
             "SELECT " + repeated("- ", 1500) + "x", "SELECT " + repeated("(SELECT ", 400) + "1" + repeated(")", 400) }) {
        SCOPED_TRACE(text.substr(0, 40));
        auto checked = read_postgres_member_text(text);
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        EXPECT_EQ(checked->reading, Reading::Read);
        EXPECT_TRUE(postgres_read_fits_subquery(checked->statement));
    }
}

// A quarter of the largest text a member can send, with a column per two bytes: the check's
// trees (the library's JSON is 50 times the text, 3 MiB) are walked, never built. The parser's
// own memory takes most of the peak, which grows with the text (for the whole 256 KiB about
// 61 MiB for the bare parse, 74 for the whole check in bench/postgres_member_check_bench.cpp's
// optimised build, up to 114 in a debug build); a tree built of that JSON would add well over a
// quarter of 100 MiB more. The whole size is the benchmark's.
TEST(PostgresMemberText, AQuarterOfTheLargestTextInColumnsIsCheckedWithinABoundedPeak)
{
    std::string text = "SELECT a";
    while (text.size() + 2 < 64 * 1024 - 10)
        text += ",a";
    text += " FROM t";
    testing::CheckPeak peak;
    ASSERT_TRUE(peak.measured());
    auto checked = read_postgres_member_text(text);
    ASSERT_TRUE(checked.ok()) << checked.error().message;
    EXPECT_EQ(checked->reading, Reading::Read);
    EXPECT_LT(peak.rise_mib(), 40.0);
}

// What the catalogue is asked about a read comes from its tree alone: the relations and types
// it names as the server parses a name (case, dots and quotes kept, an EXPLAIN's query
// included), the columns, and what the server infers (untyped literals, arrays, whole rows,
// converting calls); nothing for texts that name nothing.
TEST(PostgresMemberText, TheCatalogueIsAskedAboutTheNamesTheTreeHolds)
{
    struct Asked {
        std::string text;
        std::vector<std::string> relations, types, columns;
        std::string flags;
        bool asked { true };
    };
    std::vector<Asked> cases {
        { "SELECT 1, 'a' AS b, NULL, -2.5, true", {}, {}, {}, "", false },
        { "VALUES (1), ('x')", {}, {}, {}, "", false },
        { "SHOW TimeZone", {}, {}, {}, "", false },
        { "SELECT id FROM t", { "\"t\"" }, {}, { "id" }, "" },
        { "EXPLAIN SELECT o.id FROM \"Sales\".\"Orders\" o WHERE o.sku = 'A'", { "\"Sales\".\"Orders\"" }, {}, { "id", "sku" }, "u" },
        { "SELECT '[3,8)'::shelfrange, x::public.\"Code\"[] FROM app.public.t", { "\"public\".\"t\"" },
            { "\"public\".\"Code\"", "\"shelfrange\"" }, { "x" }, "u" },
        { "SELECT array_append(ARRAY[sku], 'x') FROM t WHERE n > 1", { "\"t\"" }, { "\"pg_catalog\".\"int4\"" },
            { "n", "sku" }, "au" },
        { "SELECT json_agg(t.*), 'n' || id FROM t", { "\"t\"" }, {}, { "id" }, "jtuw" },
        { "SELECT t.* FROM t WHERE (s.o).label = 1", { "\"t\"" }, {}, { "label", "o" }, "e" },
        { "SELECT * FROM jsonb_populate_record(NULL::items, '{}')", {}, { "\"items\"" }, {}, "eru" },
    };
    for (auto const& asked : cases) {
        SCOPED_TRACE(asked.text);
        auto checked = read_postgres_member_text(asked.text);
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        ASSERT_EQ(checked->reading, Reading::Read) << checked->refusal.value_or("");
        ASSERT_EQ(checked->catalogue_question.has_value(), asked.asked);
        if (!asked.asked)
            continue;
        auto const& question = *checked->catalogue_question;
        EXPECT_EQ(question.relations, asked.relations);
        for (auto const& type : asked.types)
            EXPECT_NE(std::find(question.types.begin(), question.types.end(), type), question.types.end()) << type;
        EXPECT_EQ(question.columns, asked.columns);
        EXPECT_EQ(question.flags, asked.flags);
    }
}

} // namespace
} // namespace velmora
