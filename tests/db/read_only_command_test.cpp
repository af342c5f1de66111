#include "db/read_only_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct Case {
    std::string kind;
    std::string text;
    bool read_only;
};

void check(std::vector<Case> const& cases)
{
    for (auto const& [kind, text, read_only] : cases) {
        SCOPED_TRACE(kind + ": " + text);
        EXPECT_EQ(is_read_only_command(DbKind(kind).engine(), text), read_only);
    }
}

TEST(ReadOnlyCommand, SqlIsJudgedByItsFirstWord)
{
    check({
        { "sqlite", "  (SELECT * FROM t)", true },
        { "sqlite", "( select 1", false }, // the first word is empty
        { "postgres", "select\n1", true },
        { "postgres", "SELECT/* c */1", true },
        { "mysql", "EXPLAIN SELECT 1", true },
        { "mysql", "SHOW TABLES", true },
        { "mysql", "DESC t", true },
        { "mysql", "describe t", true },
        { "postgres", "TABLE t", true },
        { "postgres", "VALUES (1)", true },
        { "sqlite", "PRAGMA table_info(t)", true },
        { "sqlite", "PRAGMA journal_mode=WAL", false },
        { "sqlite", "WITH c AS (SELECT 1) SELECT * FROM c", true },
        { "sqlite", "WITH c AS (SELECT 1) DELETE FROM t", false },
        { "sqlite", "WITH c AS (SELECT last_update FROM t) SELECT * FROM c", false },
        { "postgres", "WITH c AS (SELECT 1) SELECT * FROM c2update", true }, // PostgreSQL's own tree decides
        { "sqlite", "INSERT INTO t VALUES (1)", false },
        { "sqlite", "UPDATE t SET a = 1", false },
        { "sqlite", "DELETE FROM t", false },
        { "sqlite", "selectx 1", false },
        { "sqlite", "", false },
        { "sqlite", " \n ", false },
    });
}

TEST(ReadOnlyCommand, CommentsBeforeTheFirstWordFollowEachEngine)
{
    check({
        { "sqlite", "-- note\nSELECT 1", true },
        { "sqlite", "/* a */ (select 1)", true },
        { "postgres", "/* a /* b */ c */ select 1", true },
        { "postgres", "/* a /* b */ delete from t */ select 1", true },
        { "mysql", "/* a /* b */ delete from t", false }, // MySQL comments do not nest
        { "mysql", "# note\nselect 1", true },
        { "sqlite", "# note\nselect 1", false },
        { "mysql", "/*! DELETE FROM t */", false }, // MySQL runs what such a comment holds
        { "mysql", "/*!50000 SELECT 1 */", false },
        { "sqlite", "-- only a comment", false },
    });
}

TEST(ReadOnlyCommand, StatementsThatActOutsideAReadOnlySessionAreRefused)
{
    check({
        // SELECT ... INTO: a file on the server, or a new table; "into" is tested as a word.
        { "mysql", "SELECT * INTO x FROM t", false },
        { "mysql", "SELECT 1 INTO\nOUTFILE '/tmp/x'", false },
        { "mysql", "SELECT 1\tINTO DUMPFILE '/tmp/x'", false },
        { "mysql", "SELECT 1 /* c */INTO OUTFILE '/tmp/x'", false },
        { "mysql", "SELECT 1 /*!50000INTO OUTFILE '/tmp/x' */", false },
        { "mysql", "SELECT 1 /*M!100000INTO OUTFILE '/tmp/x' */", false },
        { "mysql", "WITH c AS (SELECT 1) SELECT * FROM c INTO OUTFILE '/tmp/x'", false },
        { "mysql", "VALUES (1) INTO OUTFILE '/tmp/x'", false },
        { "mysql", "SELECT 1 --x\nINTO OUTFILE '/tmp/x'", false }, // "--" before a letter is no MySQL comment
        { "postgres", "SELECT 1into t2", false },                    // PostgreSQL reads "1 into"
        // The members' session keeps backslash escapes on whatever the server's mode, so the
        // backslash escapes the quote for the server as it does here: the first is one string.
        { "mysql", "SELECT 'a\\' INTO OUTFILE '/tmp/out' -- '", true },
        { "mysql", "SELECT 'a\\' , ' INTO OUTFILE '", false },
        { "mysql", "SELECT 1 --\x7f\nINTO OUTFILE '/tmp/x'", false }, // "--" before DEL is a comment
        { "mysql", "SELECT 1 --\x7f'\nINTO OUTFILE '/tmp/x' -- '", false },
        { "sqlite", "VACUUM INTO '/tmp/copy.db'", false },
        { "sqlite", "select intox from t", true },
        // PostgreSQL: a second session, other sessions, server programs and files.
        { "postgres", "SELECT dblink_exec('dbname=app', 'DELETE FROM t')", false },
        { "postgres", "SELECT * FROM dblink('dbname=app', 'select 1') AS x(a int)", false },
        { "postgres", "EXPLAIN ANALYZE SELECT public.dblink_exec('', '')", false },
        { "postgres", "SELECT pg_terminate_backend(42)", false },
        { "postgres", "SELECT \"pg_terminate_backend\"(42)", false },
        { "postgres", "SELECT pg_catalog.pg_cancel_backend(42)", false },
        { "postgres", "COPY (SELECT 1) TO PROGRAM 'touch /tmp/x'", false },
        { "postgres", "SELECT lo_export(16389, '/tmp/x')", false },
        { "postgres", "SELECT pg_file_write('/tmp/x', 'y', false)", false },
        // Functions that run a statement given as text, which could spell any of the above.
        { "postgres", "SELECT query_to_xml('select 1', false, false, '')", false },
        { "postgres", "SELECT * FROM ts_stat('select 1')", false },
        { "postgres", "SELECT U&\"\\0064blink_exec\"('', '')", false },
        { "postgres", "SELECT backend_start FROM pg_stat_activity", true },
        // So could these, and set_config can give a session back the role it was switched from.
        { "postgres", "SELECT ts_rewrite('a'::tsquery, 'select ''a''::tsquery, ''b''::tsquery')", false },
        { "postgres", "SELECT * FROM crosstab('select 1, 2, 3') AS c(a int, b int)", false },
        { "postgres", "SELECT set_config('role', 'postgres', true)", false },
        { "postgres", "SELECT pg_catalog.\"set_config\"('session_authorization', 'postgres', true)", false },
        { "postgres", "SELECT pg_create_physical_replication_slot('s')", false },
        { "postgres", "SELECT txid_current()", false },
        { "postgres", "SELECT pg_read_file('/etc/passwd')", false },
    });
}

// Files of the database host are no data of the project: whatever the login may read on the
// server, no spelling of a function that reads, lists or writes them counts as a read.
TEST(ReadOnlyCommand, FunctionsOnTheHostsFilesAreNeverReads)
{
    check({
        { "mysql", "SELECT LOAD_FILE('/etc/hostname')", false },
        { "mysql", "SELECT load_file(CONCAT('/etc/', 'host', 'name'))", false },
        { "mysql", "SELECT `LOAD_FILE`('/etc/hostname')", false },
        { "mysql", "SELECT load_file /* c */ ('/etc/hostname')", false },
        { "mysql", "SELECT /*!LOAD_FILE*/('/etc/hostname')", false },
        { "mysql", "SELECT 1 /*M!100000 , load_file('/etc/hostname') */", false },
        // The backslash escapes the quote: the call is inside the string, as for the server.
        { "mysql", "SELECT 'a\\', LOAD_FILE('/etc/hostname') -- '", true },
        // A versioned comment is code or not by the server's version, unknown here: both
        // readings must pass.
        { "mysql", "SELECT 1 /*!99999 ' */, LOAD_FILE('/etc/hostname') -- '", false },
        { "mysql", "SELECT 'a\\' , ' , load_file(0x2f6574632f686f73746e616d65) -- '", false },
        { "mysql", "SELECT load_file_count FROM t", true },
        { "mysql", "SELECT * FROM t WHERE note = 'load_file(x)'", true },
        { "postgres", "SELECT pg_read_binary_file('global/pg_control')", false },
        { "postgres", "SELECT pg_catalog.\"pg_read_file\"('postgresql.conf')", false },
        { "postgres", "SELECT * FROM pg_stat_file('postgresql.conf')", false },
        { "postgres", "SELECT * FROM pg_ls_logdir()", false },
        { "postgres", "SELECT * FROM pg_catalog.pg_ls_waldir()", false },
        { "postgres", "SELECT U&\"pg\\005fstat\\005ffile\"('postgresql.conf')", false },
        { "postgres", "SELECT lo_import('/etc/hostname')", false },
        { "sqlite", "SELECT load_extension('/tmp/x.so')", false },
    });
}

// The words of a read are the engine's own tokens: names keep their "_" and digits, and
// strings, dollar quotes and comments hold no code.
TEST(ReadOnlyCommand, NamesStringsAndCommentsAreCutAsTheEngineCutsThem)
{
    check({
        { "postgres", "SELECT id FROM check_into", true },
        { "postgres", "SELECT dblink_count FROM stats", true },
        { "mysql", "SELECT file_write_count FROM t", true },
        { "sqlite", "SELECT * FROM films WHERE title = 'Into the wild'", true },
        { "mysql", "SELECT * FROM films WHERE title = 'Into the wild'", true },
        { "postgres", "SELECT * FROM films WHERE title = $$Into the wild$$", true },
        { "postgres", "SELECT * FROM films WHERE title = E'\\' into'", true },
        { "mysql", "SELECT * FROM films WHERE title = \"Into\"", true },
        { "sqlite", "SELECT 1 -- into\n", true },
        { "postgres", "SELECT 1 /* into /* nested */ into */", true },
        { "postgres", "SELECT $$ $$ INTO t2", false },
        { "postgres", "SELECT 'a''' INTO t2", false },
        { "postgres", "SELECT 'a\\' INTO t2 --'", false }, // standard strings: the backslash is a character
        { "sqlite", "SELECT [into] FROM t", true },
        { "postgres", "WITH c AS (SELECT 1) SELECT * FROM c WHERE note = 'update'", true },
        { "postgres", "WITH c AS (SELECT \"update\" FROM t) SELECT * FROM c", true },
    });
}

TEST(ReadOnlyCommand, RedisIsJudgedByItsCommandName)
{
    check({
        { "redis", "get k", true },
        { "redis", "  zrangebyscore z 0 10", true },
        { "redis", "MEMORY USAGE k", true },
        { "redis", "SET k v", false },
        { "redis", "FLUSHALL", false },
        { "redis", "CONFIG GET *", false },
        { "redis", "getx k", false },
        { "redis", "", false },
    });
}

TEST(ReadOnlyCommand, MongoIsJudgedByItsFirstKeyAndNoCollectionWritingStage)
{
    check({
        { "mongodb", R"({"find": "users"})", true },
        { "mongodb", R"({"listCollections": 1})", true },
        { "mongodb", R"({"aggregate": "o", "pipeline": [{"$match": {}}], "cursor": {}})", true },
        { "mongodb", R"({"aggregate": "o", "pipeline": [{"$out": "x"}]})", false },
        { "mongodb", R"({"aggregate": "o", "pipeline": [{"$merge": {"into": "x"}}]})", false },
        // An escape hides the stage from a search of the text, not from the parsed command.
        { "mongodb", R"({"aggregate": "o", "pipeline": [{"\u0024out": "x"}]})", false },
        { "mongodb", R"({"aggregate": "o", "pipeline": [], "pipeline": [{"\u0024merge": "x"}]})", false },
        { "mongodb", R"({"explain": {"aggregate": "o", "pipeline": [{"\u0024out": "x"}]}})", false },
        { "mongodb", R"({"explain": {"mapReduce": "o", "map": "", "reduce": "", "out": "x"}})", false },
        { "mongodb", R"({"explain": {"mapreduce": "o", "out": {"replace": "x"}}})", false },
        { "mongodb", R"({"explain": {"find": "o", "filter": {"a": {"$in": [{"$merge": 1}]}}}})", false },
        { "mongodb", R"({"filter": {}, "find": "users"})", false },
        { "mongodb", R"({"Find": "users"})", false },
        { "mongodb", R"({"insert": "users", "documents": [{}]})", false },
        { "mongodb", "[1]", false },
        { "mongodb", "{}", false },
        { "mongodb", "{\"find\": ", false },
        { "mongodb", "find users", false },
    });
}

} // namespace
} // namespace velmora
