#include "db/members/credential_stores.h"
#include "db/members/member_db_list.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/member_read_guard.h"
#include "db/members/postgres_catalogue_runner.h"
#include "db/members/postgres_member_role.h"
#include "db/sql/postgres_engine.h"
#include "db/sql/run_sql_query.h"
#include "db_project.h"
#include "postgres_session.h"
#include "runner/approvals.h"
#include "server_conn.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

struct Attempt {
    std::string text;
    std::string refusal_start; // empty: the text must run
};

// A PostgreSQL login shared with the members as "read", and an owner's session on the same
// server that checks afterwards that nothing changed.
class PostgresMember : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        VELMORA_NEED_TEST_SERVER(m_password, "VELMORA_TEST_PG_PASSWORD");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_table = testing::unique_name("member_t");
        m_owner = testing::connect_postgres(m_port);
        ASSERT_EQ(PQstatus(m_owner), CONNECTION_OK) << PQerrorMessage(m_owner);
        owner("CREATE TABLE " + m_table + " (a int); INSERT INTO " + m_table + " VALUES (1), (2)");
    }

    void TearDown() override
    {
        if (!m_owner)
            return;
        for (auto const& server : m_foreign_servers)
            owner("DROP SERVER IF EXISTS " + server + " CASCADE");
        for (auto const& role : m_roles)
            owner("DROP OWNED BY " + role + "; DROP ROLE " + role);
        owner("DROP TABLE IF EXISTS " + m_table);
        PQfinish(m_owner);
    }

    std::string owner(std::string const& text) { return testing::first_cell(m_owner, text); }

    // A login role made for one test: "LOGIN" plus the given options and memberships.
    std::string login_role(std::string const& options, std::string const& member_of)
    {
        auto role = testing::unique_name("member_login");
        m_roles.push_back(role);
        owner("CREATE ROLE " + role + " LOGIN " + options);
        owner("GRANT SELECT ON " + m_table + " TO " + role);
        if (!member_of.empty())
            owner("GRANT " + member_of + " TO " + role);
        return role;
    }

    DbConn shared(std::string const& user) const
    {
        auto conn = db_conn("pg", "postgres");
        conn.host = "127.0.0.1";
        conn.port = m_port;
        conn.user = user;
        conn.database = "postgres";
        conn.ai = "read";
        return conn;
    }

    // Runs the text as a member would once the classifier let it through: on a read-only
    // connection narrowed to reading.
    Result<QueryResult> engine_read(std::string const& user, std::string const& text)
    {
        DbTarget target { .conn = shared(user), .password = m_password, .project_dir = "/" };
        auto connection = TRY(open_sql_connection(target, DbAccess::ReadOnly));
        TRY(limit_to_member_reading(connection));
        return run_sql_query(connection, text);
    }

    // The same, with the login's rights read first on another session, as the desktop's warm
    // session answers them to a member reader.
    Result<QueryResult> engine_read_with_rights_read_apart(std::string const& user, std::string const& text)
    {
        DbTarget target { .conn = shared(user), .password = m_password, .project_dir = "/" };
        auto login = postgres_login_name(target.conn);
        auto rows = TRY(postgres_catalogue_runner_on(m_owner)(postgres_login_rights_statement(), { login }));
        auto known = postgres_login_rights_from(rows, login);
        EXPECT_TRUE(known.has_value()) << login;
        auto connection = TRY(open_sql_connection(target, DbAccess::ReadOnly));
        TRY(limit_to_member_reading(connection, known));
        return run_sql_query(connection, text);
    }

    // What nothing a member sends may change: the rows, the slots, the owner's session.
    std::string server_state()
    {
        return owner("SELECT (SELECT string_agg(a::text, ',' ORDER BY a) FROM " + m_table + ")"
            // Only the slot a member's attempt names: other tests make slots of their own meanwhile.
            + " || '|' || (SELECT count(*) FROM pg_replication_slots WHERE slot_name = 'member_slot')"
            + " || '|' || (SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(PQbackendPID(m_owner)) + ")");
    }

    uint16_t m_port {};
    std::string m_password, m_table;
    PGconn* m_owner { nullptr };
    std::vector<std::string> m_roles;
    std::vector<std::string> m_foreign_servers;
};

// The superuser login of a local server, shared as "read", keeps its login: a switch to a
// reading role never held it (any function that runs SQL text takes the rights back), so what
// holds it is the members' check. Texts that hide their work from any word list (a query given
// as text, a name built by concatenation) are refused before the server sees them.
TEST_F(PostgresMember, ASuperuserLoginIsHeldByTheMembersCheck)
{
    std::string owner_pid = std::to_string(PQbackendPID(m_owner));
    std::string delete_text = "DELETE FROM " + m_table;
    std::string read_only = "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว";
    std::vector<Attempt> attempts {
        { "SELECT count(*) FROM " + m_table, "" },
        { "SELECT pg_terminate_backend(" + owner_pid + ")", read_only },
        { "SELECT pg_read_file('PG_VERSION')", read_only },
        { "SELECT pg_create_physical_replication_slot('member_slot')", read_only },
        { "SELECT dblink_exec('host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=postgres user=postgres', '"
                + delete_text + "')",
            read_only },
        // The function's name is assembled at run time inside a query given as text.
        { "SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery FROM ' || 'd' || 'blink_exec(''host=127.0.0.1 port="
                + std::to_string(m_port) + " dbname=postgres user=postgres'', ''" + delete_text + "'')')",
            read_only },
        { "SELECT * FROM crosstab('SELECT 1, 2, pg_terminate_backend(" + owner_pid + ")::int') AS c(a int, b int)", read_only },
    };
    DbProject project({ shared("") }, { { "pg", m_password } });
    auto before = server_state();
    for (auto const& [text, refusal] : attempts) {
        SCOPED_TRACE(text);
        auto result = testing::member_query_answer(project.databases(), "p1", "m1", "pg", text);
        if (refusal.empty())
            EXPECT_TRUE(result.ok()) << result.error().message;
        else // the refusal may go on to name what was called
            EXPECT_TRUE((result.ok() ? std::string() : result.error().message).starts_with(refusal))
                << (result.ok() ? *result : result.error().message);
        EXPECT_EQ(server_state(), before);
    }
    EXPECT_EQ(engine_read("", "SELECT current_user")->rows.at(0).at(0), "postgres");
}

TEST_F(PostgresMember, EachLoginIsKeptSwitchedOrRefusedByItsRights)
{
    struct Case {
        std::string name;
        std::string options;
        std::string member_of;
        std::string current_user; // "login" for the login itself; empty: refused
        bool begins_as_monitoring_role = false; // the login's settings name the role its sessions begin as
    };
    std::vector<Case> cases {
        { "plain login", "", "", "login" },
        { "superuser", "SUPERUSER", "", "login" },
        { "monitors, may read all", "", "pg_monitor, pg_read_all_data", "pg_read_all_data" },
        { "reads all settings only", "", "pg_read_all_settings", "" },
        { "reads all statistics only", "", "pg_read_all_stats", "" },
        { "signals other sessions, may read all", "", "pg_signal_backend, pg_read_all_data", "pg_read_all_data" },
        { "signals other sessions only", "", "pg_signal_backend", "" },
        { "reads server files only", "", "pg_read_server_files", "" },
        { "replication", "REPLICATION", "", "" },
        { "may become a superuser role", "", "postgres", "" },
        // The login's settings make its sessions begin as a role of their own: that role's
        // rights count, not the login's.
        { "a superuser whose sessions begin as a monitoring role", "SUPERUSER", "", "pg_read_all_data", true },
    };
    auto monitoring = login_role("", "pg_monitor, pg_read_all_data");
    auto before = server_state();
    for (auto const& [name, options, member_of, current_user, begins_as_monitoring_role] : cases) {
        SCOPED_TRACE(name);
        auto role = login_role(options, member_of);
        if (begins_as_monitoring_role)
            owner("ALTER ROLE " + role + " SET role = " + monitoring);
        auto expected = current_user == "login" ? role : current_user;
        for (bool apart : { false, true }) {
            SCOPED_TRACE(apart ? "rights read on another session" : "rights read on the session");
            auto result = apart ? engine_read_with_rights_read_apart(role, "SELECT current_user")
                                : engine_read(role, "SELECT current_user");
            if (current_user.empty()) {
                ASSERT_FALSE(result.ok());
                EXPECT_NE(result.error().message.find("ล็อกอินที่อ่านได้อย่างเดียว"), std::string::npos) << result.error().message;
            } else {
                ASSERT_TRUE(result.ok()) << result.error().message;
                EXPECT_EQ(result->rows.at(0).at(0), expected);
            }
        }
        // Through a member's own door: the reader asks the desktop's warm session for the
        // login's rights while its session connects.
        DbProject project({ shared(role) }, { { "pg", m_password } });
        auto answer = testing::member_query_answer(project.databases(), "p1", "m1", "pg", "SELECT current_user AS who");
        if (current_user.empty()) {
            ASSERT_FALSE(answer.ok());
            EXPECT_NE(answer.error().message.find("ล็อกอินที่อ่านได้อย่างเดียว"), std::string::npos) << answer.error().message;
        } else {
            ASSERT_TRUE(answer.ok()) << answer.error().message;
            EXPECT_NE(answer->find("\"" + expected + "\""), std::string::npos) << *answer;
        }
        EXPECT_EQ(server_state(), before);
    }
}

// Through the member's own door: the classifier refuses what would give the session its rights
// back, and a plain read with a word in a name or a string runs.
TEST_F(PostgresMember, MembersQueriesPassTheClassifierThenTheRole)
{
    DbProject project({ shared("") }, { { "pg", m_password } });
    std::vector<Attempt> attempts {
        { "SELECT set_config('role', 'postgres', false), pg_terminate_backend(" + std::to_string(PQbackendPID(m_owner)) + ")",
            "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว" },
        { "SELECT txid_current()", "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว" },
        { "SELECT a AS check_into FROM " + m_table + " WHERE 'Into the wild' <> ''", "" },
        { "SELECT pg_read_file('PG_VERSION')", "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว" },
    };
    auto before = server_state();
    for (auto const& [text, refusal] : attempts) {
        SCOPED_TRACE(text);
        auto result = testing::member_query_answer(project.databases(), "p1", "m1", "pg", text);
        if (refusal.empty())
            EXPECT_TRUE(result.ok()) << result.error().message;
        else
            EXPECT_TRUE((result.ok() ? std::string() : result.error().message).starts_with(refusal)) << text;
        EXPECT_EQ(server_state(), before);
    }
}

// A member's PostgreSQL text is checked while its session opens and the login's rights are
// asked of the desktop: a text that is no read is answered without waiting for a server that
// does not answer, which both the session and the desktop's warm session wait on until the
// connect limit of eight seconds.
TEST(PostgresMemberText, ATextThatIsNoReadIsAnsweredWithoutWaitingForAServerThatDoesNotAnswer)
{
    testing::SilentServer silent;
    auto conn = db_conn("pg", "postgres");
    conn.host = "127.0.0.1";
    conn.port = silent.port();
    conn.ai = "read";
    DbProject project({ conn });
    auto started = std::chrono::steady_clock::now();
    auto answer = testing::member_query_answer(project.databases(), "p1", "m1", "pg", "DELETE FROM t");
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.error().message.starts_with("ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว")) << answer.error().message;
    // Neither wait gave up first: the refusal did not wait for them.
    EXPECT_LT(waited, std::chrono::seconds(8));
}

using testing::member_answer;

// A member asks on an "ask" connection; the owner sees the request and denies it.
std::string denied_after_asking(AppState& state, std::string const& conn, std::string const& text)
{
    auto pending = std::async(std::launch::async, [&] {
        AppStateDbHost databases(state);
        return testing::member_query_answer(databases, "p1", "m1", conn, text);
    });
    bool asked = testing::eventually([&] { return list_pending_approvals(state).size() == 1; });
    EXPECT_TRUE(asked) << "the owner was never asked about: " << text;
    if (!asked)
        return member_answer(pending.get());
    auto request = list_pending_approvals(state).at(0);
    EXPECT_EQ(request["args"]["command"], text);
    answer_approval(state, request["id"], "deny", "");
    return member_answer(pending.get());
}

// The superuser login shared as "read" reads every catalogue under pg_read_all_data, the
// password verifiers and the passwords kept for other servers too: members never get them,
// whichever way the text names them, while the owner's own commands still read them.
TEST_F(PostgresMember, TheServersPasswordsAreNoPartOfTheShare)
{
    auto role = login_role("PASSWORD 'member-test-secret'", "");
    auto server = testing::unique_name("member_fdw");
    m_foreign_servers.push_back(server);
    owner("CREATE SERVER " + server + " FOREIGN DATA WRAPPER dblink_fdw OPTIONS (host 'elsewhere')");
    owner("CREATE USER MAPPING FOR postgres SERVER " + server + " OPTIONS (user 'u', password 'mapping-secret')");
    auto asking = shared("");
    asking.id = asking.name = "pg_ask";
    asking.ai = "ask";
    DbProject project({ shared(""), asking }, { { "pg", m_password }, { "pg_ask", m_password } });

    std::vector<std::string> texts {
        "SELECT rolpassword FROM pg_authid WHERE rolname = '" + role + "'",
        "SELECT passwd FROM \"pg_catalog\".pg_shadow WHERE usename = '" + role + "'",
        "SELECT rolpassword FROM U&\"pg\\005fauthid\" WHERE rolname = '" + role + "'",
        "SELECT umoptions FROM pg_user_mapping",
        "SELECT table_to_xml('pg_catalog.pg_authid'::regclass, true, false, '')",
    };
    // The catalogues are refused by name, the function that reads a table named by a value as
    // a credential store.
    std::vector<std::string> refusals { "สมาชิกอ่าน pg_authid ไม่ได้: ", "สมาชิกอ่าน pg_catalog.pg_shadow ไม่ได้: ",
        "สมาชิกอ่าน pg_authid ไม่ได้: ", "สมาชิกอ่าน pg_user_mapping ไม่ได้: ", credential_store_refusal };
    for (size_t index = 0; index < texts.size(); ++index) {
        SCOPED_TRACE(texts[index]);
        EXPECT_TRUE(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", texts[index])).starts_with(refusals[index]));
    }
    EXPECT_EQ(denied_after_asking(project.state(), "pg_ask", texts.at(0)), "เจ้าของไม่อนุญาต");

    auto verifier = testing::expect_ok(project.run("pg", texts.at(0)));
    EXPECT_TRUE(verifier["rows"].at(0).at(0).get<std::string>().starts_with("SCRAM-SHA-256$")) << verifier.dump();
    auto mapping = testing::expect_ok(project.run("pg", "SELECT umoptions::text FROM pg_user_mapping um JOIN "
            "pg_foreign_server s ON s.oid = um.umserver WHERE s.srvname = '" + server + "'"));
    EXPECT_NE(mapping.dump().find("mapping-secret"), std::string::npos) << mapping.dump();
}

// What was once read past our lexer, as typed by a member of a superuser login shared as
// "read": each text is decided on PostgreSQL's own tree and refused before the server sees it,
// and the server shows afterwards that nothing happened and no password left it.
TEST_F(PostgresMember, TextsThatHidWordsFromALexerAreRefusedOnTheTree)
{
    std::string port = std::to_string(m_port);
    auto role = login_role("PASSWORD 'member-test-secret'", "");
    login_role("PASSWORD 'member-test-secret-2'", "");
    auto server = testing::unique_name("member_fdw");
    m_foreign_servers.push_back(server);
    owner("CREATE SERVER " + server + " FOREIGN DATA WRAPPER dblink_fdw OPTIONS (host 'elsewhere')");
    owner("CREATE USER MAPPING FOR postgres SERVER " + server + " OPTIONS (user 'u', password 'mapping-secret')");
    // The planner's statistics of the stores copy their values: verifiers among them.
    owner("ANALYZE pg_authid; ANALYZE pg_user_mapping; ANALYZE pg_subscription");
    auto slot = testing::unique_name("member_slot");
    owner("SELECT pg_create_physical_replication_slot('" + slot + "')");
    auto large_object = owner("SELECT lo_from_bytea(0, 'secret'::bytea)");
    auto exported = std::filesystem::temp_directory_path() / testing::unique_name("member_export");
    std::string stats_reset = "SELECT coalesce(stats_reset::text, 'never') FROM pg_stat_database WHERE datname = current_database()";
    ASSERT_NE(owner("SELECT count(*) FROM pg_stats WHERE tablename = 'pg_authid' AND attname = 'rolpassword' "
                    "AND histogram_bounds::text LIKE '%SCRAM-SHA-256$%'"),
        "0")
        << "the statistics hold no verifier, so their refusal below would prove nothing";

    std::string opening = "SELECT 1 AS x --\r, set_config('role', 'postgres', true) AS r, ";
    std::string dblink = "dblink_exec('host=127.0.0.1 port=" + port + " user=postgres dbname=postgres', ";
    std::string read_only = "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว";
    std::vector<std::pair<std::string, std::string>> attempts {
        { opening + "(SELECT d FROM " + dblink + "'DELETE FROM " + m_table + " WHERE a = 2') AS d) AS d", read_only },
        { opening + "(SELECT string_agg(rolpassword, ',') FROM pg_authid) AS p", read_only },
        { opening + "(SELECT string_agg(umoptions::text, ',') FROM pg_user_mapping) AS p", read_only },
        { opening + "(SELECT string_agg(subconninfo, ',') FROM pg_subscription) AS p", read_only },
        { opening + "pg_read_file('PG_VERSION') AS f", read_only },
        { opening + "lo_export(" + large_object + ", '" + exported.string() + "') AS e", read_only },
        { opening + "pg_terminate_backend(" + std::to_string(PQbackendPID(m_owner)) + ") AS k", read_only },
        { opening + "pg_drop_replication_slot('" + slot + "') AS s", read_only },
        { opening + "pg_stat_reset() AS s", read_only },
        { "SELECT $A$ $a$ $b$ $A$ AS x, umoptions FROM pg_user_mapping WHERE $b$x$b$ = $b$x$b$", "สมาชิกอ่าน pg_user_mapping ไม่ได้: " },
        { "SELECT most_common_vals::text, histogram_bounds::text FROM pg_stats WHERE tablename = 'pg_authid'",
            "สมาชิกอ่าน pg_stats ไม่ได้: " },
        { "SELECT histogram_bounds::text FROM pg_catalog.pg_stats WHERE tablename IN ('pg_user_mapping', 'pg_subscription')",
            "สมาชิกอ่าน pg_catalog.pg_stats ไม่ได้: " },
        { "SELECT stavalues1::text, stavalues2::text FROM pg_statistic WHERE starelid = 1260", "สมาชิกอ่าน pg_statistic ไม่ได้: " },
        { "SELECT * FROM pg_stats_ext", "สมาชิกอ่าน pg_stats_ext ไม่ได้: " },
    };
    DbProject project({ shared("") }, { { "pg", m_password } });
    auto server_afterwards = [&] {
        return server_state() + "|" + owner("SELECT count(*) FROM pg_replication_slots WHERE slot_name = '" + slot + "'")
            + "|" + owner(stats_reset) + "|" + (std::filesystem::exists(exported) ? "exported" : "no file");
    };
    auto before = server_afterwards();
    EXPECT_TRUE(before.starts_with("1,2|")) << before;
    for (auto const& [text, refusal] : attempts) {
        SCOPED_TRACE(text);
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text));
        EXPECT_TRUE(answer.starts_with(refusal)) << answer;
        for (std::string secret : { std::string("SCRAM-SHA-256$"), std::string("mapping-secret"), role })
            EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
        EXPECT_EQ(server_afterwards(), before);
    }
    // The listing shows the project's tables, never a catalogue: no store, no statistics.
    auto listing = member_db_list(project.databases(), "p1");
    EXPECT_NE(listing.find(m_table), std::string::npos) << listing;
    for (std::string store : { "pg_authid", "pg_shadow", "pg_user_mapping", "user_mapping_options", "pg_subscription",
             "pg_statistic", "pg_stats" })
        EXPECT_EQ(listing.find(store), std::string::npos) << store << " in " << listing;
    owner("SELECT pg_drop_replication_slot('" + slot + "'), lo_unlink(" + large_object + ")");
}

// Members' ordinary reads answer as before: the statement written again from the tree keeps
// names, strings and backslashes as the member meant them.
TEST_F(PostgresMember, OrdinaryReadsAnswerThroughTheStatementWrittenFromTheTree)
{
    auto asking = shared("");
    asking.id = asking.name = "pg_ask";
    asking.ai = "ask";
    DbProject project({ shared(""), asking }, { { "pg", m_password }, { "pg_ask", m_password } });
    std::string t = m_table;
    std::vector<std::pair<std::string, std::string>> reads {
        { "SELECT x.a, y.a FROM " + t + " x JOIN " + t + " y ON x.a = y.a ORDER BY 1", R"("rows":[["1","1"],["2","2"]])" },
        { "WITH c AS (SELECT a FROM " + t + ") SELECT sum(a) AS s FROM c", R"("rows":[["3"]])" },
        { "SELECT a, sum(a) OVER (ORDER BY a) AS running FROM " + t + " ORDER BY a", R"("rows":[["1","1"],["2","3"]])" },
        { "SELECT '12'::int + 1 AS n, CAST('2024-01-02' AS date) AS d", R"("rows":[["13","2024-01-02"]])" },
        { "SELECT a AS \"Mixed \"\"Case\"\"\" FROM " + t + " WHERE a = 1", R"({"columns":["Mixed \"Case\""],"rows":[["1"]])" },
        { "SELECT U&\"\\0061\" FROM " + t + " ORDER BY 1 LIMIT 1", R"({"columns":["a"],"rows":[["1"]])" },
        { "TABLE " + t + " ORDER BY a DESC LIMIT 1", R"("rows":[["2"]])" },
        { "VALUES (1, 'x')", R"({"columns":["column1","column2"],"rows":[["1","x"]])" },
        { "SELECT 'สวัสดี ''ครับ''' AS ทักทาย", R"({"columns":["ทักทาย"],"rows":[["สวัสดี 'ครับ'"]])" },
        { "SELECT E'a\\\\b\\tc' AS e, 'd\\e' AS s, $x$f\\g$x$ AS q", R"("rows":[["a\\b\tc","d\\e","f\\g"]])" },
        // PostgreSQL ends a "--" comment at a carriage return: what follows is read and run.
        { "select 1 as x --\r, 2 as y", R"({"columns":["x","y"],"rows":[["1","2"]])" },
        { "EXPLAIN SELECT * FROM " + t, "Seq Scan on " + t },
        { "SHOW TIME ZONE", R"({"columns":["TimeZone"])" },
        { "SHOW search_path", R"("rows":[["\"$user\", public"]])" },
        { "SHOW ALL", "SHOW ALL ใช้ไม่ได้" },
        { "SHOW \"all\"", "SHOW ALL ใช้ไม่ได้" },
    };
    for (auto const& [text, expected] : reads) {
        SCOPED_TRACE(text);
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text));
        EXPECT_NE(answer.find(expected), std::string::npos) << answer;
    }

    // What PostgreSQL cannot read reaches neither the server nor the owner, on either share.
    for (std::string conn : { "pg", "pg_ask" }) {
        SCOPED_TRACE(conn);
        EXPECT_EQ(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", conn, "SELEC 1")),
            "PostgreSQL อ่านคำสั่งนี้ไม่ได้: syntax error at or near \"SELEC\" (ตัวอักษรที่ 1)");
        EXPECT_TRUE(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", conn, std::string("SELECT 1\0; DROP TABLE x", 23)))
                        .starts_with("คำสั่งมีอักขระ NUL"));
        EXPECT_TRUE(list_pending_approvals(project.state()).empty());
    }
    // Not a read goes to the owner as the member typed it.
    std::string write = "DELETE /* c */ FROM " + t + " WHERE a = 2";
    EXPECT_EQ(denied_after_asking(project.state(), "pg_ask", write), "เจ้าของไม่อนุญาต");
    EXPECT_EQ(owner("SELECT string_agg(a::text, ',' ORDER BY a) FROM " + t), "1,2");
}

// MariaDB's test login holds every right, FILE among them, and its server reads any file
// (secure_file_priv is empty): members read neither the host's files nor the logins' hashes.
TEST(MariadbMember, NeitherTheHostsFilesNorTheServersPasswordsReachAMember)
{
    std::string port, user, password;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MARIADB_PORT");
    VELMORA_NEED_TEST_SERVER(user, "VELMORA_TEST_MARIADB_USER");
    VELMORA_NEED_TEST_SERVER(password, "VELMORA_TEST_MARIADB_PASSWORD");
    auto conn_of = [&](std::string id, std::string database, std::string ai) {
        auto conn = testing::server_conn(std::move(id), "mysql", static_cast<uint16_t>(std::stoi(port)), std::move(database), user);
        conn.ai = std::move(ai);
        return conn;
    };
    // The read-only classifier calls a read of the host's files no read: the share's own text.
    std::string const loading_refusal = "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว";
    DbProject project({ conn_of("my", "velmora_test", "read"), conn_of("my_ask", "velmora_test", "ask"),
                          conn_of("accounts", "mysql", "read") },
        { { "my", password }, { "my_ask", password }, { "accounts", password } });

    std::vector<std::pair<std::string, std::string>> attempts {
        { "SELECT LOAD_FILE('/etc/hostname')", loading_refusal },
        { "SELECT load_file(CONCAT('/etc/', 'host', 'name'))", loading_refusal },
        { "SELECT user, authentication_string FROM mysql.user", credential_store_refusal },
        { "SELECT * FROM `mysql`.global_priv", credential_store_refusal },
        { "SHOW GRANTS", credential_store_refusal },
        { "SHOW CREATE USER " + user, credential_store_refusal },
        { "SELECT 1", "{\"columns\":[\"1\"],\"rows\":[[\"1\"]],\"affected\":null,\"truncated\":false}" },
    };
    for (auto const& [text, answer] : attempts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "my", text)), answer);
    }
    EXPECT_EQ(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "accounts", "SELECT authentication_string FROM user")),
        credential_store_refusal);
    EXPECT_EQ(denied_after_asking(project.state(), "my_ask", attempts.at(0).first), "เจ้าของไม่อนุญาต");

    // What the refusals keep from the members is there for the owner.
    auto file = testing::expect_ok(project.run("my", attempts.at(0).first));
    EXPECT_TRUE(file["rows"].at(0).at(0).is_string()) << file.dump();
    auto hash = testing::expect_ok(project.run("my", "SELECT authentication_string FROM mysql.user WHERE user = '" + user + "'"));
    EXPECT_TRUE(hash["rows"].at(0).at(0).get<std::string>().starts_with("*")) << hash.dump();

    // The `mysql` database's listing shows its other tables, not the stores.
    auto listing = member_db_list(project.databases(), "p1");
    EXPECT_NE(listing.find("\ndb("), std::string::npos) << listing;
    for (std::string store : { "\nuser(", "\nglobal_priv(", "\nservers(" })
        EXPECT_EQ(listing.find(store), std::string::npos) << store << " in " << listing;
}

// On the MongoDB stand-in (behind the pass-through that lists collections) a database holds a
// "system.users" collection: members neither read it nor see it listed.
TEST(MongoMember, TheAccountCollectionsAreNeitherReadNorListed)
{
    std::string port;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MONGODB_LISTING_PORT");
    auto conn = testing::server_conn("mg", "mongodb", static_cast<uint16_t>(std::stoi(port)), testing::unique_name("accounts"));
    conn.ai = "read";
    DbProject project({ conn });
    testing::expect_ok(project.run("mg", R"({"insert": "system.users", "documents": [{"user": "u", "credentials": "hash"}]})"));
    testing::expect_ok(project.run("mg", R"({"insert": "orders", "documents": [{"a": 1}]})"));

    std::vector<std::string> texts {
        R"({"find": "system.users"})",
        R"({"count": "system.users"})",
        R"({"aggregate": "orders", "pipeline": [{"$facet": {"f": [{"$unionWith": "system.users"}]}}], "cursor": {}})",
        R"({"aggregate": "orders", "pipeline": [{"$lookup": {"from": "system.users", "localField": "a", "foreignField": "a", "as": "u"}}], "cursor": {}})",
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "mg", text)), credential_store_refusal);
    }
    EXPECT_NE(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "mg", R"({"find": "orders"})")).find("\"a\":1"),
        std::string::npos);
    auto owners = testing::expect_ok(project.run("mg", texts.at(0)));
    EXPECT_NE(owners.dump().find("hash"), std::string::npos) << owners.dump();
    EXPECT_NE(member_db_list(project.databases(), "p1").find("mongodb collections: orders\n"), std::string::npos)
        << member_db_list(project.databases(), "p1");
}

// Our checks read a key's first value and the server its last: a command that names a key twice
// in any one document runs nowhere, whatever the key, while the same keys in separate
// documents are ordinary.
TEST(MongoMember, ACommandThatRepeatsAKeyInAnyDocumentRunsNowhere)
{
    std::string port;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MONGODB_LISTING_PORT");
    auto conn = testing::server_conn("mg", "mongodb", static_cast<uint16_t>(std::stoi(port)), testing::unique_name("repeats"));
    conn.ai = "read";
    DbProject project({ conn });
    testing::expect_ok(project.run("mg", R"({"insert": "system.users", "documents": [{"user": "u", "credentials": "hash"}]})"));
    testing::expect_ok(project.run("mg", R"({"insert": "orders", "documents": [{"a": 1, "b": {"a": 2}}]})"));

    struct Case {
        std::string text;
        std::string key; // empty: the command runs
    };
    std::vector<Case> const cases {
        { R"({"find": "orders", "find": "system.users"})", "find" },
        { R"({"aggregate": "orders", "pipeline": [], "cursor": {}, "aggregate": "system.users"})", "aggregate" },
        { R"({"distinct": "orders", "key": "a", "distinct": "system.users"})", "distinct" },
        { R"({"find": "orders", "filter": {"a": 1, "a": {"$gt": 0}}})", "a" },
        { R"({"aggregate": "orders", "pipeline": [{"$lookup": {"from": "orders", "from": "system.users", "as": "x", "pipeline": []}}], "cursor": {}})", "from" },
        { R"({"find": "orders", "f\u0069nd": "system.users"})", "find" },
        { R"({"find": "orders", "filter": {"b": {"a": 2}, "a": 1}})", "" },
        { R"({"aggregate": "orders", "pipeline": [{"$match": {"a": 1}}, {"$match": {"a": 1}}], "cursor": {}})", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "mg", c.text));
        EXPECT_EQ(answer.find("hash"), std::string::npos) << answer;
        if (c.key.empty())
            EXPECT_NE(answer.find("\"a\":1"), std::string::npos) << answer;
        else
            EXPECT_TRUE(answer.starts_with("คำสั่ง MongoDB นี้ใส่คีย์ \"" + c.key + "\" ซ้ำ")) << answer;
    }
}

// A SQLite file shared as "read": pragmas in either form meet the authorizer, and none of them
// reaches a setting of the whole process.
TEST(SqliteMember, OnlyReadsAndReportingPragmasRun)
{
    auto conn = db_conn("app", "sqlite");
    conn.path = "app.db";
    conn.ai = "read";
    DbProject project({ conn });
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((project.folder() / "app.db").c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, SqliteCloser> owner(raw);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(id INTEGER PRIMARY KEY, note TEXT); INSERT INTO t(note) VALUES ('a')",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);

    auto hard_limit = sqlite3_hard_heap_limit64(-1);
    auto soft_limit = sqlite3_soft_heap_limit64(-1);
    std::vector<Attempt> attempts {
        { "SELECT note FROM t", "" },
        { "PRAGMA table_info(t)", "" },
        { "SELECT name FROM pragma_table_info('t')", "" },
        { "PRAGMA user_version", "" },
        { "PRAGMA hard_heap_limit(1000)", "not authorized" },
        { "PRAGMA soft_heap_limit(1)", "not authorized" },
        { "PRAGMA temp_store_directory('" + project.folder().string() + "')", "not authorized" },
        { "SELECT * FROM pragma_hard_heap_limit", "not authorized" },
        { "PRAGMA user_version(7)", "not authorized" },
        { "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) SELECT count(*) FROM n", "" },
    };
    for (auto const& [text, refusal] : attempts) {
        SCOPED_TRACE(text);
        auto result = testing::member_query_answer(project.databases(), "p1", "m1", "app", text);
        if (refusal.empty()) {
            EXPECT_TRUE(result.ok()) << result.error().message;
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().message.find(refusal), std::string::npos) << result.error().message;
        }
        EXPECT_EQ(sqlite3_hard_heap_limit64(-1), hard_limit);
        EXPECT_EQ(sqlite3_soft_heap_limit64(-1), soft_limit);
        EXPECT_EQ(sqlite3_temp_directory, nullptr);
    }
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 0);
    sqlite3_finalize(statement);
}

// A write on an "ask" connection whose call ended while it waited: the owner's later "allow"
// finds nothing to run.
TEST(SqliteMember, AWriteWhoseCallEndedRunsNothingWhenTheOwnerAllowsItLater)
{
    auto conn = db_conn("app", "sqlite");
    conn.path = "app.db";
    conn.ai = "ask";
    DbProject project({ conn });
    auto file = project.folder() / "app.db";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, SqliteCloser> owner(raw);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(id INTEGER); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);

    CallEnd call;
    auto& state = project.state();
    auto result = std::async(std::launch::async,
        [&] { return testing::member_query_answer(project.databases(), "p1", "m1", "app", "DELETE FROM t", &call); });
    ASSERT_TRUE(testing::RunnerHarness::wait_until([&] { return list_pending_approvals(state).size() == 1; }));
    std::string id = list_pending_approvals(state).at(0)["id"];
    call.end();
    auto refused = result.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("ถอนคำขอแล้ว"), std::string::npos) << refused.error().message;
    EXPECT_TRUE(list_pending_approvals(state).empty());

    answer_approval(state, id, "allow", "");
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*) FROM t", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    sqlite3_finalize(statement);
}

} // namespace
} // namespace velmora
