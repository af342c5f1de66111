#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/member_read_guard.h"
#include "db/members/postgres_catalogue_lists.h"
#include "db/members/postgres_member_text.h"
#include "db/sql/run_sql_query.h"
#include "db/sql/sql_names.h"
#include "db_project.h"
#include "postgres_session.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

constexpr char show_all_refusal[]
    = "SHOW ALL ใช้ไม่ได้ เพราะค่าตั้งที่แสดงขึ้นกับสิทธิ์ของล็อกอินที่เจ้าของแชร์ ใช้ SHOW ตามด้วยชื่อค่าตั้งทีละชื่อแทน";

std::string relation_refused(std::string const& name) { return "สมาชิกอ่าน " + name + " ไม่ได้: "; }
std::string setting_refused(std::string const& name) { return "สมาชิกดูค่าตั้ง " + name + " ไม่ได้: "; }

struct Denied {
    std::string text;
    std::string refusal_start; // the Thai text names what was refused, as the parser read it
};

// Every family a member may not read of the server's own, in the spellings PostgreSQL resolves
// to them: unqualified where the search path finds them, qualified, quoted, U& escaped.
std::vector<Denied> denied_reads()
{
    return {
        { "SELECT * FROM pg_toast.pg_toast_2619", relation_refused("pg_toast.pg_toast_2619") },
        { "SELECT chunk_data FROM pg_toast_2619", relation_refused("pg_toast_2619") },
        { "SELECT * FROM pg_toast_temp_1.x", relation_refused("pg_toast_temp_1.x") },
        { "SELECT * FROM pg_temp_3.t", relation_refused("pg_temp_3.t") },
        { "SELECT * FROM pg_temp.t", relation_refused("pg_temp.t") },
        // No schema of the owner's may start "pg_": such a schema is the server's.
        { "SELECT * FROM pg_anything.t", relation_refused("pg_anything.t") },
        { "SELECT * FROM information_schema._pg_user_mappings", relation_refused("information_schema._pg_user_mappings") },
        { "SELECT * FROM information_schema.user_mapping_options", relation_refused("information_schema.user_mapping_options") },
        // A search path may name information_schema, so its names count unqualified too.
        { "SELECT * FROM user_mapping_options", relation_refused("user_mapping_options") },
        { "SELECT * FROM information_schema.foreign_server_options", relation_refused("information_schema.foreign_server_options") },
        { "SELECT query FROM pg_stat_activity", relation_refused("pg_stat_activity") },
        { "SELECT query FROM \"pg_catalog\".\"pg_stat_activity\"", relation_refused("pg_catalog.pg_stat_activity") },
        { "SELECT * FROM PG_CATALOG.PG_STATIO_USER_TABLES", relation_refused("pg_catalog.pg_statio_user_tables") },
        { "SELECT EXISTS (SELECT 1 FROM pg_locks) AS l", relation_refused("pg_locks") },
        { "SELECT setting FROM pg_settings WHERE name = 'primary_conninfo'", relation_refused("pg_settings") },
        { "SELECT * FROM pg_file_settings", relation_refused("pg_file_settings") },
        { "SELECT * FROM pg_hba_file_rules", relation_refused("pg_hba_file_rules") },
        { "SELECT rolpassword FROM pg_authid", relation_refused("pg_authid") },
        { "TABLE pg_catalog.pg_authid", relation_refused("pg_catalog.pg_authid") },
        { "SELECT a FROM (SELECT (x).rolpassword AS a FROM pg_authid x) s", relation_refused("pg_authid") },
        { "SELECT * FROM U&\"pg\\005fshadow\"", relation_refused("pg_shadow") },
        { "SELECT * FROM U&\"pg!005fuser!005fmapping\" UESCAPE '!'", relation_refused("pg_user_mapping") },
        { "SELECT * FROM pg_user_mappings", relation_refused("pg_user_mappings") },
        { "SELECT subconninfo FROM pg_subscription", relation_refused("pg_subscription") },
        { "SELECT stavalues1 FROM pg_statistic", relation_refused("pg_statistic") },
        { "SELECT * FROM pg_statistic_ext_data", relation_refused("pg_statistic_ext_data") },
        { "SELECT histogram_bounds FROM pg_catalog.pg_stats", relation_refused("pg_catalog.pg_stats") },
        { "SELECT * FROM pg_stats_ext_exprs", relation_refused("pg_stats_ext_exprs") },
        { "SELECT * FROM pg_largeobject", relation_refused("pg_largeobject") },
        { "SELECT * FROM pg_largeobject_metadata", relation_refused("pg_largeobject_metadata") },
        { "SELECT * FROM pg_prepared_statements", relation_refused("pg_prepared_statements") },
        { "SELECT * FROM pg_prepared_xacts", relation_refused("pg_prepared_xacts") },
        { "SELECT * FROM pg_replication_slots", relation_refused("pg_replication_slots") },
        { "SELECT * FROM pg_db_role_setting", relation_refused("pg_db_role_setting") },
        { "SELECT srvoptions FROM pg_foreign_server", relation_refused("pg_foreign_server") },
        { "SELECT fdwoptions FROM pg_foreign_data_wrapper", relation_refused("pg_foreign_data_wrapper") },
        { "SELECT * FROM pg_config", relation_refused("pg_config") },
        { "SELECT rolname FROM pg_roles", relation_refused("pg_roles") },
        { "SELECT usename FROM pg_user", relation_refused("pg_user") },
        // Hidden below a join, a subquery, a CTE or an EXPLAIN, the relation is read all the same.
        { "SELECT c.relname FROM pg_class c JOIN pg_stat_user_tables s ON s.relid = c.oid", relation_refused("pg_stat_user_tables") },
        { "WITH s AS (SELECT * FROM pg_stats) SELECT 1 AS one FROM s", relation_refused("pg_stats") },
        { "EXPLAIN SELECT * FROM pg_authid", relation_refused("pg_authid") },
        // A CTE that takes a catalogue's name is taken for the catalogue: a refusal to spare.
        { "WITH pg_settings AS (SELECT 1 AS one) SELECT * FROM pg_settings", relation_refused("pg_settings") },
        { "SHOW primary_conninfo", setting_refused("primary_conninfo") },
        { "SHOW \"PRIMARY_CONNINFO\"", setting_refused("PRIMARY_CONNINFO") },
        { "SHOW data_directory", setting_refused("data_directory") },
        { "SHOW config_file", setting_refused("config_file") },
        { "SHOW hba_file", setting_refused("hba_file") },
        { "SHOW log_directory", setting_refused("log_directory") },
        { "SHOW ssl_passphrase_command", setting_refused("ssl_passphrase_command") },
        { "SHOW ALL", show_all_refusal },
        { "SHOW \"all\"", show_all_refusal },
    };
}

TEST(PostgresMemberCatalogue, CatalogueRelationsAndSettingsOffTheListsAreNoReadAndSayWhich)
{
    for (auto const& [text, refusal_start] : denied_reads()) {
        SCOPED_TRACE(text);
        auto checked = read_postgres_member_text(text);
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        EXPECT_EQ(checked->reading, PostgresMemberReading::NotRead);
        ASSERT_TRUE(checked->refusal.has_value());
        EXPECT_TRUE(checked->refusal->starts_with(refusal_start)) << *checked->refusal;
    }
}

// The owner's tables keep their names, whatever they resemble; only what resolves to the
// server's own catalogues is held to the list.
TEST(PostgresMemberCatalogue, OwnTablesAndListedCataloguesAreRead)
{
    for (std::string text : {
             "SELECT * FROM public.pg_settings",
             "SELECT * FROM \"PG_AUTHID\"",
             "SELECT * FROM app.user_mapping_options",
             "SELECT * FROM app.pg_authid",
             "SELECT * FROM tables JOIN columns USING (id)",
             "SELECT relname FROM pg_class",
             "SELECT * FROM pg_catalog.pg_attribute a JOIN pg_type t ON t.oid = a.atttypid",
             "SELECT table_name FROM information_schema.tables",
             "SELECT 'pg_authid' AS name, NULL::pg_authid AS empty",
             "SHOW search_path",
             "SHOW \"TimeZone\"",
             "SHOW TRANSACTION ISOLATION LEVEL",
         }) {
        SCOPED_TRACE(text);
        auto checked = read_postgres_member_text(text);
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        EXPECT_EQ(checked->reading, PostgresMemberReading::Read) << checked->refusal.value_or("");
    }
}

// The server's superuser shared as "read", and a login in pg_monitor; an owner's session that
// plants the secrets and proves they are there for the owner.
class PostgresCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        VELMORA_NEED_TEST_SERVER(m_password, "VELMORA_TEST_PG_PASSWORD");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_schema = testing::unique_name("member_schema");
        m_owner = testing::connect_postgres(m_port);
        ASSERT_EQ(PQstatus(m_owner), CONNECTION_OK) << PQerrorMessage(m_owner);
    }

    void TearDown() override
    {
        if (!m_owner)
            return;
        if (m_set_conninfo)
            owner("ALTER SYSTEM RESET primary_conninfo");
        owner("SELECT pg_reload_conf()");
        owner("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
        for (auto const& role : m_roles)
            owner("DROP OWNED BY " + role + "; DROP ROLE " + role);
        PQfinish(m_owner);
    }

    std::string owner(std::string const& text) { return testing::first_cell(m_owner, text); }

    DbConn shared(std::string const& id, std::string const& user) const
    {
        auto conn = db_conn(id, "postgres");
        conn.host = "127.0.0.1";
        conn.port = m_port;
        conn.user = user;
        conn.database = "postgres";
        conn.ai = "read";
        return conn;
    }

    std::string monitoring_login()
    {
        auto role = testing::unique_name("member_monitor");
        m_roles.push_back(role);
        owner("CREATE ROLE " + role + " LOGIN PASSWORD 'monitor-secret' IN ROLE pg_monitor");
        return role;
    }

    // The replication password a standby would log in with: a setting kept for superusers and
    // pg_read_all_settings. Set for the whole server, so a fresh session shows it once the
    // server has read its configuration again.
    void plant_replication_password()
    {
        m_set_conninfo = true;
        owner("ALTER SYSTEM SET primary_conninfo = 'host=elsewhere user=replicator password=replica-secret'");
        owner("SELECT pg_reload_conf()");
        ASSERT_TRUE(testing::eventually([&] {
            PGconn* fresh = testing::connect_postgres(m_port);
            PGresult* result = PQexec(fresh, "SHOW primary_conninfo");
            bool shown = PQresultStatus(result) == PGRES_TUPLES_OK
                && std::string(PQgetvalue(result, 0, 0)).find("replica-secret") != std::string::npos;
            PQclear(result);
            PQfinish(fresh);
            return shown;
        })) << "the server never showed the planted password, so its refusal below would prove nothing";
    }

    // A small schema of the owner's: five foreign keys, a view, a sequence, an enum, a check, an
    // index, a function and comments, all in a schema of the test's own.
    void make_schema()
    {
        std::string const& s = m_schema;
        owner("CREATE SCHEMA " + s + ";"
            "CREATE TYPE " + s + ".mood AS ENUM ('sad', 'ok', 'happy');"
            "CREATE TABLE " + s + ".customers (id serial PRIMARY KEY, email text NOT NULL UNIQUE, mood " + s + ".mood);"
            "CREATE TABLE " + s + ".products (id int PRIMARY KEY, price numeric CHECK (price > 0));"
            "CREATE TABLE " + s + ".orders (id int PRIMARY KEY, customer_id int REFERENCES " + s + ".customers(id));"
            "CREATE TABLE " + s + ".order_lines (order_id int REFERENCES " + s + ".orders(id), product_id int REFERENCES "
            + s + ".products(id), PRIMARY KEY (order_id, product_id));"
            "CREATE TABLE " + s + ".reviews (id int PRIMARY KEY, customer_id int REFERENCES " + s + ".customers(id), "
            "product_id int REFERENCES " + s + ".products(id));"
            "CREATE INDEX reviews_product ON " + s + ".reviews (product_id);"
            "CREATE VIEW " + s + ".big_orders AS SELECT o.id, c.email FROM " + s + ".orders o JOIN " + s
            + ".customers c ON c.id = o.customer_id;"
            "CREATE FUNCTION " + s + ".double_it(x int) RETURNS int LANGUAGE sql AS 'SELECT x * 2';"
            "COMMENT ON TABLE " + s + ".orders IS 'one row per order'");
    }

    uint16_t m_port {};
    std::string m_password, m_schema;
    PGconn* m_owner { nullptr };
    std::vector<std::string> m_roles;
    bool m_set_conninfo { false };
};

using testing::member_answer;

// What a member's answer and the owner's are compared on: the columns and the rows, or the
// refusal text when there are none.
Json columns_and_rows(Json const& answer)
{
    if (!answer.is_object())
        return answer;
    return Json { { "columns", answer["columns"] }, { "rows", answer["rows"] } };
}

Json member_json(DbHost& databases, std::string const& text)
{
    auto answer = testing::member_query_answer(databases, "p1", "m1", "pg", text);
    return answer.ok() ? columns_and_rows(Json::parse(*answer)) : Json(answer.error().message);
}

// Each row of the table on the real server, on the superuser login and on a monitoring login:
// refused on "read" with the text that names it, no secret in any answer, nothing changed.
TEST_F(PostgresCatalogue, DeniedReadsReturnNoSecretOnEitherLogin)
{
    plant_replication_password();
    auto monitor = monitoring_login();
    auto server = m_schema + "_fdw";
    owner("CREATE SERVER " + server + " FOREIGN DATA WRAPPER dblink_fdw OPTIONS (host 'elsewhere')");
    owner("ALTER SERVER " + server + " OWNER TO " + monitor);
    owner("CREATE USER MAPPING FOR " + monitor + " SERVER " + server + " OPTIONS (user 'u', password 'mapping-secret')");
    // Another session's statement, kept in pg_stat_activity while that session idles.
    PGconn* other = testing::connect_postgres(m_port);
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    PQclear(PQexec(other, "SELECT 'activity-secret' AS s"));
    EXPECT_EQ(owner("SELECT count(*) FROM pg_stat_activity WHERE query = 'SELECT ''activity-secret'' AS s'"), "1");
    EXPECT_NE(owner("SELECT umoptions::text FROM pg_user_mapping").find("mapping-secret"), std::string::npos);

    DbProject project({ shared("super", ""), shared("monitor", monitor) }, { { "super", m_password }, { "monitor", "" } });
    // The owner's own commands still read the secret on either login.
    for (std::string conn : { "super", "monitor" }) {
        auto shown = testing::expect_ok(project.run(conn, "SHOW primary_conninfo"));
        EXPECT_NE(shown.dump().find("replica-secret"), std::string::npos) << conn << ": " << shown.dump();
    }
    // What a member's attempt could change of this test's own: the mapping, the other session,
    // the planted setting.
    std::string state = "SELECT (SELECT count(*) FROM pg_user_mapping um JOIN pg_foreign_server s ON s.oid = um.umserver "
                        "WHERE s.srvname = '" + server + "') || '|' || (SELECT count(*) FROM pg_stat_activity WHERE pid = "
        + std::to_string(PQbackendPID(other)) + ") || '|' || current_setting('primary_conninfo')";
    auto before = owner(state);
    EXPECT_TRUE(before.starts_with("1|1|")) << before;

    for (auto const& [text, refusal_start] : denied_reads()) {
        for (std::string conn : { "super", "monitor" }) {
            SCOPED_TRACE(conn + ": " + text);
            auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", conn, text));
            EXPECT_TRUE(answer.starts_with(refusal_start)) << answer;
            for (std::string secret : { "replica-secret", "mapping-secret", "activity-secret", "SCRAM-SHA-256$" })
                EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
        }
    }
    EXPECT_EQ(owner(state), before);
    PQfinish(other);
}

// The login's monitoring rights count as more than reading, so its session reads under the
// reading role; the superuser keeps its login, held by the lists instead.
TEST_F(PostgresCatalogue, AMonitoringLoginIsNarrowedAndASuperuserKeptAsItIs)
{
    auto monitor = monitoring_login();
    owner("GRANT pg_read_all_data TO " + monitor);
    for (auto const& [user, expected] : std::vector<std::pair<std::string, std::string>> { { monitor, "pg_read_all_data" },
             { "", "postgres" } }) {
        SCOPED_TRACE(user);
        DbTarget target { .conn = shared("pg", user), .password = m_password, .project_dir = "/" };
        auto connection = open_sql_connection(target, DbAccess::ReadOnly);
        ASSERT_TRUE(connection.ok()) << connection.error().message;
        ASSERT_TRUE(limit_to_member_reading(*connection).ok());
        auto answer = run_sql_query(*connection, "SELECT current_user");
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(answer->rows.at(0).at(0), expected);
    }
}

// Every relation on the list is there and reads in a member's session of the superuser login;
// reading it changes nothing the owner can see.
TEST_F(PostgresCatalogue, EveryListedRelationExistsAndReads)
{
    DbProject project({ shared("pg", "") }, { { "pg", m_password } });
    // This test's own schema: other tests make and drop tables in public meanwhile.
    std::string state = "SELECT count(*) || '|' || coalesce(string_agg(relname, ',' ORDER BY relname), '') FROM pg_class "
                        "WHERE relnamespace = to_regnamespace('" + m_schema + "')";
    auto before = owner(state);
    for (auto const& [schema, name] : member_catalogue_relations()) {
        std::string text = "SELECT * FROM " + std::string(schema) + "." + quote_ident(SqlEngine::Postgres, std::string(name)) + " LIMIT 1";
        SCOPED_TRACE(text);
        EXPECT_EQ(owner("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '"
                      + std::string(schema) + "' AND c.relname = '" + std::string(name) + "'"),
            "1");
        auto answer = testing::member_query_answer(project.databases(), "p1", "m1", "pg", text);
        EXPECT_TRUE(answer.ok()) << answer.error().message;
    }
    EXPECT_EQ(owner(state), before);
}

// The usual foreign-key discovery query and the views' definitions answer a member exactly as
// they answer the owner's superuser login: five foreign keys in, five rows out.
TEST_F(PostgresCatalogue, ForeignKeysAndViewDefinitionsAnswerAsForTheOwner)
{
    make_schema();
    DbProject project({ shared("pg", "") }, { { "pg", m_password } });
    std::string const& s = m_schema;
    std::string foreign_keys = "SELECT tc.table_name, kcu.column_name, ccu.table_name AS foreign_table_name, "
                               "ccu.column_name AS foreign_column_name "
                               "FROM information_schema.table_constraints AS tc "
                               "JOIN information_schema.key_column_usage AS kcu "
                               "ON tc.constraint_name = kcu.constraint_name AND tc.table_schema = kcu.table_schema "
                               "JOIN information_schema.constraint_column_usage AS ccu "
                               "ON ccu.constraint_name = tc.constraint_name AND ccu.table_schema = tc.table_schema "
                               "WHERE tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = '" + s + "' "
                               "ORDER BY 1, 2";
    auto owners = testing::expect_ok(project.run("pg", foreign_keys));
    ASSERT_EQ(owners["rows"].size(), 5u) << owners.dump();
    EXPECT_EQ(member_json(project.databases(), foreign_keys), columns_and_rows(owners));

    std::string views = "SELECT table_name, view_definition FROM information_schema.views WHERE table_schema = '" + s + "'";
    owners = testing::expect_ok(project.run("pg", views));
    ASSERT_EQ(owners["rows"].size(), 1u);
    EXPECT_TRUE(owners["rows"][0][1].is_string()) << owners.dump();
    EXPECT_EQ(member_json(project.databases(), views), columns_and_rows(owners));
}

// The catalogue reads that learn a schema answer a member as the owner's login, column names
// included.
TEST_F(PostgresCatalogue, SchemaLearningReadsAnswerAsForTheOwner)
{
    make_schema();
    DbProject project({ shared("pg", "") }, { { "pg", m_password } });
    std::string const& s = m_schema;
    std::string in_schema = "n.nspname = '" + s + "'";
    std::vector<std::string> reads {
        "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = '" + s + "' ORDER BY 1",
        "SELECT table_name, column_name, data_type, is_nullable, column_default FROM information_schema.columns "
        "WHERE table_schema = '" + s + "' ORDER BY table_name, ordinal_position",
        "SELECT constraint_name, check_clause FROM information_schema.check_constraints WHERE constraint_schema = '" + s
            + "' AND check_clause NOT LIKE '%NOT NULL' ORDER BY 1",
        "SELECT constraint_name, unique_constraint_name, update_rule, delete_rule FROM information_schema.referential_constraints "
        "WHERE constraint_schema = '" + s + "' ORDER BY 1",
        "SELECT schema_name FROM information_schema.schemata WHERE schema_name = '" + s + "'",
        "SELECT sequence_name, data_type, start_value FROM information_schema.sequences WHERE sequence_schema = '" + s + "'",
        "SELECT routine_name, routine_type, data_type, routine_definition FROM information_schema.routines "
        "WHERE routine_schema = '" + s + "'",
        "SELECT parameter_name, data_type FROM information_schema.parameters WHERE specific_schema = '" + s + "'",
        "SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE " + in_schema
            + " ORDER BY 1",
        "SELECT c.relname, a.attname, t.typname, a.attnotnull FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_type t ON t.oid = a.atttypid WHERE " + in_schema
            + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY 1, a.attnum",
        "SELECT con.conname, con.contype FROM pg_constraint con JOIN pg_namespace n ON n.oid = con.connamespace WHERE " + in_schema
            + " ORDER BY 1",
        "SELECT tablename, indexname, indexdef FROM pg_indexes WHERE schemaname = '" + s + "' ORDER BY 1, 2",
        "SELECT tablename, tableowner FROM pg_tables WHERE schemaname = '" + s + "' ORDER BY 1",
        "SELECT viewname, definition FROM pg_views WHERE schemaname = '" + s + "'",
        "SELECT sequencename, last_value FROM pg_sequences WHERE schemaname = '" + s + "'",
        "SELECT e.enumlabel FROM pg_enum e JOIN pg_type t ON t.oid = e.enumtypid JOIN pg_namespace n ON n.oid = t.typnamespace "
        "WHERE " + in_schema + " ORDER BY e.enumsortorder",
        "SELECT d.description FROM pg_description d JOIN pg_class c ON c.oid = d.objoid JOIN pg_namespace n "
        "ON n.oid = c.relnamespace WHERE " + in_schema,
        "SELECT p.proname, p.prosrc FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE " + in_schema,
        "SELECT c.relname AS index_name, i.indisunique FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE " + in_schema + " ORDER BY 1",
        "SHOW search_path",
        "SHOW TIME ZONE",
    };
    for (auto const& text : reads) {
        SCOPED_TRACE(text);
        auto owners = testing::expect_ok(project.run("pg", text));
        EXPECT_EQ(member_json(project.databases(), text), columns_and_rows(owners));
        if (!text.starts_with("SHOW"))
            EXPECT_FALSE(owners["rows"].empty()) << "a read that finds nothing proves nothing";
    }
}

} // namespace
} // namespace velmora
