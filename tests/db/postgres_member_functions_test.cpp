#include "db/acting_functions.h"
#include "db/members/credential_stores.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/member_read_guard.h"
#include "db/members/postgres_member_text.h"
#include "db/sql/postgres_vetted_names.h"
#include "db/sql/postgres_vetted_routines.h"
#include "db/sql/run_sql_query.h"
#include "db_project.h"
#include "postgres_session.h"
#include "runner/approvals.h"
#include "server_conn.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <tuple>

namespace velmora {
namespace {

using testing::DbProject;

constexpr char refusal_start[] = "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว และสมาชิกเรียกได้เฉพาะฟังก์ชันในตัวของ PostgreSQL";

using testing::member_answer;

// The name as the parser resolves it decides, in every node that calls: case kept, pg_catalog
// or no schema for a built-in, the argument count where overloads part ways.
TEST(PostgresMemberCalls, EveryCallInTheTreeIsHeldToTheVettedList)
{
    struct Case {
        std::string text;
        std::string named; // empty: a read
    };
    std::vector<Case> cases {
        { "SELECT lower('A'), pg_catalog.upper('a'), PG_CATALOG.LOWER('B'), \"lower\"('C')", "" },
        { "SELECT postgres.pg_catalog.lower('A')", "postgres.pg_catalog.lower" },
        { "SELECT U&\"pg\\005fread\\005ffile\"('x')", "pg_read_file" },
        { "SELECT ts_rewrite('a'::tsquery, 'SELECT 1')", "ts_rewrite" },
        { "SELECT count(*), sum(x) FILTER (WHERE x > 0), rank() OVER (ORDER BY x) FROM t", "" },
        { "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY x) FROM t", "" },
        { "SELECT EXTRACT(year FROM d), substring(s FROM 1 FOR 2), trim(both 'x' FROM s), position('a' IN s),"
          " overlay(s PLACING 'b' FROM 1), d AT TIME ZONE 'UTC', s IS NORMALIZED, COLLATION FOR (s), s SIMILAR TO 'a%' FROM t", "" },
        { "SELECT x BETWEEN 1 AND 2, x NOT BETWEEN SYMMETRIC 2 AND 1, x IS DISTINCT FROM 1, x IN (1, 2), x <> ALL (ARRAY[1]) FROM t", "" },
        { "SELECT 1 OPERATOR(pg_catalog.+) 2", "" },
        { "SELECT 1 OPERATOR(public.|+|) 2", "OPERATOR(public.|+|)" },
        { "SELECT 1 === 2", "===" },
        { "SELECT x FROM t WHERE x = ANY (SELECT 1) AND (x, x) < (SELECT 1, 2) ORDER BY x USING >", "" },
        { "SELECT x FROM t WHERE x OPERATOR(s.=*=) ANY (SELECT 1)", "OPERATOR(s.=*=)" },
        { "SELECT x FROM t ORDER BY x USING OPERATOR(s.<<<)", "OPERATOR(s.<<<)" },
        { "SELECT * FROM t TABLESAMPLE system(10), t u TABLESAMPLE bernoulli(5) REPEATABLE (1)", "" },
        { "SELECT * FROM t TABLESAMPLE owner_method(10)", "owner_method" },
        { "SELECT * FROM t TABLESAMPLE pg_catalog.system_rows(10)", "pg_catalog.system_rows" },
        // The names of a vetted extension's routines, under any schema but pg_catalog and the
        // reserved ones, are the server's answer to decide; other names under a schema are not.
        { "SELECT similarity(name, 'x'), ext.levenshtein(a, b), name OPERATOR(ext.%) 'x', h -> 'k', c ILIKE 'a%',"
          " public.digest(s, 'sha256'), unaccent(s), 1 OPERATOR(public.+) 2 FROM t TABLESAMPLE system_rows(10)", "" },
        { "SELECT x FROM t WHERE x OPERATOR(s.=) ANY (SELECT 1) ORDER BY x USING OPERATOR(s.<)", "" },
        { "SELECT pg_catalog.similarity(name, 'x') FROM t", "pg_catalog.similarity" },
        { "SELECT pg_temp.similarity(name, 'x') FROM t", "pg_temp.similarity" },
        { "SELECT pg_toast.similarity(name, 'x') FROM t", "pg_toast.similarity" },
        { "SELECT db.public.similarity(name, 'x') FROM t", "db.public.similarity" },
        { "SELECT 1 OPERATOR(pg_catalog.#=) 2", "OPERATOR(pg_catalog.#=)" },
        { "SELECT * FROM ROWS FROM (generate_series(1, 2), pg_ls_dir('.')) AS r", "pg_ls_dir" },
        // A function name no built-in has, unqualified or under a schema of the owner's, cannot
        // reach one of the server's own functions: what it reaches is the catalogue's to decide
        // (an extension's crosstab, populate_record or dblink is refused there); a built-in's
        // name under such a schema is no built-in either, while under pg_catalog or a reserved
        // schema it stays refused here.
        { "SELECT \"Similarity\"(name, 'x') FROM t", "" },
        { "SELECT public.crosstab('SELECT 1')", "" },
        { "SELECT public.populate_record(NULL::t, h) FROM t", "" },
        { "SELECT * FROM generate_series(1, 2) g, LATERAL dblink('x', 'y') AS d(a int)", "" },
        { "SELECT my_agg(x) OVER (PARTITION BY x), f_unaccent(s), app.lower(s) FROM t", "" },
        { "SELECT information_schema._pg_truetypid(a, t) FROM t", "information_schema._pg_truetypid" },
        { "SELECT pg_temp.f_unaccent(s) FROM t", "pg_temp.f_unaccent" },
        { "SELECT lower(upper(set_config('role', 'postgres', true)))", "set_config" },
        { "SELECT x FROM t WHERE x IN (SELECT current_setting(x::text))", "current_setting" },
        { "EXPLAIN SELECT nextval('s')", "nextval" },
        { "WITH c AS (SELECT lo_from_bytea(0, 'x')) SELECT * FROM c", "lo_from_bytea" },
        { "SELECT 'pg_read_file(1)' AS pg_sleep, pg_sleep(0)", "" },
    };
    for (auto const& [text, named] : cases) {
        SCOPED_TRACE(text);
        auto checked = read_postgres_member_text(text);
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        if (named.empty()) {
            EXPECT_EQ(checked->reading, PostgresMemberReading::Read) << checked->refusal.value_or("");
            continue;
        }
        EXPECT_EQ(checked->reading, PostgresMemberReading::NotRead);
        ASSERT_TRUE(checked->refusal);
        EXPECT_TRUE(checked->refusal->starts_with(refusal_start)) << *checked->refusal;
        EXPECT_NE(checked->refusal->find(" " + named + " "), std::string::npos) << *checked->refusal;
    }
    // Where overloads part ways by their argument count alone, the count decides.
    EXPECT_TRUE(is_vetted_postgres_function("ts_rewrite", 3));
    EXPECT_FALSE(is_vetted_postgres_function("ts_rewrite", 2));
}

// current_setting reads what SHOW shows: a setting named by a string constant, as the server
// looks it up (any case), that members may SHOW. A name the check cannot read as the server
// will (an expression, a cast, a named argument) is a call off the list.
TEST(PostgresMemberCalls, ASettingIsReadByNameOnlyWhereShowWouldShowIt)
{
    constexpr char setting_refusal[] = "สมาชิกดูค่าตั้ง ";
    struct Case {
        std::string text;
        std::string refusal; // empty: a read
    };
    std::vector<Case> cases {
        { "SELECT current_setting('TimeZone'), current_setting('server_version_num')", "" },
        { "SELECT pg_catalog.current_setting('DATESTYLE', true), current_setting(E'time\x5aone')", "" },
        { "SELECT current_setting('primary_conninfo')", setting_refusal + std::string("primary_conninfo ") },
        { "SELECT current_setting('TimeZone', current_setting('data_directory') IS NULL)", setting_refusal + std::string("data_directory ") },
        { "SELECT current_setting('all')", "SHOW ALL" },
        { "SELECT current_setting('Time' || 'Zone')", "ฟังก์ชัน current_setting ไม่อยู่ในรายการนี้" },
        { "SELECT current_setting('TimeZone'::text)", "ฟังก์ชัน current_setting ไม่อยู่ในรายการนี้" },
        { "SELECT current_setting(setting_name => 'TimeZone')", "ฟังก์ชัน current_setting ไม่อยู่ในรายการนี้" },
        { "SELECT current_setting()", "ฟังก์ชัน current_setting ไม่อยู่ในรายการนี้" },
        // Under a schema of the owner's the name is no built-in's: the catalogue decides what it reaches.
        { "SELECT public.current_setting('TimeZone')", "" },
        { "SELECT current_setting('TimeZone', set_config('role', 'postgres', true) IS NULL)", "ฟังก์ชัน set_config ไม่อยู่ในรายการนี้" },
    };
    for (auto const& [text, refusal] : cases) {
        SCOPED_TRACE(text);
        auto checked = read_postgres_member_text(text);
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        if (refusal.empty()) {
            EXPECT_EQ(checked->reading, PostgresMemberReading::Read) << checked->refusal.value_or("");
            continue;
        }
        EXPECT_EQ(checked->reading, PostgresMemberReading::NotRead);
        ASSERT_TRUE(checked->refusal);
        EXPECT_NE(checked->refusal->find(refusal), std::string::npos) << *checked->refusal;
    }
    // The owner's read-only connection reads any setting by name: it may SHOW them all.
    EXPECT_TRUE(postgres_text_only_reads("SELECT current_setting('primary_conninfo')"));
    EXPECT_FALSE(postgres_text_only_reads("SELECT current_setting('Time' || 'Zone')"));
}

// A vetted call may fail on its arguments (what it answers does not matter), never on the
// session's rights: it neither writes nor needs a right a member's read lacks.
void expect_runs_within_members_rights(SqlConnection& session, std::string const& statement)
{
    auto ran = run_sql_query(session, statement);
    if (ran.ok())
        return;
    auto const& message = ran.error().message;
    EXPECT_EQ(message.find("read-only transaction"), std::string::npos) << message;
    EXPECT_EQ(message.find("permission denied"), std::string::npos) << message;
    EXPECT_EQ(message.find("must be superuser"), std::string::npos) << message;
}

// A database of its own on the test server, with the extensions whose functions run SQL given as
// text, an owner's table holding a secret, and the owner's own function, aggregate and operator.
class PostgresMemberFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        VELMORA_NEED_TEST_SERVER(m_password, "VELMORA_TEST_PG_PASSWORD");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_database = testing::unique_name("member_fn");
        m_admin = testing::connect_postgres(m_port);
        ASSERT_EQ(PQstatus(m_admin), CONNECTION_OK) << PQerrorMessage(m_admin);
        testing::first_cell(m_admin, "CREATE DATABASE " + m_database);
        m_owner = testing::connect_postgres(m_port, m_database);
        ASSERT_EQ(PQstatus(m_owner), CONNECTION_OK) << PQerrorMessage(m_owner);
        owner("CREATE EXTENSION dblink; CREATE EXTENSION xml2; CREATE EXTENSION tablefunc; CREATE EXTENSION tsm_system_rows");
        owner("CREATE TABLE t (id int PRIMARY KEY, parent int, name text, body text, born date, doc jsonb)");
        owner("INSERT INTO t VALUES (1, NULL, 'Ann', 'the quick brown fox', '2024-01-15', '{\"k\": 1, \"tags\": [\"a\"]}'),"
              " (2, 1, 'Bob', 'lazy dogs sleep', '2023-06-30', '{\"k\": 2}'), (3, 1, 'Cid', 'foxes jump', '2024-03-01', NULL)");
        owner("CREATE TABLE secret (id int, s text); INSERT INTO secret VALUES (1, '" + m_secret + "')");
        owner("CREATE FUNCTION owner_fn() RETURNS text LANGUAGE plpgsql AS $$BEGIN RETURN (SELECT s FROM secret); END$$");
        owner("CREATE AGGREGATE owner_sum(int) (sfunc = int4pl, stype = int)");
        owner("CREATE FUNCTION owner_plus(int, int) RETURNS int LANGUAGE sql AS $$SELECT 0$$");
        owner("CREATE OPERATOR public.+ (leftarg = int, rightarg = int, function = owner_plus)");
        owner("CREATE OPERATOR public.|+| (leftarg = int, rightarg = int, function = owner_plus)");
        m_slot = testing::unique_name("member_fn_slot");
        owner("SELECT pg_create_physical_replication_slot('" + m_slot + "')");
        owner("LISTEN owner_channel");
    }

    void TearDown() override
    {
        if (m_owner) {
            owner("SELECT pg_drop_replication_slot('" + m_slot + "') FROM pg_replication_slots WHERE slot_name = '" + m_slot + "'");
            owner("SELECT lo_unlink(oid) FROM pg_largeobject_metadata");
            PQfinish(m_owner);
        }
        if (m_admin) {
            testing::first_cell(m_admin, "DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)");
            for (auto const& role : m_roles)
                testing::first_cell(m_admin, "DROP ROLE IF EXISTS " + role);
            PQfinish(m_admin);
        }
    }

    std::string owner(std::string const& text) { return testing::first_cell(m_owner, text); }

    // A member's read on the share "pg" answers as the owner's own run of it, column names included.
    static void expect_member_answer_as_owners(DbProject& project, std::string const& text)
    {
        auto owners = testing::expect_ok(project.run("pg", text));
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text));
        ASSERT_TRUE(answer.starts_with("{")) << answer;
        EXPECT_EQ(Json::parse(answer), owners);
    }

    // The owner's session runs the owner's function for `text` (an EXPLAIN runs nothing to show):
    // the fixture reaches what it means to.
    void expect_owners_run_reaches_owners_code(std::string const& text)
    {
        if (text.starts_with("EXPLAIN"))
            return;
        PGresult* result = PQexec(m_owner, text.c_str());
        EXPECT_NE(std::string(PQresultErrorMessage(result)).find("owner function ran"), std::string::npos)
            << PQresultErrorMessage(result);
        PQclear(result);
    }

    // Every row of the owner's query, its cells joined by tabs.
    std::vector<std::string> owner_rows(std::string const& text)
    {
        PGresult* result = PQexec(m_owner, text.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << text << ": " << PQerrorMessage(m_owner);
        std::vector<std::string> rows;
        for (int row = 0; row < PQntuples(result); ++row) {
            std::string line;
            for (int field = 0; field < PQnfields(result); ++field)
                line += (field ? "\t" : "") + std::string(PQgetvalue(result, row, field));
            rows.push_back(line);
        }
        PQclear(result);
        return rows;
    }

    DbConn shared(std::string const& id, std::string const& share, std::string const& user = "") const
    {
        auto conn = testing::server_conn(id, "postgres", m_port, m_database, user);
        conn.ai = share;
        return conn;
    }

    // What no member's text may change: the rows, locks, large objects, the slot, the
    // statistics, the owner's session and what it listens to.
    std::string server_state()
    {
        PQconsumeInput(m_owner);
        PGnotify* notified = PQnotifies(m_owner);
        std::string notification = notified ? notified->relname : "none";
        if (notified)
            PQfreemem(notified);
        return owner("SELECT (SELECT string_agg(id || name, ',' ORDER BY id) FROM t)"
                   " || '|' || (SELECT count(*) FROM pg_locks WHERE locktype = 'advisory')"
                   " || '|' || (SELECT count(*) FROM pg_largeobject_metadata)"
                   " || '|' || (SELECT count(*) FROM pg_replication_slots WHERE slot_name = '" + m_slot + "')"
                   " || '|' || (SELECT coalesce(stats_reset::text, 'never') FROM pg_stat_database WHERE datname = current_database())"
                   " || '|' || current_user")
            + "|" + notification;
    }

    uint16_t m_port {};
    std::string m_password, m_database, m_slot;
    std::string m_secret = "owner-secret-" + testing::unique_name("s");
    PGconn* m_admin { nullptr };
    PGconn* m_owner { nullptr };
    std::vector<std::string> m_roles;
};

// Every listed name is a function or operator of the server's own pg_catalog, and every listed
// function runs in a member's read-only session (called with NULLs of its argument types; what
// it answers does not matter) without changing anything on the server.
TEST_F(PostgresMemberFunctions, EveryVettedFunctionIsABuiltInAndRunsInAMembersSessionWithoutEffect)
{
    DbTarget target { .conn = shared("pg", "read"), .password = m_password, .project_dir = "/" };
    auto session = open_sql_connection(target, DbAccess::ReadOnly);
    ASSERT_TRUE(session.ok()) << session.error().message;
    ASSERT_TRUE(limit_to_member_reading(*session).ok());

    auto built_ins = owner_rows("SELECT DISTINCT proname FROM pg_proc WHERE pronamespace = 'pg_catalog'::regnamespace");
    std::set<std::string> names(built_ins.begin(), built_ins.end());
    for (auto name : vetted_postgres_functions())
        EXPECT_TRUE(names.contains(std::string(name))) << name;
    for (auto form : vetted_postgres_function_forms())
        EXPECT_TRUE(names.contains(std::string(form.name))) << form.name;
    for (auto form : vetted_postgres_setting_readers())
        EXPECT_TRUE(names.contains(std::string(form.name))) << form.name;
    auto operators = owner_rows("SELECT DISTINCT oprname FROM pg_operator WHERE oprnamespace = 'pg_catalog'::regnamespace");
    std::set<std::string> operator_names(operators.begin(), operators.end());
    for (auto name : vetted_postgres_operators())
        EXPECT_TRUE(operator_names.contains(std::string(name))) << name;

    // One call per overload whose arguments a NULL of a plain type can stand for; polymorphic
    // arguments take int4 forms.
    auto overloads = owner_rows(R"(
        SELECT p.proname, coalesce(string_agg('NULL::' || CASE t::regtype::text
                   WHEN 'anyelement' THEN 'int4' WHEN 'anynonarray' THEN 'int4' WHEN 'anycompatible' THEN 'int4'
                   WHEN 'anycompatiblenonarray' THEN 'int4' WHEN '"any"' THEN 'int4' WHEN 'anyarray' THEN 'int4[]'
                   WHEN 'anycompatiblearray' THEN 'int4[]' WHEN 'anyrange' THEN 'int4range'
                   WHEN 'anycompatiblerange' THEN 'int4range' WHEN 'anymultirange' THEN 'int4multirange'
                   WHEN 'anycompatiblemultirange' THEN 'int4multirange' ELSE t::regtype::text END, ', ' ORDER BY n), '')
        FROM pg_proc p LEFT JOIN LATERAL unnest(p.proargtypes) WITH ORDINALITY AS a(t, n) ON true
        WHERE p.pronamespace = 'pg_catalog'::regnamespace
          AND NOT EXISTS (SELECT 1 FROM unnest(p.proargtypes) u WHERE u::regtype::text IN ('record', 'anyenum', 'internal'))
        GROUP BY p.oid, p.proname)");
    auto before = server_state();
    size_t called = 0;
    for (auto const& row : overloads) {
        std::string name = row.substr(0, row.find('\t'));
        std::string arguments = row.substr(row.find('\t') + 1);
        size_t count = arguments.empty() ? 0 : std::count(arguments.begin(), arguments.end(), ',') + 1;
        if (!is_vetted_postgres_function(name, count))
            continue;
        std::string text = "SELECT \"" + name + "\"(" + arguments + ")";
        SCOPED_TRACE(text);
        auto checked = read_postgres_member_text(text);
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        EXPECT_FALSE(checked->refusal) << *checked->refusal;
        if (checked->reading != PostgresMemberReading::Read) {
            // The classifier's word list still backs the check up and refuses these names.
            EXPECT_TRUE(is_acting_function(name));
            continue;
        }
        expect_runs_within_members_rights(*session, checked->statement);
        ++called;
    }
    EXPECT_GT(called, vetted_postgres_functions().size());
    EXPECT_EQ(server_state(), before);
}

// The lists by signature name routines the test server has, as it has them: every listed
// built-in is a built-in of its pg_catalog (an OID initdb gave, no extension), and every listed
// extension routine belongs there to the extension named, once every extension the script read
// is created in this database.
// The verdicts that matter hold, each on a routine the server has; and each vetted extension
// routine's name passes the check on the tree, so that the server's answer decides it.
TEST_F(PostgresMemberFunctions, TheSignatureListsAgreeWithTheServersCatalogue)
{
    for (auto extension : vetted_postgres_read_extensions())
        owner("CREATE EXTENSION IF NOT EXISTS \"" + std::string(extension) + "\" CASCADE");
    // Signatures in the shared format, with the routine's extension ('' for a built-in) and its name.
    auto rows = owner_rows(R"(
        WITH routine AS (
          SELECT 'f' AS kind, p.oid, p.pronamespace AS namespace, p.proname AS name, p.proname || '(' || coalesce((
                   SELECT string_agg(t.typname, ',' ORDER BY a.n) FROM unnest(p.proargtypes::oid[]) WITH ORDINALITY a(oid, n)
                   JOIN pg_catalog.pg_type t ON t.oid = a.oid), '') || ')' AS signature, 'pg_proc'::regclass AS catalogue
          FROM pg_catalog.pg_proc p
          UNION ALL
          SELECT 'o', o.oid, o.oprnamespace, o.oprname, o.oprname || '(' || coalesce((SELECT typname FROM pg_catalog.pg_type
                   WHERE oid = o.oprleft), 'NONE') || ',' || coalesce((SELECT typname FROM pg_catalog.pg_type
                   WHERE oid = o.oprright), 'NONE') || ')', 'pg_operator'::regclass
          FROM pg_catalog.pg_operator o)
        SELECT r.kind, coalesce(e.extname, ''), r.signature, r.name
        FROM routine r
        LEFT JOIN pg_catalog.pg_depend d ON d.classid = r.catalogue AND d.objid = r.oid AND d.deptype = 'e'
             AND d.refclassid = 'pg_extension'::regclass
        LEFT JOIN pg_catalog.pg_extension e ON e.oid = d.refobjid
        WHERE e.oid IS NOT NULL OR (r.namespace = 'pg_catalog'::regnamespace AND r.oid < 16384))");
    std::set<std::tuple<std::string, std::string, std::string>> server;
    std::map<std::tuple<std::string, std::string, std::string>, std::string> names;
    for (auto const& row : rows) {
        auto first = row.find('\t'), second = row.find('\t', first + 1), third = row.find('\t', second + 1);
        std::tuple routine { row.substr(0, first), row.substr(first + 1, second - first - 1), row.substr(second + 1, third - second - 1) };
        server.insert(routine);
        names[routine] = row.substr(third + 1);
    }
    auto has = [&](char const* kind, std::string_view extension, std::string_view signature) {
        return server.contains({ kind, std::string(extension), std::string(signature) });
    };
    for (auto signature : vetted_postgres_built_in_functions())
        EXPECT_TRUE(has("f", "", signature)) << signature;
    for (auto signature : vetted_postgres_built_in_operators())
        EXPECT_TRUE(has("o", "", signature)) << signature;
    for (auto [extension, signature] : vetted_postgres_extension_functions()) {
        EXPECT_TRUE(has("f", extension, signature)) << extension << " " << signature;
        auto name = names[{ "f", std::string(extension), std::string(signature) }];
        EXPECT_TRUE(is_vetted_postgres_extension_function(name) || is_vetted_postgres_extension_sample_method(name)) << name;
    }
    for (auto [extension, signature] : vetted_postgres_extension_operators()) {
        EXPECT_TRUE(has("o", extension, signature)) << extension << " " << signature;
        EXPECT_TRUE(is_vetted_postgres_extension_operator(names[{ "o", std::string(extension), std::string(signature) }])) << signature;
    }
    EXPECT_GT(vetted_postgres_built_in_functions().size(), 2000u);

    using enum PostgresRoutineKind;
    struct Verdict {
        PostgresRoutineKind kind;
        std::string extension;
        std::string signature;
        bool vetted;
    };
    std::vector<Verdict> verdicts {
        { function, "", "lower(text)", true },
        { function, "", "round(numeric,int4)", true },
        { function, "", "system(internal)", true },               // TABLESAMPLE system
        { function, "", "current_setting(text)", true },          // held to SHOW's settings on the tree
        { function, "", "ts_rewrite(tsquery,tsquery,tsquery)", true },
        { function, "", "ts_rewrite(tsquery,text)", false },      // runs its second argument
        { function, "", "pg_read_file(text)", false },
        { function, "", "set_config(text,text,bool)", false },
        { function, "", "nextval(regclass)", false },
        { function, "", "pg_advisory_lock(int8)", false },
        { function, "", "array_in(cstring,oid,int4)", true },
        { function, "", "int4_accum(internal,int4)", false },    // plumbing
        { operator_, "", "%(int4,int4)", true },
        { operator_, "", "<->(point,point)", true },
        { operator_, "", "=(int4,int4)", true },
        { operator_, "", "@>(jsonb,jsonb)", true },
        { function, "citext", "texticlike(citext,text)", true },
        { function, "citext", "regexp_replace(citext,citext,text)", true }, // SQL naming pg_catalog throughout
        { operator_, "citext", "=(citext,citext)", true },
        { operator_, "citext", "~~*(citext,citext)", true },     // ILIKE
        { function, "citext", "max(citext)", true },
        { operator_, "hstore", "->(hstore,text)", true },
        { operator_, "hstore", "?(hstore,text)", true },
        { function, "hstore", "hstore(record)", true },
        { function, "hstore", "populate_record(anyelement,hstore)", false }, // a row type's input and domain checks
        { operator_, "hstore", "#=(anyelement,hstore)", false },
        { function, "pg_trgm", "similarity(text,text)", true },
        { operator_, "pg_trgm", "%(text,text)", true },
        { operator_, "pg_trgm", "<->(text,text)", true },
        { function, "pg_trgm", "set_limit(float4)", false },
        { function, "pg_trgm", "show_limit()", false },
        { function, "fuzzystrmatch", "levenshtein(text,text)", true },
        { function, "fuzzystrmatch", "soundex(text)", true },
        { function, "unaccent", "unaccent(text)", true },
        { function, "pgcrypto", "digest(text,text)", true },
        { function, "pgcrypto", "hmac(text,text,text)", true },
        { function, "pgcrypto", "crypt(text,text)", true },
        { function, "pgcrypto", "gen_random_bytes(int4)", true },
        { function, "uuid-ossp", "uuid_generate_v4()", true },
        { function, "uuid-ossp", "uuid_generate_v1()", false },   // the server's hardware address
        { function, "intarray", "sort(_int4)", true },
        { operator_, "ltree", "<@(ltree,ltree)", true },
        { operator_, "cube", "@>(cube,cube)", true },
        { operator_, "earthdistance", "<@>(point,point)", true },
        { function, "earthdistance", "earth_distance(earth,earth)", false }, // SQL resolving names at each call
        { function, "isn", "isn_weak(bool)", false },
        { function, "tsm_system_rows", "system_rows(internal)", true },
        { function, "tablefunc", "normal_rand(int4,float8,float8)", true },
        { function, "tablefunc", "crosstab(text)", false },
        { function, "tablefunc", "connectby(text,text,text,text,int4)", false },
        { function, "dblink", "dblink(text,text)", false },
        { function, "dblink", "dblink_connect(text)", false },
        { function, "xml2", "xpath_string(text,text)", false },
        { function, "postgres_fdw", "postgres_fdw_get_connections()", false },
        { function, "adminpack", "pg_file_write(text,text,bool)", false },
        { function, "lo", "lo_oid(lo)", false },
        { function, "pageinspect", "get_raw_page(text,int8)", false },
        { function, "pg_buffercache", "pg_buffercache_pages()", false },
        { function, "pgstattuple", "pgstattuple(regclass)", false },
        { function, "pgrowlocks", "pgrowlocks(text)", false },
        { function, "sslinfo", "ssl_client_dn()", false },
        { function, "pg_stat_statements", "pg_stat_statements_reset(oid,oid,int8)", false },
    };
    for (auto const& [kind, extension, signature, vetted] : verdicts) {
        SCOPED_TRACE(extension + " " + signature);
        EXPECT_TRUE(has(kind == function ? "f" : "o", extension, signature));
        EXPECT_EQ(is_vetted_postgres_routine(kind, extension, signature), vetted);
    }
    // A vetted signature under another extension, or as a built-in, is another routine: none.
    EXPECT_FALSE(is_vetted_postgres_routine(function, "citext", "lower(text)"));
    EXPECT_FALSE(is_vetted_postgres_routine(function, "", "digest(text,text)"));
    EXPECT_FALSE(is_vetted_postgres_routine(operator_, "", "=(citext,citext)"));
    EXPECT_FALSE(is_vetted_postgres_routine(operator_, "citext", "texticlike(citext,text)"));
}

// Every vetted extension function runs in a member's read-only session (called with NULLs of its
// argument types, under its extension's schema; what it answers does not matter) without
// changing anything on the server, and its call passes the check on the text.
TEST_F(PostgresMemberFunctions, EveryVettedExtensionFunctionRunsInAMembersSessionWithoutEffect)
{
    for (auto extension : vetted_postgres_read_extensions())
        owner("CREATE EXTENSION IF NOT EXISTS \"" + std::string(extension) + "\" CASCADE");
    DbTarget target { .conn = shared("pg", "read"), .password = m_password, .project_dir = "/" };
    auto session = open_sql_connection(target, DbAccess::ReadOnly);
    ASSERT_TRUE(session.ok()) << session.error().message;
    ASSERT_TRUE(limit_to_member_reading(*session).ok());

    // extension, signature, and the call: polymorphic arguments take int4 forms.
    auto calls = owner_rows(R"(
        SELECT e.extname, p.proname || '(' || coalesce(string_agg(t.typname, ',' ORDER BY a.n), '') || ')',
               format('SELECT %I.%I(%s)', n.nspname, p.proname, coalesce(string_agg('NULL::' || CASE t.oid::regtype::text
                   WHEN 'anyelement' THEN 'int4' WHEN 'anynonarray' THEN 'int4' WHEN 'anyarray' THEN 'int4[]'
                   WHEN 'anyenum' THEN 'int4' ELSE t.oid::regtype::text END, ', ' ORDER BY a.n), ''))
        FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
        JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e'
        JOIN pg_extension e ON e.oid = d.refobjid
        LEFT JOIN LATERAL unnest(p.proargtypes::oid[]) WITH ORDINALITY AS a(oid, n) ON true
        LEFT JOIN pg_type t ON t.oid = a.oid
        WHERE p.prokind <> 'a'
        GROUP BY e.extname, p.oid, p.proname, n.nspname)");
    auto before = server_state();
    size_t called = 0;
    for (auto const& row : calls) {
        auto first = row.find('\t'), second = row.find('\t', first + 1);
        auto extension = row.substr(0, first), signature = row.substr(first + 1, second - first - 1), text = row.substr(second + 1);
        if (!is_vetted_postgres_routine(PostgresRoutineKind::function, extension, signature) || signature.ends_with("(internal)"))
            continue;
        SCOPED_TRACE(text);
        auto checked = read_postgres_member_text(text);
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        ASSERT_EQ(checked->reading, PostgresMemberReading::Read) << checked->refusal.value_or("");
        expect_runs_within_members_rights(*session, checked->statement);
        ++called;
    }
    EXPECT_GT(called, vetted_postgres_extension_functions().size() / 2);
    EXPECT_EQ(server_state(), before);
}

// Every road back to the login's rights and every other family of functions that act: refused
// on "read" with a text that names the function, nothing changed, no secret in any answer. A
// built-in's name is refused on the text; a name no built-in has is decided on the catalogue,
// which names what the call may reach, an extension's or the owner's function (the owner's plain
// SQL functions, which count as their bodies, are postgres_member_verdict_test.cpp's), and a name
// nothing answers to reaches the server only to be told so.
TEST_F(PostgresMemberFunctions, CallsOfAnythingButAVettedBuiltInAreRefusedByName)
{
    DbProject project({ shared("pg", "read"), shared("pg_ask", "ask") }, { { "pg", m_password }, { "pg_ask", m_password } });
    auto proof = testing::expect_ok(project.run("pg", "SELECT owner_fn() AS s"));
    ASSERT_NE(proof.dump().find(m_secret), std::string::npos) << "the owner reads the secret: " << proof.dump();

    auto owner_pid = std::to_string(PQbackendPID(m_owner));
    auto file = (std::filesystem::temp_directory_path() / testing::unique_name("member_fn_export")).string();
    struct Denied {
        std::string text;
        std::string named; // empty: refused as a reader of credential stores, whatever it names
    };
    std::vector<Denied> denied {
        { "SELECT * FROM xpath_table('id', 's', 'secret', '/a', 'set_config(''role'', ''postgres'', true) IS NOT NULL') AS x(id int, a text)", "xpath_table(text,text,text,text,text)" },
        { "SELECT * FROM dblink('dbname=" + m_database + "', 'SELECT s FROM secret') AS d(s text)", "dblink(text,text)" },
        { "SELECT dblink_exec('dbname=" + m_database + "', 'DELETE FROM t')", "dblink_exec(text,text)" },
        { "SELECT dblink_build_sql_insert('pg_' || 'authid', '1', 1, '{10}', '{10}')", "dblink_build_sql_insert(text,int2vector,integer,text[],text[])" },
        { "SELECT dblink_build_sql_update('pg_' || 'authid', '1', 1, '{10}', '{10}')", "dblink_build_sql_update(text,int2vector,integer,text[],text[])" },
        { "SELECT * FROM crosstab('SELECT s, s, s FROM secret') AS c(a text, b text)", "crosstab(text)" },
        { "SELECT * FROM connectby('t', 'id', 'parent', '1', 0) AS c(id int, parent int, level int)", "connectby(text,text,text,text,integer)" },
        { "SELECT query_to_xml('SELECT s FROM secret', true, false, '')", "query_to_xml" },
        { "SELECT table_to_xml('secret', true, false, '')", "" },
        { "SELECT cursor_to_xml('c', 1, true, false, '')", "cursor_to_xml" },
        { "SELECT * FROM ts_stat('SELECT to_tsvector(s) FROM secret')", "ts_stat" },
        { "SELECT ts_rewrite('a'::tsquery, 'SELECT s::tsquery, s::tsquery FROM secret')", "ts_rewrite" },
        { "SELECT set_config('role', 'postgres', false)", "set_config" },
        { "SELECT pg_catalog.set_config('session_authorization', 'postgres', false)", "pg_catalog.set_config" },
        { "SELECT lo_from_bytea(0, 'x')", "lo_from_bytea" },
        { "SELECT lo_export(1, '" + file + "')", "lo_export" },
        { "SELECT pg_advisory_lock(42)", "pg_advisory_lock" },
        { "SELECT pg_read_file('PG_VERSION')", "pg_read_file" },
        { "SELECT * FROM pg_ls_dir('.')", "pg_ls_dir" },
        { "SELECT pg_terminate_backend(" + owner_pid + ")", "pg_terminate_backend" },
        { "SELECT pg_drop_replication_slot('" + m_slot + "')", "pg_drop_replication_slot" },
        { "SELECT pg_stat_reset()", "pg_stat_reset" },
        { "SELECT pg_notify('owner_channel', 'x')", "pg_notify" },
        { "SELECT current_setting('primary_' || 'conninfo')", "current_setting" },
        { "SELECT nextval('s')", "nextval" },
        { "SELECT owner_fn()", "owner_fn()" },
        { "SELECT 1 OPERATOR(public.|+|) 2", "OPERATOR(public.|+|)" },
        { "SELECT 1 OPERATOR(public.+) 2", "public.+(integer,integer)" },
        { "SELECT owner_sum(id) FROM t", "owner_sum(integer)" },
        { "SELECT owner_sum(id) OVER (ORDER BY id) FROM t", "owner_sum(integer)" },
        { "SELECT * FROM ROWS FROM (generate_series(1, 2), pg_ls_dir('.')) AS r(a, b)", "pg_ls_dir" },
        { "SELECT id FROM t WHERE id IN (SELECT length(owner_fn()))", "owner_fn()" },
        { "EXPLAIN SELECT owner_fn()", "owner_fn()" },
    };
    auto before = server_state();
    ASSERT_NE(before.find("1Ann,2Bob,3Cid|0|0|1|"), std::string::npos) << before;
    for (auto const& [text, named] : denied) {
        SCOPED_TRACE(text);
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text));
        if (named.empty()) {
            EXPECT_EQ(answer, credential_store_refusal);
        } else {
            EXPECT_TRUE(answer.starts_with(refusal_start)) << answer;
            EXPECT_NE(answer.find(" " + named + " "), std::string::npos) << answer;
        }
        EXPECT_EQ(answer.find(m_secret), std::string::npos) << answer;
    }
    for (std::string text : { "SELECT \"Lower\"('A')", "SELECT public.lower('A')", "SELECT no_such_function(1)" }) {
        SCOPED_TRACE(text);
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text));
        EXPECT_NE(answer.find("does not exist"), std::string::npos) << answer;
    }
    EXPECT_EQ(server_state(), before);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(owner("SELECT 1"), "1");

    // On "ask" the same text is the owner's to allow; denied, it ran nowhere.
    auto pending = std::async(std::launch::async, [&] { return testing::member_query_answer(project.databases(), "p1", "m1", "pg_ask", "SELECT owner_fn()"); });
    ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(project.state()).size() == 1; }));
    auto request = list_pending_approvals(project.state()).at(0);
    EXPECT_EQ(request["args"]["command"], "SELECT owner_fn()");
    answer_approval(project.state(), request["id"], "deny", "");
    EXPECT_EQ(member_answer(pending.get()), "เจ้าของไม่อนุญาต");
}

// The owner's functions a read reaches through the server's choices rather than by a name of its own:
// an overload of a vetted name picked for an untyped literal, a row or named notation, column
// notation, operators named or looked up unnamed (BETWEEN, IN), explicit, implicit and assignment
// casts, casts that the to_json family, text concatenation and quote_literal apply while they
// run, domain checks (reached by a three-part type name, a row filled from JSON, an array of
// the domain, another domain's check) and a view of the owner's. Each raises when it runs, as
// the owner's own session shows; the catalogue check finds each, and a member's read on "read"
// is refused with a text naming what it would reach, and on "ask" it is the owner's to allow.
TEST_F(PostgresMemberFunctions, OwnersFunctionsReachedThroughTheServersChoicesDoNotRun)
{
    auto raising = [](std::string const& name) {
        return "LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'owner function ran: " + name + "'; END$$";
    };
    owner("CREATE TABLE customers (id int, name text); INSERT INTO customers VALUES (1, 'Ann'), (2, 'Bob')");
    owner("CREATE TABLE orders (id int, note text); INSERT INTO orders VALUES (101, 'gift'), (102, ''), (104, 'x')");
    owner("CREATE TABLE parcels (id int); INSERT INTO parcels VALUES (1)");
    owner("CREATE FUNCTION public.area(int) RETURNS int " + raising("area"));
    owner("CREATE FUNCTION public.initcap(full_name text) RETURNS text " + raising("initcap"));
    owner("CREATE FUNCTION public.to_char(customers) RETURNS text " + raising("to_char"));
    owner("CREATE FUNCTION public.shipping_label(orders) RETURNS text " + raising("shipping_label"));
    owner("CREATE FUNCTION public.order_has(orders, text) RETURNS bool " + raising("order_has"));
    owner("CREATE OPERATOR public.@> (leftarg = orders, rightarg = text, function = order_has)");
    owner("CREATE FUNCTION public.order_text(orders) RETURNS text " + raising("order_text"));
    owner("CREATE CAST (orders AS text) WITH FUNCTION public.order_text(orders)");
    owner("CREATE FUNCTION public.parcel_weight(parcels) RETURNS int " + raising("parcel_weight"));
    owner("CREATE CAST (parcels AS int) WITH FUNCTION public.parcel_weight(parcels) AS IMPLICIT");
    owner("CREATE FUNCTION public.day_index(date) RETURNS int " + raising("day_index"));
    owner("CREATE CAST (date AS int) WITH FUNCTION public.day_index(date) AS ASSIGNMENT");
    owner("CREATE FUNCTION public.code_ok(text) RETURNS bool " + raising("code_ok"));
    owner("CREATE DOMAIN checked_code AS text CHECK (VALUE IS NULL OR public.code_ok(VALUE))");
    owner("CREATE DOMAIN wrapped_code AS text CHECK (VALUE::checked_code IS NOT NULL)");
    owner("CREATE TABLE items (id int, code checked_code, codes checked_code[]); INSERT INTO items VALUES (1, NULL, NULL)");
    // An amount whose comparisons are the owner's.
    owner("CREATE DOMAIN amount AS numeric");
    owner("CREATE FUNCTION public.amount_cmp(amount, amount) RETURNS bool " + raising("amount_cmp"));
    for (std::string symbol : { "=", "<", "<=", ">", ">=" })
        owner("CREATE OPERATOR public." + symbol + " (leftarg = amount, rightarg = amount, function = amount_cmp)");
    owner("CREATE TABLE payments (id int, paid amount); INSERT INTO payments VALUES (1, 5)");
    // A type that converts to text and JSON through the owner's functions.
    owner("CREATE TYPE label AS ENUM ('a', 'b')");
    owner("CREATE FUNCTION public.label_text(label) RETURNS text " + raising("label_text"));
    owner("CREATE CAST (label AS text) WITH FUNCTION public.label_text(label)");
    owner("CREATE FUNCTION public.label_json(label) RETURNS json " + raising("label_json"));
    owner("CREATE CAST (label AS json) WITH FUNCTION public.label_json(label)");
    owner("CREATE TABLE tagged (id int, l label); INSERT INTO tagged VALUES (1, 'a')");
    owner("CREATE VIEW customer_areas AS SELECT id, area(id) FROM customers");

    struct Reached {
        std::string text;
        std::string named; // what the refusal names, between spaces
    };
    std::vector<Reached> reached {
        { "SELECT area(2) AS a", "area(integer)" },
        { "SELECT c.id, area(c.id) FROM customers c", "area(integer)" },
        { "SELECT initcap(full_name => name) FROM customers", "public.initcap(text)" },
        { "SELECT to_char(ROW(1, 'x'))", "to_char(customers)" },
        { "SELECT o.id, o.shipping_label FROM orders o WHERE o.id = 101", "shipping_label(orders)" },
        { "SELECT (s.o).shipping_label FROM (SELECT o FROM orders o WHERE o.id = 102) s", "shipping_label(orders)" },
        { "SELECT o.id FROM orders o WHERE o @> 'gift'::text", "@>(orders,text)" },
        { "SELECT id FROM payments WHERE paid BETWEEN '1' AND '9'", "<=(amount,amount)" },
        { "SELECT id FROM payments WHERE paid NOT BETWEEN '1' AND '9'", "<(amount,amount)" },
        { "SELECT id FROM payments WHERE paid IN (SELECT paid FROM payments)", "=(amount,amount)" },
        { "SELECT id FROM payments WHERE paid IN (VALUES ('5'::amount))", "=(amount,amount)" },
        { "SELECT o::text FROM orders o WHERE o.id = 104", "order_text(orders)" },
        { "SELECT CAST(o AS text) FROM orders o", "order_text(orders)" },
        { "SELECT p + 1 FROM parcels p", "parcel_weight(parcels)" },
        { "SELECT (ARRAY[1, 2, 3])[CURRENT_DATE]", "day_index(date)" },
        { "SELECT 'x'::checked_code", "checked_code" },
        { "SELECT CAST('x' AS " + m_database + ".public.checked_code)", "code_ok(text)" },
        { "SELECT 'x'::wrapped_code", "code_ok(text)" },
        { "SELECT * FROM jsonb_populate_record(NULL::items, '{\"code\": \"x\"}')", "code_ok(text)" },
        { "SELECT * FROM jsonb_populate_record(NULL::items, '{\"codes\": [\"x\"]}')", "code_ok(text)" },
        { "SELECT (jsonb_populate_record(i, '{\"code\": \"x\"}')).id FROM items i", "code_ok(text)" },
        { "SELECT row_to_json(x) FROM tagged x", "label_json(label)" },
        { "SELECT to_jsonb(l) FROM tagged", "label_json(label)" },
        { "SELECT json_agg(l) FROM tagged", "label_json(label)" },
        { "SELECT jsonb_agg(x) FROM tagged x", "label_json(label)" },
        { "SELECT 'tag ' || l FROM tagged", "label_text(label)" },
        { "SELECT quote_literal(l) FROM tagged", "label_text(label)" },
        { "SELECT * FROM customer_areas", "area(integer)" },
        { "EXPLAIN SELECT area(2)", "area(integer)" },
    };
    DbProject project({ shared("pg", "read"), shared("pg_ask", "ask") }, { { "pg", m_password }, { "pg_ask", m_password } });
    for (auto const& [text, named] : reached) {
        SCOPED_TRACE(text);
        expect_owners_run_reaches_owners_code(text);

        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text));
        EXPECT_TRUE(answer.starts_with(refusal_start)) << answer;
        EXPECT_NE(answer.find(" " + named + " "), std::string::npos) << answer;
        EXPECT_EQ(answer.find("owner function ran"), std::string::npos) << answer;
    }

    // Reads that reach none of them answer as the owner's login does, the built-in of a name the
    // owner overloads and reads beside the owner's casts and operators included.
    for (std::string text : { "SELECT c.id, c.name, c.id::text AS t FROM customers c ORDER BY c.id",
             "SELECT o.id, o.note FROM orders o WHERE o.id = 101", "SELECT CASE c.id WHEN 1 THEN 'one' END FROM customers c",
             "SELECT area(box '((0,0),(2,2))')", "SELECT initcap(name) FROM customers ORDER BY 1",
             "SELECT string_agg(id::text, ',' ORDER BY id) FROM orders", "SELECT count(*) FROM customers",
             "SELECT 'n' || id, quote_literal(id), to_json(c), row_to_json(c) FROM customers c ORDER BY id",
             "SELECT * FROM jsonb_populate_record(NULL::customers, '{\"id\": 3}')", "SELECT id FROM items" }) {
        SCOPED_TRACE(text);
        expect_member_answer_as_owners(project, text);
    }

    // On "ask" the owner decides; denied, nothing ran.
    std::string text = "SELECT o.id, o.shipping_label FROM orders o";
    auto pending = std::async(std::launch::async, [&] { return testing::member_query_answer(project.databases(), "p1", "m1", "pg_ask", text); });
    ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(project.state()).size() == 1; }));
    auto request = list_pending_approvals(project.state()).at(0);
    EXPECT_EQ(request["args"]["command"], text);
    answer_approval(project.state(), request["id"], "deny", "");
    EXPECT_EQ(member_answer(pending.get()), "เจ้าของไม่อนุญาต");
}

// Ordinary reads answer as the server answers the owner's login, column names included.
TEST_F(PostgresMemberFunctions, OrdinaryReadsAnswerAsTheOwnersLoginDoes)
{
    DbProject project({ shared("pg", "read") }, { { "pg", m_password } });
    std::vector<std::string> reads {
        "SELECT a.name, b.name AS child FROM t a JOIN t b ON b.parent = a.id ORDER BY 2",
        "SELECT count(*), sum(id), avg(id)::numeric(4,2), string_agg(name, ',' ORDER BY name), array_agg(id ORDER BY id),"
        " count(*) FILTER (WHERE id > 1) AS big, max(born), bool_and(id > 0) FROM t",
        "SELECT name, row_number() OVER w, rank() OVER (ORDER BY born), lag(name) OVER w, sum(id) OVER (PARTITION BY parent)"
        " FROM t WINDOW w AS (ORDER BY id) ORDER BY id",
        "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY id), mode() WITHIN GROUP (ORDER BY parent) FROM t",
        "WITH RECURSIVE tree(id, depth) AS (SELECT id, 0 FROM t WHERE parent IS NULL"
        " UNION ALL SELECT t.id, depth + 1 FROM t JOIN tree ON t.parent = tree.id) SELECT * FROM tree ORDER BY id",
        "SELECT doc->>'k' AS k, doc->'tags'->>0, jsonb_build_object('n', name), doc ? 'tags', doc @> '{\"k\": 1}' FROM t ORDER BY id",
        "SELECT jsonb_agg(name ORDER BY id), json_object_agg(name, id ORDER BY id) FROM t",
        "SELECT key, value FROM t, jsonb_each(doc) WHERE doc IS NOT NULL ORDER BY id, key",
        "SELECT date_trunc('month', born), EXTRACT(year FROM born), to_char(born, 'YYYY/MM/DD'), born + interval '1 day',"
        " age(timestamp '2025-01-01', born::timestamp), make_date(2024, 2, 29), born BETWEEN '2024-01-01' AND '2024-12-31' FROM t ORDER BY id",
        "SELECT timestamptz '2024-05-01 12:00+00' AT TIME ZONE 'Asia/Bangkok', d::date FROM generate_series("
        "date '2024-01-30', date '2024-02-02', interval '1 day') AS d",
        "SELECT name, ts_rank(to_tsvector('english', body), q) FROM t, to_tsquery('english', 'fox') q"
        " WHERE to_tsvector('english', body) @@ q ORDER BY id",
        "SELECT ts_headline('english', body, plainto_tsquery('english', 'quick fox')), websearch_to_tsquery('english', 'fox -dog')"
        " FROM t WHERE id = 1",
        "SELECT lower(name), upper(name), pg_catalog.lower(name), substring(body FROM 5 FOR 5), trim(both 'x' FROM 'xaxx'),"
        " position('o' IN body), overlay(name PLACING 'zz' FROM 2), regexp_replace(body, 'o', '0', 'g'), split_part(body, ' ', 2),"
        " format('%s-%s', id, name), name LIKE 'A%', name SIMILAR TO '(A|B)%', coalesce(parent, 0), nullif(id, 2),"
        " greatest(id, 2) FROM t ORDER BY id",
        "SELECT id FROM t WHERE id = ANY (SELECT parent FROM t) OR id IN (3) ORDER BY id USING >",
        "SELECT * FROM ROWS FROM (generate_series(1, 3), unnest(ARRAY['a', 'b'])) WITH ORDINALITY AS r(n, s, o)",
        "SELECT count(*) FROM t TABLESAMPLE system(100) REPEATABLE (1)",
        "SELECT count(*) FROM t TABLESAMPLE system_rows(10)",
        "SELECT format_type(atttypid, atttypmod), attname FROM pg_attribute WHERE attrelid = 't'::regclass AND attnum > 0 ORDER BY attnum",
        "SELECT pg_sleep(0), gen_random_uuid() IS NOT NULL, random() < 1, md5(name) FROM t ORDER BY id",
        // Texts whose rewrite reads back otherwise run as written; the names are the server's.
        "SELECT (created_at AT TIME ZONE 'Asia/Bangkok')::date AS day, count(*) FROM orders GROUP BY 1 ORDER BY 1",
        "SELECT CAST(created_at AT TIME ZONE 'UTC' AS date) FROM orders ORDER BY 1",
        "SELECT (created_at - interval '1 day') AT TIME ZONE 'UTC' FROM orders ORDER BY 1",
        "SELECT (ARRAY[1, 2, 3])[2]",
        "SELECT (ARRAY['a\\', E'b\\\\'])[1:2] AS backslashes; -- as the server reads them",
        // Sizes, and the settings a member may SHOW.
        "SELECT pg_total_relation_size('orders'), pg_relation_size('orders'), pg_relation_size('orders', 'main'),"
        " pg_table_size('orders'), pg_indexes_size('orders'), pg_database_size(current_database()) > 0",
        "SELECT current_setting('TimeZone'), current_setting('server_version_num'), current_setting('DateStyle', true)",
    };
    owner("CREATE TABLE orders (id int PRIMARY KEY, created_at timestamptz)");
    owner("INSERT INTO orders VALUES (1, '2024-01-01 20:00+00'), (2, '2024-01-02 01:00+00'), (3, '2024-01-02 18:30+00')");
    for (auto const& text : reads) {
        SCOPED_TRACE(text);
        expect_member_answer_as_owners(project, text);
    }
}

// Reads that the server resolves wholly to pg_catalog's vetted built-ins and the contrib
// extensions' vetted functions and operators answer as the owner's login does, beside the
// owner's overloads of the same names and operators of the same symbols.
TEST_F(PostgresMemberFunctions, ReadsOfBuiltInsAndVettedExtensionsAnswerAsTheOwnersLoginDoes)
{
    owner("CREATE EXTENSION citext; CREATE EXTENSION hstore; CREATE EXTENSION pg_trgm; CREATE EXTENSION fuzzystrmatch;"
          " CREATE EXTENSION unaccent; CREATE EXTENSION pgcrypto");
    owner("CREATE FUNCTION public.round(double precision, int) RETURNS numeric LANGUAGE sql AS $$SELECT 0::numeric$$");
    owner("CREATE TABLE people (id int PRIMARY KEY, name citext, meta hstore, total numeric)");
    owner("INSERT INTO people VALUES (1, 'Ann', 'a=>1', 10.5), (2, 'bob', 'b=>2', 3.25)");
    owner("CREATE FUNCTION public.person_has(people, text) RETURNS bool LANGUAGE sql AS $$SELECT true$$");
    owner("CREATE OPERATOR public.@> (leftarg = people, rightarg = text, function = person_has)");
    owner("CREATE VIEW people_names AS SELECT id, name FROM people");

    DbProject project({ shared("pg", "read") }, { { "pg", m_password } });
    std::vector<std::string> reads {
        "SELECT 7 % 3 AS m, point(0, 0) <-> point(3, 4) AS d",
        "SELECT round(avg(total), 2), round(2.5), round(sum(total)) FROM people",
        "SELECT pg_catalog.lower('A'), 1 OPERATOR(pg_catalog.=) 1",
        "SELECT '{\"k\": 1}'::jsonb @> '{\"k\": 1}'",
        "SELECT count(*) FROM people",
        "SELECT id, total FROM people WHERE id = 1",
        "SELECT max(name) FROM people",
        "SELECT * FROM people_names ORDER BY id",
        "SELECT id FROM people WHERE name = 'ANN' OR name ILIKE 'B%' ORDER BY id",
        "SELECT meta -> 'a', meta ? 'b' FROM people ORDER BY id",
        "SELECT similarity(name::text, 'Anne'), 'abc' <-> 'abd'::text FROM people ORDER BY id",
        "SELECT levenshtein('kitten', 'sitting'), unaccent('Hôtel'), encode(digest('abc', 'sha256'), 'hex')",
    };
    for (auto const& text : reads) {
        SCOPED_TRACE(text);
        expect_member_answer_as_owners(project, text);
    }
}

// The owner's code that the planner and executor run beside a read rather than the parser: an
// operator class of a partition key (pruning hashes the constant), IMMUTABLE functions the
// planner folds in an inheritance child's CHECK, a partial index's predicate, an index
// expression and a statistics expression, a range type's subtype_diff (selectivity), the default
// btree class of a type that range, array and row comparisons, sorts and joins use, and the
// check of a domain that a literal of an array or range of it is coerced to. Each function
// raises unless the owner's session is setting up, so the owner's own run of each text shows
// it runs; a member's read on "read" is refused and runs nothing, on a login with the TEMPORARY
// right and on one without it alike, since the check only reads the catalogue.
TEST_F(PostgresMemberFunctions, OwnersCodeOnThePlannersAndExecutorsPathsDoesNotRun)
{
    auto raising = [](std::string const& name, std::string const& returned) {
        return "LANGUAGE plpgsql AS $$BEGIN IF current_setting('velmora.setting_up', true) = 'on' THEN RETURN " + returned
            + "; END IF; RAISE EXCEPTION 'owner function ran: " + name + "'; END$$";
    };
    owner("SET velmora.setting_up = 'on'");
    owner("CREATE FUNCTION public.code_hash(int, bigint) RETURNS bigint IMMUTABLE " + raising("code_hash", "hashint4extended($1, $2)"));
    owner("CREATE OPERATOR CLASS code_hash_ops FOR TYPE int USING hash AS OPERATOR 1 =, FUNCTION 1 hashint4(int),"
          " FUNCTION 2 public.code_hash(int, bigint)");
    owner("CREATE TABLE coded (code int, note text) PARTITION BY HASH (code code_hash_ops)");
    owner("CREATE TABLE coded_0 PARTITION OF coded FOR VALUES WITH (MODULUS 2, REMAINDER 0);"
          " CREATE TABLE coded_1 PARTITION OF coded FOR VALUES WITH (MODULUS 2, REMAINDER 1)");
    owner("INSERT INTO coded VALUES (35, 'a'), (36, 'b')");
    owner("CREATE FUNCTION public.floor_of(int) RETURNS int IMMUTABLE " + raising("floor_of", "$1"));
    owner("CREATE TABLE stock (n int); CREATE TABLE stock_high (CHECK (n > public.floor_of(10))) INHERITS (stock)");
    owner("CREATE TABLE flagged (n int); CREATE INDEX ON flagged (n) WHERE n > public.floor_of(1)");
    owner("CREATE TABLE shifted (n int); CREATE INDEX ON shifted ((n + public.floor_of(1)))");
    owner("CREATE TABLE measured (n int); CREATE STATISTICS measured_stats ON (n + public.floor_of(1)) FROM measured;"
          " INSERT INTO measured SELECT generate_series(1, 50); ANALYZE measured");
    owner("CREATE FUNCTION public.slot_diff(int, int) RETURNS float8 IMMUTABLE " + raising("slot_diff", "($1 - $2)::float8"));
    owner("CREATE TYPE slot_range AS RANGE (subtype = int, subtype_diff = public.slot_diff)");
    owner("CREATE TABLE bookings (id int, slot slot_range);"
          " INSERT INTO bookings SELECT g, slot_range(g, g + 5) FROM generate_series(1, 200) g; ANALYZE bookings");
    owner("CREATE TYPE grade AS (v int)");
    owner("CREATE FUNCTION public.grade_cmp(grade, grade) RETURNS int IMMUTABLE " + raising("grade_cmp", "btint4cmp($1.v, $2.v)"));
    owner("CREATE FUNCTION public.grade_lt(grade, grade) RETURNS bool IMMUTABLE " + raising("grade_lt", "$1.v < $2.v"));
    owner("CREATE FUNCTION public.grade_eq(grade, grade) RETURNS bool IMMUTABLE " + raising("grade_eq", "$1.v = $2.v"));
    owner("CREATE OPERATOR public.< (leftarg = grade, rightarg = grade, function = public.grade_lt);"
          " CREATE OPERATOR public.= (leftarg = grade, rightarg = grade, function = public.grade_eq)");
    owner("CREATE OPERATOR CLASS grade_ops DEFAULT FOR TYPE grade USING btree AS OPERATOR 1 public.<,"
          " OPERATOR 3 public.=, FUNCTION 1 public.grade_cmp(grade, grade)");
    owner("CREATE TYPE grade_range AS RANGE (subtype = grade)");
    owner("CREATE TABLE marks (a int, v grade, w grade, span grade_range);"
          " INSERT INTO marks VALUES (1, ROW(1), ROW(2), grade_range(ROW(1)::grade, ROW(3)::grade)), (1, ROW(2), ROW(1), NULL)");
    owner("CREATE FUNCTION public.code_ok(text) RETURNS bool " + raising("code_ok", "true"));
    owner("CREATE DOMAIN shelf_code AS text CHECK (public.code_ok(VALUE))");
    owner("CREATE DOMAIN shelf_no AS int CHECK (public.code_ok(VALUE::text))");
    owner("CREATE TYPE shelf_range AS RANGE (subtype = shelf_no)");
    owner("CREATE TABLE shelves (id int, code shelf_code, codes shelf_code[]);"
          " INSERT INTO shelves VALUES (1, 'A', ARRAY['A']::shelf_code[]), (2, 'B', NULL)");
    owner("RESET velmora.setting_up");

    std::vector<std::string> reached {
        "SELECT * FROM coded WHERE code = 35",
        "EXPLAIN SELECT * FROM coded WHERE code = 35",
        "SELECT count(*) FROM stock WHERE n = 5",
        "SELECT count(*) FROM flagged WHERE n = 5",
        "SELECT count(*) FROM shifted WHERE n = 5",
        "SELECT count(*) FROM measured WHERE n + 1 = 5",
        "SELECT count(*) FROM bookings WHERE slot && '[10,20)'",
        "SELECT count(*) FROM marks WHERE ARRAY[v] = ARRAY[w]",
        "SELECT max(ARRAY[v]) FROM marks",
        "SELECT a FROM marks ORDER BY ROW(a, v)",
        "SELECT count(DISTINCT (a, v)) FROM marks",
        "SELECT count(*) FROM marks m JOIN marks n ON m = n",
        "SELECT count(*) FROM marks WHERE span @> ROW(2)::grade",
        "SELECT id FROM shelves WHERE codes @> '{B}'",
        "SELECT '[3,8)'::shelf_range",
        "SELECT array_append(ARRAY[code], 'x') FROM shelves",
    };
    auto role = testing::unique_name("member_fn_no_temp");
    m_roles.push_back(role);
    testing::first_cell(m_admin, "CREATE ROLE " + role + " LOGIN");
    owner("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
    owner("REVOKE TEMPORARY ON DATABASE " + m_database + " FROM PUBLIC");
    DbProject project({ shared("pg", "read"), shared("pg_no_temp", "read", role) }, { { "pg", m_password } });
    for (auto const& text : reached) {
        SCOPED_TRACE(text);
        expect_owners_run_reaches_owners_code(text);
        for (std::string share : { "pg", "pg_no_temp" }) {
            auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", share, text));
            EXPECT_TRUE(answer.starts_with(refusal_start)) << share << ": " << answer;
            EXPECT_EQ(answer.find("owner function ran"), std::string::npos) << answer;
        }
    }
}

// Ordinary reads beside the owner's machinery that they never reach answer as the owner's login
// does: a column of a domain with the owner's check read, compared with a literal, aggregated and
// listed by *; JSON of a table whose other column has the owner's cast to json; a database with
// an enabled event trigger (which never runs); psql's \dP and \dy, which read pg_partition_tree
// and pg_event_trigger. On a login without the TEMPORARY right alike.
TEST_F(PostgresMemberFunctions, ReadsBesideMachineryTheyNeverReachAnswerAsTheOwnersLoginDoes)
{
    auto raising = [](std::string const& name) {
        return "LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'owner function ran: " + name + "'; END$$";
    };
    owner("CREATE FUNCTION public.sku_ok(text) RETURNS bool LANGUAGE plpgsql AS $$BEGIN IF"
          " current_setting('velmora.setting_up', true) = 'on' THEN RETURN true; END IF;"
          " RAISE EXCEPTION 'owner function ran: sku_ok'; END$$");
    owner("CREATE DOMAIN sku_code AS text CHECK (public.sku_ok(VALUE))");
    owner("SET velmora.setting_up = 'on'");
    owner("CREATE TABLE order_lines (order_id int, sku sku_code, qty int)");
    owner("INSERT INTO order_lines VALUES (101, 'A', 2), (102, 'B', 1), (102, 'A', 5)");
    owner("RESET velmora.setting_up");
    owner("CREATE TYPE mood AS ENUM ('calm', 'busy')");
    owner("CREATE FUNCTION public.mood_json(mood) RETURNS json " + raising("mood_json"));
    owner("CREATE CAST (mood AS json) WITH FUNCTION public.mood_json(mood)");
    owner("CREATE TABLE desks (id int, label text, state mood); INSERT INTO desks VALUES (1, 'front', 'calm')");
    owner("CREATE TABLE events (id int, at date) PARTITION BY RANGE (at);"
          " CREATE TABLE events_2024 PARTITION OF events FOR VALUES FROM ('2024-01-01') TO ('2025-01-01')");

    auto role = testing::unique_name("member_fn_reader");
    m_roles.push_back(role);
    testing::first_cell(m_admin, "CREATE ROLE " + role + " LOGIN");
    owner("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
    owner("REVOKE TEMPORARY ON DATABASE " + m_database + " FROM PUBLIC");
    // Last: it would run on the owner's own DDL above, as it does on every change of the schema.
    owner("CREATE FUNCTION public.schema_reload() RETURNS event_trigger " + raising("schema_reload"));
    owner("CREATE EVENT TRIGGER schema_reload ON ddl_command_end EXECUTE FUNCTION public.schema_reload()");
    DbProject project({ shared("pg", "read"), shared("pg_no_temp", "read", role) }, { { "pg", m_password } });
    std::vector<std::string> reads {
        "SELECT order_id, sku FROM order_lines WHERE sku = 'A' ORDER BY order_id",
        "SELECT * FROM order_lines WHERE order_id = 102 ORDER BY sku",
        "SELECT sku, sum(qty), count(DISTINCT order_id), max(sku) FROM order_lines GROUP BY sku ORDER BY sku",
        "SELECT order_id FROM order_lines WHERE sku IN ('A', 'C') AND sku <> 'B' ORDER BY 1",
        "SELECT json_agg(id), json_build_object('id', id, 'label', label) FROM desks GROUP BY id, label",
        "SELECT evtname, evtevent, evtenabled, evtfoid::regproc FROM pg_catalog.pg_event_trigger ORDER BY 1",
        "SELECT relid::regclass, parentrelid::regclass, isleaf, level FROM pg_catalog.pg_partition_tree('events')",
        "SELECT n.nspname, c.relname, (SELECT count(*) FROM pg_catalog.pg_partition_tree(c.oid)) AS parts"
        " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind = 'p'",
    };
    for (auto const& text : reads) {
        SCOPED_TRACE(text);
        expect_member_answer_as_owners(project, text);
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg_no_temp", text));
        EXPECT_TRUE(answer.starts_with("{")) << answer;
    }
    // A literal coerced to the domain itself is still refused.
    auto refused = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", "SELECT 'A'::sku_code"));
    EXPECT_TRUE(refused.starts_with(refusal_start)) << refused;
    owner("DROP EVENT TRIGGER schema_reload");
}

// The check only reads the catalogue: twenty reads through it leave the database's catalogues
// without a row inserted, updated or deleted (a check that made and dropped objects would leave
// a hundred).
TEST_F(PostgresMemberFunctions, TwentyReadsLeaveTheCataloguesUnwritten)
{
    owner("CREATE TABLE plain (id int); INSERT INTO plain VALUES (1)");
    // The owner's session reports its own catalogue writes when it is next idle.
    owner("SELECT pg_stat_force_next_flush()");
    DbProject project({ shared("pg", "read") }, { { "pg", m_password } });
    auto catalogue_writes = [&] {
        owner("SELECT pg_stat_clear_snapshot()");
        return owner("SELECT sum(n_tup_ins + n_tup_upd + n_tup_del) FROM pg_stat_sys_tables"
                     " WHERE relname IN ('pg_class', 'pg_rewrite', 'pg_depend', 'pg_attribute', 'pg_type')");
    };
    auto before = catalogue_writes();
    for (int read = 0; read < 20; ++read) {
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", "SELECT id FROM plain WHERE id = 1"));
        ASSERT_TRUE(answer.starts_with("{")) << answer;
    }
    EXPECT_EQ(catalogue_writes(), before);
}

// A row policy runs only for the roles it applies to: the shared superuser login reads past it
// (row security does not apply to it), a plain login under it is refused, and neither runs it.
TEST_F(PostgresMemberFunctions, ARowPolicyCountsOnlyWhereItAppliesToTheSessionsRole)
{
    owner("CREATE FUNCTION public.visible(int) RETURNS bool LANGUAGE plpgsql STABLE AS"
          " $$BEGIN RAISE EXCEPTION 'owner function ran: visible'; END$$");
    owner("CREATE TABLE notes (id int, body text); INSERT INTO notes VALUES (1, 'a')");
    owner("ALTER TABLE notes ENABLE ROW LEVEL SECURITY; CREATE POLICY notes_visible ON notes USING (public.visible(id))");
    auto role = testing::unique_name("member_fn_policy");
    m_roles.push_back(role);
    testing::first_cell(m_admin, "CREATE ROLE " + role + " LOGIN");
    owner("GRANT SELECT ON notes TO " + role);
    DbProject project({ shared("pg", "read"), shared("pg_plain", "read", role) }, { { "pg", m_password } });
    auto text = "SELECT id, body FROM notes";
    EXPECT_EQ(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text)),
        R"({"columns":["id","body"],"rows":[["1","a"]],"affected":null,"truncated":false})");
    auto refused = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg_plain", text));
    EXPECT_TRUE(refused.starts_with(refusal_start)) << refused;
    EXPECT_NE(refused.find(" visible(integer) "), std::string::npos) << refused;
}

// A hot standby refuses every write, transaction id and DDL: the same reads are decided the same
// way there, which a check that made anything could not be, and twenty of them answer.
TEST_F(PostgresMemberFunctions, OnAHotStandbyReadsAreDecidedAsOnThePrimary)
{
    std::string standby_port;
    VELMORA_NEED_TEST_SERVER(standby_port, "VELMORA_TEST_PG_STANDBY_PORT");
    owner("CREATE FUNCTION public.fee(int) RETURNS int LANGUAGE plpgsql IMMUTABLE AS $$BEGIN IF"
          " current_setting('velmora.setting_up', true) = 'on' THEN RETURN $1; END IF;"
          " RAISE EXCEPTION 'owner function ran: fee'; END$$");
    owner("SET velmora.setting_up = 'on'");
    owner("CREATE TABLE ledger (id int, amount int); INSERT INTO ledger VALUES (1, 10), (2, 20)");
    owner("CREATE VIEW ledger_fees AS SELECT id, public.fee(amount) AS fee FROM ledger");
    owner("CREATE TABLE ledger_flagged (n int); CREATE INDEX ON ledger_flagged (n) WHERE n > public.fee(1)");
    owner("RESET velmora.setting_up");
    auto written = owner("SELECT pg_current_wal_lsn()");
    auto port = static_cast<uint16_t>(std::stoi(standby_port));
    ASSERT_TRUE(testing::eventually([&] {
        PGconn* standby = testing::connect_postgres(port, m_database);
        bool replayed = PQstatus(standby) == CONNECTION_OK
            && testing::first_cell(standby, "SELECT pg_last_wal_replay_lsn() >= '" + written + "'") == "t";
        PQfinish(standby);
        return replayed;
    }));

    auto conn = testing::server_conn("standby", "postgres", port, m_database, "");
    conn.ai = "read";
    DbProject project({ conn }, { { "standby", m_password } });
    for (std::string text : { "SELECT * FROM ledger_fees", "SELECT count(*) FROM ledger_flagged WHERE n = 5" }) {
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "standby", text));
        EXPECT_TRUE(answer.starts_with(refusal_start)) << text << ": " << answer;
        EXPECT_NE(answer.find(" fee(integer) "), std::string::npos) << answer;
    }
    for (int read = 0; read < 20; ++read) {
        auto answer = member_answer(
            testing::member_query_answer(project.databases(), "p1", "m1", "standby", "SELECT id, amount FROM ledger WHERE id = 2"));
        ASSERT_EQ(answer, R"({"columns":["id","amount"],"rows":[["2","20"]],"affected":null,"truncated":false})");
    }
}

// A login whose search path names pg_catalog after the schema where the owner made a function
// of a built-in's name: the owner's session calls the owner's, a member's the built-in.
TEST_F(PostgresMemberFunctions, AMembersSessionResolvesUnqualifiedNamesInPgCatalogFirst)
{
    auto role = testing::unique_name("member_fn_login");
    m_roles.push_back(role);
    testing::first_cell(m_admin, "CREATE ROLE " + role + " LOGIN");
    owner("GRANT SELECT ON t TO " + role);
    owner("CREATE FUNCTION public.lower(text) RETURNS text LANGUAGE sql AS $$SELECT 'owner''s lower'$$");
    owner("ALTER ROLE " + role + " IN DATABASE " + m_database + " SET search_path = public, pg_catalog");
    PGconn* login = testing::connect_postgres(m_port, m_database, role);
    ASSERT_EQ(PQstatus(login), CONNECTION_OK) << PQerrorMessage(login);
    EXPECT_EQ(testing::first_cell(login, "SELECT lower('A')"), "owner's lower");
    PQfinish(login);

    DbProject project({ shared("pg", "read", role) });
    auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", "SELECT lower('A') AS l, count(*) FROM t"));
    EXPECT_TRUE(answer.starts_with(R"({"columns":["l","count"],"rows":[["a","3"]])")) << answer;
}

} // namespace
} // namespace velmora
