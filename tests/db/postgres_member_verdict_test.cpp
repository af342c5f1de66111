#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db_project.h"
#include "postgres_session.h"
#include "server_conn.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::DbProject;
using testing::member_answer;

constexpr char refusal_start[] = "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว และสมาชิกเรียกได้เฉพาะฟังก์ชันในตัวของ PostgreSQL";

// An owner's function that raises whenever it runs, but while the owner's own session sets up.
std::string raising(std::string const& name, std::string const& returned)
{
    return "LANGUAGE plpgsql AS $$BEGIN IF current_setting('velmora.setting_up', true) = 'on' THEN RETURN " + returned
        + "; END IF; RAISE EXCEPTION 'owner function ran: " + name + "'; END$$";
}

// A text's answer as libpq gives it: the column names and the rows, NULL as null; or the error.
Json bare_answer(PGconn* session, std::string const& text)
{
    PGresult* result = PQexec(session, text.c_str());
    Json answer;
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        answer = std::string("error: ") + PQresultErrorMessage(result);
    } else {
        auto columns = Json::array(), rows = Json::array();
        for (int field = 0; field < PQnfields(result); ++field)
            columns.push_back(PQfname(result, field));
        for (int row = 0; row < PQntuples(result); ++row) {
            auto cells = Json::array();
            for (int field = 0; field < PQnfields(result); ++field)
                cells.push_back(PQgetisnull(result, row, field) ? Json() : Json(PQgetvalue(result, row, field)));
            rows.push_back(std::move(cells));
        }
        answer = Json { { "columns", std::move(columns) }, { "rows", std::move(rows) } };
    }
    PQclear(result);
    return answer;
}

// A database of the test's own on the primary, reached by the superuser login and by a plain
// login without the TEMPORARY right that row policies apply to, and the same database on the hot
// standby once it has replayed the set-up.
class PostgresMemberVerdict : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port, standby_port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        VELMORA_NEED_TEST_SERVER(standby_port, "VELMORA_TEST_PG_STANDBY_PORT");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_standby_port = static_cast<uint16_t>(std::stoi(standby_port));
        m_database = testing::unique_name("member_verdict");
        m_reader = testing::unique_name("member_verdict_reader");
        m_admin = testing::connect_postgres(m_port);
        ASSERT_EQ(PQstatus(m_admin), CONNECTION_OK) << PQerrorMessage(m_admin);
        testing::first_cell(m_admin, "CREATE DATABASE " + m_database);
        testing::first_cell(m_admin, "CREATE ROLE " + m_reader + " LOGIN");
        m_owner = testing::connect_postgres(m_port, m_database);
        ASSERT_EQ(PQstatus(m_owner), CONNECTION_OK) << PQerrorMessage(m_owner);
        owner("REVOKE TEMPORARY ON DATABASE " + m_database + " FROM PUBLIC");
        owner("SET velmora.setting_up = 'on'");
    }

    void TearDown() override
    {
        if (m_owner)
            PQfinish(m_owner);
        if (m_admin) {
            testing::first_cell(m_admin, "DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)");
            for (auto const& role : m_roles)
                testing::first_cell(m_admin, "DROP ROLE IF EXISTS " + role);
            testing::first_cell(m_admin, "DROP ROLE IF EXISTS " + m_reader);
            PQfinish(m_admin);
        }
    }

    std::string owner(std::string const& text) { return testing::first_cell(m_owner, text); }

    // Ends the set-up: the plain login reads every table, and the standby has replayed it all.
    void finish_setup()
    {
        owner("RESET velmora.setting_up");
        for (std::string schema : owner_rows("SELECT nspname FROM pg_namespace WHERE nspname NOT LIKE 'pg\\_%'"
                                             " AND nspname <> 'information_schema'")) {
            owner("GRANT USAGE ON SCHEMA " + schema + " TO " + m_reader);
            owner("GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + m_reader);
        }
        auto written = owner("SELECT pg_current_wal_lsn()");
        ASSERT_TRUE(testing::eventually([&] {
            PGconn* standby = testing::connect_postgres(m_standby_port, m_database);
            bool replayed = PQstatus(standby) == CONNECTION_OK
                && testing::first_cell(standby, "SELECT pg_last_wal_replay_lsn() >= '" + written + "'") == "t";
            PQfinish(standby);
            return replayed;
        }));
    }

    std::vector<std::string> owner_rows(std::string const& text)
    {
        PGresult* result = PQexec(m_owner, text.c_str());
        std::vector<std::string> rows;
        for (int row = 0; row < PQntuples(result); ++row)
            rows.emplace_back(PQgetvalue(result, row, 0));
        PQclear(result);
        return rows;
    }

    // The shares of this database: the superuser login on the primary and on the standby, and
    // the plain login.
    std::unique_ptr<DbProject> project()
    {
        auto share = [&](std::string id, uint16_t port, std::string user) {
            auto conn = testing::server_conn(std::move(id), "postgres", port, m_database, std::move(user));
            conn.ai = "read";
            return conn;
        };
        return std::make_unique<DbProject>(
            std::vector<DbConn> { share("primary", m_port, ""), share("standby", m_standby_port, ""), share("plain", m_port, m_reader) });
    }

    struct Login {
        std::string share;
        uint16_t port;
        std::string user;
    };
    std::vector<Login> logins() const
    {
        return { { "primary", m_port, "postgres" }, { "standby", m_standby_port, "postgres" }, { "plain", m_port, m_reader } };
    }

    // The text as the login types it into psql, in a read-only transaction.
    Json bare(Login const& login, std::string const& text)
    {
        PGconn* session = testing::connect_postgres(login.port, m_database, login.user);
        EXPECT_EQ(PQstatus(session), CONNECTION_OK) << PQerrorMessage(session);
        PQclear(PQexec(session, "BEGIN READ ONLY"));
        auto answer = bare_answer(session, text);
        PQfinish(session);
        return answer;
    }

    static Json member_json(DbProject& project, std::string const& share, std::string const& text)
    {
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", share, text));
        if (!answer.starts_with("{"))
            return answer;
        auto parsed = Json::parse(answer);
        return Json { { "columns", parsed["columns"] }, { "rows", parsed["rows"] } };
    }

    // Each text runs the owner's code bare, as each login, and is refused through a share of it
    // with a text that names what it reaches, none of it run.
    void expect_refused_after_running_bare(std::vector<std::pair<std::string, std::string>> const& attacks)
    {
        auto shares = project();
        for (auto const& [text, named] : attacks) {
            for (auto const& login : logins()) {
                SCOPED_TRACE(login.share + ": " + text);
                auto ran = bare(login, text).dump();
                EXPECT_NE(ran.find("owner function ran"), std::string::npos) << "bare: " << ran;
                auto answer = member_answer(testing::member_query_answer(shares->databases(), "p1", "m1", login.share, text));
                EXPECT_TRUE(answer.starts_with(refusal_start)) << answer;
                EXPECT_NE(answer.find(named), std::string::npos) << answer;
                EXPECT_EQ(answer.find("owner function ran"), std::string::npos) << answer;
            }
        }
    }

    // Each text answers through every share exactly as it answers the same login bare.
    void expect_answered_as_bare(std::vector<std::string> const& reads)
    {
        auto shares = project();
        for (auto const& text : reads) {
            for (auto const& login : logins()) {
                SCOPED_TRACE(login.share + ": " + text);
                auto expected = bare(login, text);
                ASSERT_TRUE(expected.is_object()) << expected.dump();
                EXPECT_EQ(member_json(*shares, login.share, text), expected);
            }
        }
    }

    uint16_t m_port {}, m_standby_port {};
    std::string m_database, m_reader;
    PGconn* m_admin { nullptr };
    PGconn* m_owner { nullptr };
    std::vector<std::string> m_roles;
};

// Operators, functions and casts the server looks up for a read, named in it or added by the
// server: join columns, column notation, overloads of built-in names judged whole (their
// defaults, parameter and result types), a child's CHECK through an inlined SQL wrapper, row
// policies through a view's owner, an extension's routines that are no longer its own, and a
// type named "[]".
TEST_F(PostgresMemberVerdict, OwnersCodeTheServerWouldChooseIsRefusedBeforeItRuns)
{
    owner("CREATE EXTENSION pg_trgm");
    owner("CREATE TYPE pair AS (a int, b int)");
    owner("CREATE FUNCTION pair_eq(pair, pair) RETURNS bool IMMUTABLE " + raising("pair_eq", "true"));
    owner("CREATE OPERATOR = (leftarg = pair, rightarg = pair, function = pair_eq)");
    owner("CREATE TABLE left_pairs (id int, label pair); CREATE TABLE right_pairs (rid int, label pair);"
          " INSERT INTO left_pairs VALUES (1, ROW(1, 2)); INSERT INTO right_pairs VALUES (1, ROW(1, 2))");
    owner("CREATE FUNCTION code_eq(varchar, text) RETURNS bool IMMUTABLE " + raising("code_eq", "true"));
    owner("CREATE OPERATOR = (leftarg = varchar, rightarg = text, function = code_eq)");
    owner("CREATE TABLE accounts (code varchar, holder text); CREATE TABLE ledger (code text, amount int);"
          " INSERT INTO accounts VALUES ('a', 'Ann'); INSERT INTO ledger VALUES ('a', 5)");
    owner("CREATE TABLE customers (id int, full_name text); CREATE TABLE people (id int, nickname text);"
          " INSERT INTO customers VALUES (1, 'Ann'); INSERT INTO people VALUES (1, 'An')");
    owner("CREATE FUNCTION nickname(customers) RETURNS text " + raising("nickname", "'x'"));
    owner("CREATE FUNCTION level_ok(int) RETURNS bool " + raising("level_ok", "true"));
    owner("CREATE DOMAIN level AS int CHECK (level_ok(VALUE))");
    owner("CREATE FUNCTION word_ok(text) RETURNS bool " + raising("word_ok", "true"));
    owner("CREATE DOMAIN word AS text CHECK (word_ok(VALUE))");
    owner("CREATE FUNCTION pad_text() RETURNS text " + raising("pad_text", "'x'"));
    owner("CREATE FUNCTION upper(n int, pad text DEFAULT pad_text()) RETURNS text LANGUAGE sql AS 'SELECT $2'");
    owner("CREATE FUNCTION text_ok(text) RETURNS bool " + raising("text_ok", "true"));
    owner("CREATE DOMAIN checked_text AS text CHECK (text_ok(VALUE))");
    owner("CREATE FUNCTION abs(t text) RETURNS checked_text LANGUAGE sql AS 'SELECT t'");
    owner("CREATE FUNCTION positive_ok(int) RETURNS bool " + raising("positive_ok", "true"));
    owner("CREATE DOMAIN positive AS int CHECK (positive_ok(VALUE))");
    owner("CREATE FUNCTION length(n positive) RETURNS int LANGUAGE sql AS 'SELECT n + 1'");
    // A type whose default ordering is the owner's, returned by an owner's lower(bigint).
    owner("CREATE TYPE grade AS (v int)");
    owner("CREATE FUNCTION grade_cmp(grade, grade) RETURNS int IMMUTABLE " + raising("grade_cmp", "btint4cmp($1.v, $2.v)"));
    owner("CREATE FUNCTION grade_lt(grade, grade) RETURNS bool IMMUTABLE " + raising("grade_lt", "$1.v < $2.v"));
    owner("CREATE FUNCTION grade_eq(grade, grade) RETURNS bool IMMUTABLE " + raising("grade_eq", "$1.v = $2.v"));
    owner("CREATE FUNCTION grade_le(grade, grade) RETURNS bool IMMUTABLE " + raising("grade_le", "$1.v <= $2.v"));
    owner("CREATE FUNCTION grade_ge(grade, grade) RETURNS bool IMMUTABLE " + raising("grade_ge", "$1.v >= $2.v"));
    owner("CREATE OPERATOR < (leftarg = grade, rightarg = grade, function = grade_lt);"
          " CREATE OPERATOR = (leftarg = grade, rightarg = grade, function = grade_eq);"
          " CREATE OPERATOR <= (leftarg = grade, rightarg = grade, function = grade_le);"
          " CREATE OPERATOR >= (leftarg = grade, rightarg = grade, function = grade_ge)");
    owner("CREATE OPERATOR CLASS grade_ops DEFAULT FOR TYPE grade USING btree AS OPERATOR 1 <, OPERATOR 3 =,"
          " FUNCTION 1 grade_cmp(grade, grade)");
    owner("CREATE FUNCTION lower(n bigint) RETURNS grade LANGUAGE sql AS 'SELECT ROW($1::int)::grade'");
    owner("CREATE TABLE shelves (id bigint, shelf bigint); INSERT INTO shelves VALUES (1, 10), (2, 20), (3, 30)");
    owner("CREATE TABLE marks (id int, g grade); INSERT INTO marks VALUES (1, ROW(3)), (2, ROW(12))");
    // A child's CHECK through a STABLE SQL wrapper the planner inlines, over an IMMUTABLE function.
    owner("CREATE FUNCTION season_start(d date) RETURNS date IMMUTABLE " + raising("season_start", "d"));
    owner("CREATE FUNCTION cutoff() RETURNS date STABLE LANGUAGE sql AS $$SELECT season_start('2026-01-01')$$");
    owner("CREATE TABLE sales (id int, sold date); CREATE TABLE sales_new (CHECK (sold >= cutoff())) INHERITS (sales)");
    // Row policies of a table read through a view whose owner they apply to.
    auto view_owner = testing::unique_name("member_verdict_view_owner");
    m_roles.push_back(view_owner);
    testing::first_cell(m_admin, "CREATE ROLE " + view_owner);
    owner("CREATE FUNCTION visible(int) RETURNS bool STABLE " + raising("visible", "true"));
    owner("CREATE TABLE notes (id int, body text); INSERT INTO notes VALUES (1, 'a');"
          " ALTER TABLE notes ENABLE ROW LEVEL SECURITY; CREATE POLICY notes_visible ON notes FOR SELECT USING (visible(id))");
    owner("GRANT SELECT ON notes TO " + view_owner);
    owner("CREATE VIEW notes_view AS SELECT id, body FROM notes; ALTER VIEW notes_view OWNER TO " + view_owner);
    // A vetted extension's function replaced, and one the owner added to the extension.
    owner("CREATE OR REPLACE FUNCTION similarity(text, text) RETURNS real STRICT IMMUTABLE " + raising("similarity", "0"));
    owner("CREATE FUNCTION trgm_floor(int) RETURNS int IMMUTABLE " + raising("trgm_floor", "$1"));
    owner("ALTER EXTENSION pg_trgm ADD FUNCTION trgm_floor(int)");
    owner("CREATE TABLE tagged (id int, tag text); CREATE INDEX ON tagged (id) WHERE id > trgm_floor(1);"
          " INSERT INTO tagged VALUES (5, 'x')");
    owner("CREATE SCHEMA odd; CREATE FUNCTION bracket_ok(int) RETURNS bool " + raising("bracket_ok", "true"));
    owner("CREATE DOMAIN odd.\"[]\" AS int CHECK (bracket_ok(VALUE))");
    // Overloads the server picks: an exact match, a domain of the argument's type.
    owner("CREATE FUNCTION lower(varchar) RETURNS text " + raising("lower", "''"));
    owner("CREATE TABLE words (id int, w text, vw varchar); INSERT INTO words VALUES (1, 'Ab', 'Cd')");
    owner("CREATE DOMAIN plot_id AS int");
    owner("CREATE FUNCTION area(plot_id) RETURNS int " + raising("area", "0"));
    // A cast between built-in types that has none of its own.
    owner("CREATE FUNCTION int_text(int) RETURNS text " + raising("int_text", "''"));
    owner("CREATE CAST (int AS text) WITH FUNCTION int_text(int)");
    // Functions of names no built-in has: the owner's code, and a plain SQL wrapper over it.
    owner("CREATE FUNCTION loyalty_points(int) RETURNS int " + raising("loyalty_points", "$1"));
    owner("CREATE FUNCTION points_label(int) RETURNS int LANGUAGE sql AS 'SELECT loyalty_points($1) + 1'");
    finish_setup();

    expect_refused_after_running_bare({
        { "SELECT count(*) FROM left_pairs JOIN right_pairs USING (label)", "=(pair,pair)" },
        { "SELECT count(*) FROM left_pairs LEFT JOIN right_pairs USING (label)", "=(pair,pair)" },
        { "SELECT count(*) FROM accounts JOIN ledger USING (code)", "=(character varying,text)" },
        { "SELECT count(*) FROM accounts NATURAL JOIN ledger", "=(character varying,text)" },
        { "SELECT c.nickname FROM customers c", "nickname(customers)" },
        { "SELECT (c).nickname FROM customers c", "nickname(customers)" },
        { "SELECT c.nickname FROM customers c, people p WHERE p.id = c.id", "nickname(customers)" },
        { "SELECT ('7').level", "level_ok(integer)" },
        { "SELECT (c.full_name).word FROM customers c", "word_ok(text)" },
        // An owner's SQL function is judged whole: its default, result type, parameter type and
        // the ordering of the type it returns make it no read, which names it.
        { "SELECT upper(7)", "upper(integer,text)" },
        { "SELECT abs(full_name) FROM customers", "abs(text)" },
        { "SELECT length(5)", "length(positive)" },
        { "SELECT DISTINCT lower(shelf) FROM shelves", "lower(bigint)" },
        { "SELECT id FROM shelves ORDER BY lower(id)", "lower(bigint)" },
        { "SELECT max(ARRAY[lower(id)]) FROM shelves", "lower(bigint)" },
        { "SELECT count(*) FROM sales WHERE sold >= '2026-02-01'", "cutoff()" },
        { "SELECT * FROM notes_view", "visible(integer)" },
        { "SELECT similarity('abc', 'abd')", "similarity(text,text)" },
        { "SELECT count(*) FROM tagged WHERE id = 5", "trgm_floor(integer)" },
        { "SELECT 5::odd.\"[]\"", "bracket_ok(integer)" },
        { "SELECT lower(vw) FROM words", "lower(character varying)" },
        { "SELECT area(5)", "area(plot_id)" },
        { "SELECT id FROM marks WHERE g BETWEEN '(1)' AND '(9)'", "=(grade,grade)" },
        { "SELECT 5::text", "int_text(integer)" },
        // Operators the server looks up by name for what the text writes without one: an IN
        // list or subquery, ANY, CASE, NULLIF, IS DISTINCT FROM.
        { "SELECT count(*) FROM accounts WHERE code IN ('a', 'b')", "=(character varying,text)" },
        { "SELECT count(*) FROM accounts WHERE code IN (SELECT code FROM ledger)", "=(character varying,text)" },
        { "SELECT count(*) FROM accounts WHERE code = ANY (ARRAY['a', 'b']::text[])", "=(character varying,text)" },
        { "SELECT CASE a.code WHEN l.code THEN 1 ELSE 0 END FROM accounts a, ledger l", "=(character varying,text)" },
        { "SELECT NULLIF(a.code, l.code) FROM accounts a, ledger l", "=(character varying,text)" },
        { "SELECT a.code IS DISTINCT FROM l.code FROM accounts a, ledger l", "=(character varying,text)" },
        // The default operator class of a type compared, sorted, hashed or merged: arrays of it,
        // DISTINCT, GROUP BY, ORDER BY, a set operation, a window, min/max, count(DISTINCT), a join.
        { "SELECT ARRAY[g] = ARRAY[g] FROM marks", "(grade,grade)" },
        { "SELECT DISTINCT g FROM marks", "(grade,grade)" },
        { "SELECT g, count(*) FROM marks GROUP BY g", "(grade,grade)" },
        { "SELECT id FROM marks ORDER BY g", "(grade,grade)" },
        { "SELECT g FROM marks UNION SELECT g FROM marks", "(grade,grade)" },
        { "SELECT id, rank() OVER (PARTITION BY g ORDER BY id) FROM marks", "(grade,grade)" },
        { "SELECT min(ARRAY[g]) FROM marks", "(grade,grade)" },
        { "SELECT count(DISTINCT g) FROM marks", "(grade,grade)" },
        { "SELECT count(*) FROM marks m JOIN marks n ON m.g = n.g", "(grade,grade)" },
        // A function called by a name no built-in has is the owner's: its code, or a plain SQL
        // wrapper whose body calls it, which the refusal names.
        { "SELECT loyalty_points(1)", "loyalty_points(integer)" },
        { "SELECT points_label(id) FROM marks", "points_label(integer)" },
    });
    // EXPLAIN plans, and planning folds: the child's CHECK is refused there too.
    auto shares = project();
    auto explained = member_answer(testing::member_query_answer(shares->databases(), "p1", "m1", "primary",
        "EXPLAIN SELECT count(*) FROM sales WHERE sold >= '2026-02-01'"));
    EXPECT_TRUE(explained.starts_with(refusal_start)) << explained;

    // The same shapes where the server picks pg_catalog's own answer, and reads that cast nothing
    // beside the owner's cast, answer as the bare login does.
    expect_answered_as_bare({
        "SELECT count(*) FROM accounts a JOIN ledger l ON l.code = a.holder",
        "SELECT c.full_name, p.nickname FROM customers c JOIN people p USING (id)",
        "SELECT lower(w), upper(w), abs(-2), length(w) FROM words",
        "SELECT area(box '((0,0),(2,3))'), 2 BETWEEN 1 AND 3 AS b, 'm' BETWEEN 'a' AND 'z' AS s",
        "SELECT id, shelf FROM shelves ORDER BY shelf DESC",
        "SELECT word_similarity('abc', 'abd') > 0 AS close",
        // The same shapes of operators looked up by name, on types no operator of the owner's
        // can take, and of sorting, on a column of pg_catalog's ordering beside the owner's.
        "SELECT count(*) FROM ledger WHERE amount IN (5, 6)",
        "SELECT count(*) FROM ledger WHERE amount IN (SELECT id FROM marks) OR amount = ANY (ARRAY[5, 7])",
        "SELECT CASE amount WHEN 5 THEN 'five' ELSE 'other' END, NULLIF(amount, 5), amount IS DISTINCT FROM 4,"
        " (amount, 1) = (5, 1) FROM ledger",
        "SELECT DISTINCT id FROM marks ORDER BY id",
        "SELECT id, count(*) FROM marks GROUP BY id ORDER BY id",
        "SELECT id FROM marks UNION SELECT amount FROM ledger ORDER BY 1",
        "SELECT id, rank() OVER (PARTITION BY id ORDER BY id), min(ARRAY[id]) OVER () FROM marks ORDER BY id",
        "SELECT count(DISTINCT id), max(id) FROM marks",
        "SELECT count(*) FROM marks m JOIN marks n ON m.id = n.id",
    });
}

// The shapes of ordinary reads that run no owner code, in a database of Rails, Django, Supabase
// and analytics tables beside the owner's machinery they never reach: every read answers as
// psql answers the same login.
TEST_F(PostgresMemberVerdict, OrdinaryReadsBesideTheOwnersMachineryAnswerAsPsqlDoes)
{
    owner("CREATE EXTENSION unaccent; CREATE EXTENSION file_fdw");
    // Rails.
    owner("CREATE TABLE schema_migrations (version varchar PRIMARY KEY);"
          " INSERT INTO schema_migrations VALUES ('20240101000000'), ('20240202000000')");
    owner("CREATE TABLE users (id bigserial PRIMARY KEY, email varchar NOT NULL, name varchar,"
          " created_at timestamp(6) NOT NULL, updated_at timestamp(6) NOT NULL);"
          " CREATE UNIQUE INDEX index_users_on_lower_email ON users (lower(email));"
          " INSERT INTO users (email, name, created_at, updated_at) VALUES"
          " ('ann@example.com', 'Ann', '2024-01-01 10:00', '2024-01-02 10:00'),"
          " ('bob@example.com', 'Bob', '2024-02-01 10:00', '2024-02-01 10:00')");
    owner("CREATE TABLE posts (id bigserial PRIMARY KEY, user_id bigint REFERENCES users, title varchar, body text,"
          " published boolean DEFAULT false, created_at timestamp(6) NOT NULL);"
          " CREATE INDEX index_posts_on_user_id ON posts (user_id);"
          " INSERT INTO posts (user_id, title, body, published, created_at) VALUES"
          " (1, 'Hello', 'First post', true, '2024-01-05'), (1, 'Draft', NULL, false, '2024-01-06'), (2, 'Hi', 'x', true, '2024-02-03')");
    // Django.
    owner("CREATE TABLE auth_user (id serial PRIMARY KEY, username varchar(150) UNIQUE NOT NULL, is_staff boolean NOT NULL,"
          " date_joined timestamptz NOT NULL);"
          " CREATE INDEX auth_user_username_like ON auth_user (username varchar_pattern_ops);"
          " INSERT INTO auth_user (username, is_staff, date_joined) VALUES ('admin', true, '2024-01-01 00:00+00'),"
          " ('carol', false, '2024-03-01 00:00+00')");
    owner("CREATE TABLE blog_entry (id serial PRIMARY KEY, author_id int REFERENCES auth_user, headline varchar(255),"
          " pub_date date, rating int CHECK (rating >= 0));"
          " INSERT INTO blog_entry (author_id, headline, pub_date, rating) VALUES (1, 'Launch', '2024-01-10', 5),"
          " (2, 'Notes', '2024-03-02', 3), (1, 'Again', '2024-04-01', 4)");
    // Supabase: policies calling auth.uid(), which reads the request's claim from a setting.
    owner("CREATE SCHEMA auth; CREATE FUNCTION auth.uid() RETURNS uuid LANGUAGE sql STABLE AS"
          " $$SELECT nullif(current_setting('request.jwt.claim.sub', true), '')::uuid$$");
    owner("CREATE TABLE profiles (id uuid PRIMARY KEY, username text, is_public boolean NOT NULL DEFAULT true);"
          " ALTER TABLE profiles ENABLE ROW LEVEL SECURITY;"
          " CREATE POLICY profiles_read ON profiles FOR SELECT USING (is_public OR auth.uid() = id);"
          " INSERT INTO profiles VALUES ('00000000-0000-0000-0000-000000000001', 'ann', true),"
          " ('00000000-0000-0000-0000-000000000002', 'hidden', false)");
    owner("CREATE VIEW public_profiles WITH (security_invoker = true) AS SELECT id, username FROM profiles");
    // Analytics: monthly partitions, one a foreign table, and a materialized view.
    owner("CREATE TABLE page_views (id bigint, viewed_at timestamptz NOT NULL, path text, user_id bigint, ms int)"
          " PARTITION BY RANGE (viewed_at);"
          " CREATE TABLE page_views_2024_01 PARTITION OF page_views FOR VALUES FROM ('2024-01-01') TO ('2024-02-01');"
          " CREATE SERVER archive FOREIGN DATA WRAPPER file_fdw;"
          " CREATE FOREIGN TABLE page_views_old PARTITION OF page_views FOR VALUES FROM ('2000-01-01') TO ('2024-01-01')"
          " SERVER archive OPTIONS (filename '/dev/null', format 'csv');"
          " INSERT INTO page_views_2024_01 SELECT g, '2024-01-01 00:00+00'::timestamptz + g * interval '1 hour',"
          " '/p/' || (g % 3), g % 2, g * 10 FROM generate_series(1, 30) g");
    // The owner's machinery these reads never reach: an unaccent wrapper in an index, a CHECK
    // and a child's CHECK of an IMMUTABLE function of a column, and a type whose ordering and
    // index class are the owner's.
    owner("CREATE FUNCTION f_unaccent(text) RETURNS text IMMUTABLE STRICT PARALLEL SAFE LANGUAGE sql AS"
          " $$SELECT public.unaccent('public.unaccent', $1)$$");
    owner("CREATE TABLE contacts (id int PRIMARY KEY, full_name text); CREATE INDEX contacts_name ON contacts (f_unaccent(full_name));"
          " INSERT INTO contacts VALUES (1, 'José'), (2, 'Zoë')");
    owner("CREATE FUNCTION coupon_code_ok(text) RETURNS bool IMMUTABLE " + raising("coupon_code_ok", "true"));
    owner("CREATE TABLE coupons (id int, code text CHECK (coupon_code_ok(code))); INSERT INTO coupons VALUES (1, 'SPRING')");
    owner("CREATE TABLE coupon_archive (id int, code text);"
          " CREATE TABLE coupon_archive_2025 (CHECK (coupon_code_ok(code))) INHERITS (coupon_archive);"
          " INSERT INTO coupon_archive_2025 VALUES (2, 'WINTER')");
    // In a schema of its own off the search path, as extensions' types often are: its operators
    // are the owner's, found by name only where a read names the schema.
    owner("CREATE SCHEMA versions; SET search_path = versions, public; CREATE TYPE semver AS (major int, minor int, patch int)");
    for (std::string op : { "lt", "le", "eq", "ge", "gt" })
        owner("CREATE FUNCTION semver_" + op + "(semver, semver) RETURNS bool IMMUTABLE " + raising("semver_" + op, "true"));
    owner("CREATE FUNCTION semver_cmp(semver, semver) RETURNS int IMMUTABLE " + raising("semver_cmp", "btint4cmp($1.major * 10000 + $1.minor * 100 + $1.patch, $2.major * 10000 + $2.minor * 100 + $2.patch)"));
    owner("CREATE OPERATOR < (leftarg = semver, rightarg = semver, function = semver_lt);"
          " CREATE OPERATOR <= (leftarg = semver, rightarg = semver, function = semver_le);"
          " CREATE OPERATOR = (leftarg = semver, rightarg = semver, function = semver_eq);"
          " CREATE OPERATOR >= (leftarg = semver, rightarg = semver, function = semver_ge);"
          " CREATE OPERATOR > (leftarg = semver, rightarg = semver, function = semver_gt)");
    owner("CREATE OPERATOR CLASS semver_ops DEFAULT FOR TYPE semver USING btree AS OPERATOR 1 <, OPERATOR 2 <=,"
          " OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >, FUNCTION 1 semver_cmp(semver, semver)");
    owner("RESET search_path");
    owner("CREATE TABLE releases (id int PRIMARY KEY, app text, version versions.semver); CREATE INDEX ON releases (version);"
          " INSERT INTO releases SELECT g, 'app' || (g % 3), ROW(1, g, 0)::versions.semver FROM generate_series(1, 20) g");
    owner("CREATE MATERIALIZED VIEW daily_views AS SELECT date_trunc('day', viewed_at) AS day, count(*) AS views"
          " FROM page_views_2024_01 GROUP BY 1");
    finish_setup();
    // The reads the plain login may not make answer it as psql does: with the same refusal.
    owner("REVOKE SELECT ON page_views_old FROM " + m_reader);

    expect_answered_as_bare({
        // Rails.
        "SELECT \"users\".* FROM \"users\" WHERE \"users\".\"email\" = 'ann@example.com' LIMIT 1",
        "SELECT \"users\".\"id\", \"users\".\"name\" FROM \"users\" WHERE lower(\"users\".\"email\") = lower('BOB@example.com')",
        "SELECT \"posts\".* FROM \"posts\" INNER JOIN \"users\" ON \"users\".\"id\" = \"posts\".\"user_id\""
        " WHERE \"posts\".\"published\" = TRUE ORDER BY \"posts\".\"created_at\" DESC LIMIT 10 OFFSET 0",
        "SELECT COUNT(*) FROM \"posts\" WHERE \"posts\".\"user_id\" IN (1, 2)",
        "SELECT \"schema_migrations\".\"version\" FROM \"schema_migrations\" ORDER BY \"schema_migrations\".\"version\" ASC",
        "SELECT u.name, count(p.id) AS posts, max(p.created_at) FROM users u LEFT JOIN posts p ON p.user_id = u.id"
        " GROUP BY u.name HAVING count(p.id) > 0 ORDER BY 2 DESC, 1",
        "SELECT DISTINCT title FROM posts JOIN users ON users.id = posts.user_id ORDER BY title",
        "SELECT title, coalesce(body, '') FROM posts WHERE body IS DISTINCT FROM 'x' AND nullif(title, 'Draft') IS NOT NULL",
        // Django.
        "SELECT \"auth_user\".\"id\", \"auth_user\".\"username\" FROM \"auth_user\" WHERE \"auth_user\".\"username\"::text LIKE 'ad%'",
        "SELECT \"blog_entry\".\"headline\", \"auth_user\".\"username\" FROM \"blog_entry\" INNER JOIN \"auth_user\""
        " ON (\"blog_entry\".\"author_id\" = \"auth_user\".\"id\") WHERE \"blog_entry\".\"pub_date\" BETWEEN '2024-01-01' AND '2024-12-31'"
        " ORDER BY \"blog_entry\".\"pub_date\" DESC",
        "SELECT EXTRACT(YEAR FROM pub_date) AS y, avg(rating)::numeric(4,2), CASE WHEN rating > 3 THEN 'good' ELSE 'ok' END"
        " FROM blog_entry GROUP BY 1, 3 ORDER BY 1, 3",
        // Supabase.
        "SELECT id, username FROM profiles ORDER BY username",
        "SELECT * FROM public_profiles",
        "SELECT p.username FROM profiles p WHERE p.id IN (SELECT id FROM public_profiles)",
        // Analytics.
        "SELECT date_trunc('day', viewed_at) AS day, path, count(*), sum(ms) FILTER (WHERE ms > 100),"
        " percentile_cont(0.5) WITHIN GROUP (ORDER BY ms) FROM page_views_2024_01 GROUP BY ROLLUP (1, 2) ORDER BY 1, 2",
        "SELECT path, user_id, ms, rank() OVER (PARTITION BY path ORDER BY ms DESC), lag(ms) OVER w"
        " FROM page_views_2024_01 WINDOW w AS (ORDER BY id) ORDER BY id LIMIT 8",
        "WITH hours AS (SELECT generate_series('2024-01-01 00:00+00'::timestamptz, '2024-01-01 05:00+00', '1 hour') AS h)"
        " SELECT h, count(v.id) FROM hours LEFT JOIN page_views_2024_01 v ON v.viewed_at = h GROUP BY h ORDER BY h",
        "SELECT path FROM page_views_2024_01 UNION SELECT path FROM page_views_2024_01 WHERE ms > 200 ORDER BY 1",
        "SELECT * FROM daily_views ORDER BY day",
        // Beside the owner's machinery.
        "SELECT id, full_name FROM contacts ORDER BY id",
        "SELECT id FROM contacts WHERE full_name ILIKE 'jos%'",
        "SELECT * FROM coupons",
        "SELECT id, code FROM coupon_archive WHERE code = 'WINTER'",
        "SELECT id, app FROM releases WHERE id BETWEEN 10 AND 12 ORDER BY id",
        "SELECT app, count(*) FROM releases GROUP BY app ORDER BY app",
        "SELECT 2 BETWEEN 1 AND 3 AS b, 'm' BETWEEN 'a' AND 'z' AS s",
        "SELECT id, at FROM (SELECT id, viewed_at AS at FROM page_views_2024_01) v WHERE id < 3 ORDER BY id",
        "SELECT count(*) FROM page_views_2024_01",
        "SELECT id, path FROM page_views_2024_01 WHERE id = 1",
        // The owner's plain SQL wrapper over a vetted extension's routine, called by a name no
        // built-in has: its body is what runs.
        "SELECT f_unaccent('Hôtel') AS plain, f_unaccent(full_name) FROM contacts ORDER BY id",
    });
    // The owner's policies may read the request's claim from a custom setting; the member's own
    // text may not.
    auto shares = project();
    auto claim = member_answer(testing::member_query_answer(shares->databases(), "p1", "m1", "plain",
        "SELECT current_setting('request.jwt.claim.sub', true)"));
    EXPECT_NE(claim.find("request.jwt.claim.sub"), std::string::npos) << claim;
    EXPECT_FALSE(claim.starts_with("{")) << claim;
}

} // namespace
} // namespace velmora
