/*
 * Exercises the project's PostgreSQL layer against two live clusters, one plain and one offering
 * TLS, whose ports, role, password, socket folder and certificate files come from environment
 * variables. The fixture's SetUp builds a DbProject holding one connection under the id "pg" and
 * plants a two-row table that TearDown drops. owner runs text through that project and expects
 * success, refused returns the error text, and count reads the table back so a test can show that
 * nothing changed. Other tests open a session straight from a DbTarget to check connection
 * defaults, TLS, timeouts, read-only rules, result shape and object listing.
 */
#include "db/sql/list_sql_objects.h"
#include "db/sql/run_sql_query.h"
#include "db_project.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

// The two test clusters: "plain" speaks no TLS, "tls" speaks both (see scripts/servers).
class Postgres : public ::testing::Test {
protected:
    // Order matters: every variable is read before plain() uses m_port, and the project must exist
    // before owner() can plant the table.
    void SetUp() override
    {
        std::string port, tls_port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        VELMORA_NEED_TEST_SERVER(tls_port, "VELMORA_TEST_PG_TLS_PORT");
        VELMORA_NEED_TEST_SERVER(m_user, "VELMORA_TEST_PG_USER");
        VELMORA_NEED_TEST_SERVER(m_password, "VELMORA_TEST_PG_PASSWORD");
        VELMORA_NEED_TEST_SERVER(m_socket_dir, "VELMORA_TEST_PG_SOCKET_DIR");
        VELMORA_NEED_TEST_SERVER(m_ca_file, "VELMORA_TEST_CA_FILE");
        VELMORA_NEED_TEST_SERVER(m_leaf_file, "VELMORA_TEST_CERT_FILE");
        // std::stoi throws on text that does not begin with a number, which ends SetUp before the
        // project is built.
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_tls_port = static_cast<uint16_t>(std::stoi(tls_port));
        m_table = testing::unique_name("t");
        auto conn = plain();
        // Every later run and refused call looks the connection up by this id.
        conn.id = "pg";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { conn });
        // The rows 1 and 2 make count() answer [["2"]] until a test deletes something.
        owner("CREATE TABLE " + m_table + " (a int); INSERT INTO " + m_table + " VALUES (1), (2)");
    }

    void TearDown() override
    {
        // SetUp may stop before the project exists, and then there is nothing to drop; the drop's
        // result is discarded rather than checked.
        if (m_project)
            (void)m_project->run("pg", "DROP TABLE IF EXISTS " + m_table);
    }

    // Tests take this as a template and change one field, so each case differs from the plain
    // loopback connection only where it says.
    DbConn plain() const
    {
        auto conn = db_conn("c", "postgres");
        conn.host = "127.0.0.1";
        conn.port = m_port;
        return conn;
    }

    // Passes no access argument, so the project's own default applies; expect_ok turns the run's
    // result into the Json it checks.
    Json owner(std::string const& text) { return testing::expect_ok(m_project->run("pg", text)); }

    // Returns the message of a run that did not succeed; reads are asked read-only unless a test
    // passes another access.
    std::string refused(std::string const& text, DbAccess access = DbAccess::ReadOnly)
    {
        return m_project->refused("pg", text, access);
    }

    // Counts arrive as text, so two rows read as [["2"]].
    Json count() { return owner("SELECT count(*) FROM " + m_table)["rows"]; }

    // Wraps the connection, the optional password and "/" into a target and asks one read-only
    // probe, giving its answer or its error text.
    std::string open_and_ask(DbConn conn, std::optional<std::string> password, std::string const& probe)
    {
        return testing::open_and_ask({ std::move(conn), std::move(password), "/" }, DbAccess::ReadOnly, probe);
    }

    uint16_t m_port {}, m_tls_port {};
    std::string m_user, m_password, m_socket_dir, m_ca_file, m_leaf_file, m_table;
    std::unique_ptr<DbProject> m_project;
};

TEST_F(Postgres, ConnectionsFillInTheDefaults)
{
    struct Case {
        std::string name;
        DbConn conn;
        std::optional<std::string> password;
        std::string probe;
        std::string answer;
    };
    // Copies plain() and applies the lambda, so a case names only what it changes.
    auto with = [&](auto change) {
        auto conn = plain();
        change(conn);
        return conn;
    };
    std::vector<Case> const cases {
        { "an empty user is postgres", plain(), std::nullopt, "SELECT current_user", "postgres" },
        { "an empty database is the user's", plain(), std::nullopt, "SELECT current_database()", "postgres" },
        { "a named database", with([](DbConn& c) { c.database = "template1"; }), std::nullopt,
            "SELECT current_database()", "template1" },
        { "a socket folder as host", with([&](DbConn& c) { c.host = m_socket_dir; }), std::nullopt,
            "SELECT coalesce(inet_server_addr()::text, 'socket')", "socket" },
        { "a password role", with([&](DbConn& c) { c.user = m_user; c.database = "postgres"; }), m_password,
            "SELECT current_user", m_user },
        { "strings conform to the standard", plain(), std::nullopt, "SHOW standard_conforming_strings", "on" },
        { "text arrives as UTF-8", plain(), std::nullopt, "SHOW client_encoding", "UTF8" },
    };
    // SCOPED_TRACE labels any failed comparison with its case's name.
    for (auto const& [name, conn, password, probe, answer] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open_and_ask(conn, password, probe), answer);
    }
}

TEST_F(Postgres, ARefusedLoginNamesNoPassword)
{
    auto conn = plain();
    conn.user = m_user;
    // The wrong password is checked below to be absent from the whole answer, not only from its
    // first line.
    std::string answer = open_and_ask(conn, "wrong-Pa55", "SELECT 1");
    EXPECT_NE(answer.find("password authentication failed for user \"" + m_user + "\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("wrong-Pa55"), std::string::npos);
}

TEST_F(Postgres, TlsIsVerifiedWheneverItIsUsed)
{
    // "t"/"f" for a session with or without TLS
    std::vector<testing::TlsCase> const cases {
        { "a TLS server is verified", m_tls_port, "127.0.0.1", true, m_ca_file, "t" },
        { "a server without TLS is reached in plain text", m_port, "127.0.0.1", true, m_ca_file, "f" },
        { "no TLS unless asked", m_tls_port, "127.0.0.1", false, m_ca_file, "f" },
        { "an untrusted certificate is no reason for plain text", m_tls_port, "127.0.0.1", true, m_leaf_file,
            "error: connection to server at \"127.0.0.1\"" },
        { "a certificate for another host", m_tls_port, "127.0.0.2", true, m_ca_file,
            "error: connection to server at \"127.0.0.2\"" },
        { "missing roots", m_tls_port, "127.0.0.1", true, "/nonexistent/roots.pem", "error: " },
    };
    // The probe reads the ssl column of this session's own pg_stat_ssl row, so "t" shows TLS was
    // in use; the error cases expect only a prefix of the message.
    testing::expect_tls_answers(cases, plain(), std::nullopt, "SELECT left(ssl::text, 1) FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
}

TEST_F(Postgres, AHangingServerIsGivenUpAfterEightSeconds)
{
    // The server accepts and never answers, so only the connect timeout can end the wait.
    testing::SilentServer silent;
    // Both paths are tried because with TLS the wait can also stall in the handshake.
    for (bool tls : { false, true }) {
        SCOPED_TRACE(tls);
        auto conn = plain();
        conn.port = silent.port();
        conn.tls = tls;
        // The clock spans the whole open-and-ask, so the measured wait includes connecting.
        auto started = std::chrono::steady_clock::now();
        std::string answer = open_and_ask(conn, std::nullopt, "SELECT 1");
        auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_NE(answer.find("timeout expired"), std::string::npos) << answer;
        // The limit is not cut short; that the wait ends at all shows in the answer. No upper
        // bound: a busy machine may take longer to notice the limit has passed.
        EXPECT_GE(waited, std::chrono::seconds(7));
    }
}

TEST_F(Postgres, AReadRunsAsOneStatementInsideARolledBackReadOnlyTransaction)
{
    // The first word reads, but the text would commit the read-only transaction and delete.
    std::string escape = "SELECT 1; COMMIT; DELETE FROM " + m_table;
    // PostgreSQL's own grammar reads three statements, so the text is no read and never runs.
    EXPECT_EQ(refused(escape), "การเชื่อมต่อนี้อ่านได้อย่างเดียว");
    // Two rows remaining show the DELETE in the refused text never ran.
    EXPECT_EQ(count(), Json::parse(R"([["2"]])"));

    // The second half bypasses the project and opens a read-only session directly.
    DbTarget target { plain(), std::nullopt, "/" };
    auto connection = open_sql_connection(target, DbAccess::ReadOnly);
    ASSERT_TRUE(connection.ok()) << connection.error().message;
    auto insert = run_sql_query(*connection, "INSERT INTO " + m_table + " VALUES (3)");
    ASSERT_FALSE(insert.ok());
    // The message is the server's, so the refusal came from the read-only transaction itself.
    EXPECT_EQ(insert.error().message, "cannot execute INSERT in a read-only transaction");
    // The failed transaction was rolled back: the same connection reads again.
    auto again = run_sql_query(*connection, "SELECT count(*) FROM " + m_table);
    ASSERT_TRUE(again.ok()) << again.error().message;
    // Still two rows, so the INSERT left nothing behind.
    EXPECT_EQ(again->rows, std::vector<std::vector<Json>> { { "2" } });
}

TEST_F(Postgres, ReadsThatActOutsideTheTransactionAreRefusedButTheOwnerMayRunThem)
{
    // dblink_exec opens a second session on the same plain cluster, so its DELETE would commit
    // outside the read-only transaction.
    std::string dblink_delete = "SELECT dblink_exec('host=127.0.0.1 port=" + std::to_string(m_port)
        + " user=postgres dbname=postgres', 'DELETE FROM " + m_table + "')";
    // Each text looks like a read but acts elsewhere: another session, other backends, a query run
    // from a string, or an outside program; each gets the same refusal as the escaping text above.
    for (std::string const& text : std::vector<std::string> {
             dblink_delete,
             "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid()",
             "SELECT query_to_xml('select 1', false, false, '')",
             "COPY (SELECT 1) TO PROGRAM 'true'",
         })
        EXPECT_EQ(refused(text), "การเชื่อมต่อนี้อ่านได้อย่างเดียว");
    EXPECT_EQ(count(), Json::parse(R"([["2"]])"));

    // Through owner the same text does run: the completion tag of the remote DELETE comes back as
    // the only cell, and the table is then empty.
    EXPECT_EQ(owner(dblink_delete)["rows"], Json::parse(R"([["DELETE 2"]])"));
    EXPECT_EQ(count(), Json::parse(R"([["0"]])"));
}

TEST_F(Postgres, TheLastResultOfATextIsKept)
{
    struct Case {
        std::string text;
        std::string result;
    };
    // Only the last statement's result is kept: SELECT 2, 3 replaces SELECT 1, and the second
    // UPDATE's single matching row gives affected 1 although the first touched two. Values arrive
    // as text, NULL as null, true as "t", and numeric keeps its scale as "1.50".
    std::vector<Case> const cases {
        { "SELECT 1; SELECT 2, 3", R"({"columns":["?column?","?column?"],"rows":[["2","3"]],"affected":null,"truncated":false})" },
        { "UPDATE " + m_table + " SET a = a; UPDATE " + m_table + " SET a = a WHERE a = 1",
            R"({"columns":[],"rows":[],"affected":1,"truncated":false})" },
        // A statement whose completion names no rows changed none; only a text in which
        // nothing completed has no count.
        { "CREATE TEMP TABLE x (a int)", R"({"columns":[],"rows":[],"affected":0,"truncated":false})" },
        { "UPDATE " + m_table + " SET a = a; CREATE TEMP TABLE y (a int)", R"({"columns":[],"rows":[],"affected":0,"truncated":false})" },
        { "", R"({"columns":[],"rows":[],"affected":null,"truncated":false})" },
        { "SELECT 1 AS n, NULL AS z, true AS b, 'ก'::text AS t, 1.50::numeric AS d",
            R"({"columns":["n","z","b","t","d"],"rows":[["1",null,"t","ก","1.50"]],"affected":null,"truncated":false})" },
    };
    for (auto const& [text, result] : cases)
        EXPECT_EQ(owner(text).dump(), result) << text;
}

TEST_F(Postgres, ResultsStopAtTheRowCapOnBothPaths)
{
    for (auto access : { DbAccess::ReadWrite, DbAccess::ReadOnly }) {
        // The cap is 2000 rows: exactly 2000 is not truncated, while 2500 is cut to the first
        // 2000, so the last kept row is ["2000", "x"] either way.
        for (auto [rows, truncated] : { std::pair { 2000, false }, std::pair { 2500, true } }) {
            SCOPED_TRACE(std::to_string(rows) + (access == DbAccess::ReadOnly ? " read-only" : ""));
            auto result = testing::expect_ok(m_project->run("pg", "SELECT g, 'x' FROM generate_series(1, " + std::to_string(rows) + ") g", access));
            EXPECT_EQ(result["rows"].size(), 2000u);
            EXPECT_EQ(result["rows"].back(), Json::parse(R"(["2000", "x"])"));
            EXPECT_EQ(result["truncated"], truncated);
            EXPECT_TRUE(result["affected"].is_null());
        }
    }
}

TEST_F(Postgres, StatementErrorsAreTheServerMessageAlone)
{
    // Only the server's primary message is expected, with no prefix of our own.
    EXPECT_EQ(refused("SELEC 1", DbAccess::ReadWrite), "syntax error at or near \"SELEC\"");
    EXPECT_EQ(refused("SELECT * FROM missing_table", DbAccess::ReadOnly), "relation \"missing_table\" does not exist");
}

TEST_F(Postgres, ATextWithANulCharacterIsRefusedWhole)
{
    // The client would send only what comes before the NUL: a delete of every row.
    std::string text = "DELETE FROM " + m_table + std::string("\0 WHERE a = 0", 13);
    // The length 13 keeps the NUL and everything after it in the string, so the refusal covers the
    // whole text.
    EXPECT_EQ(refused(text, DbAccess::ReadWrite), "คำสั่ง SQL มีอักขระ NUL จึงรันไม่ได้");
    // Two rows remaining show the text before the NUL was never sent alone.
    EXPECT_EQ(count(), Json::parse(R"([["2"]])"));
}

TEST_F(Postgres, ObjectsListPublicFirstThenOtherSchemasByQualifiedName)
{
    std::string schema = testing::unique_name("audit");
    owner("CREATE SCHEMA " + schema + "; CREATE TABLE " + schema + ".log (a int); CREATE VIEW " + m_table
        + "_v AS SELECT * FROM " + m_table);
    DbTarget target { plain(), std::nullopt, "/" };
    auto connection = open_sql_connection(target, DbAccess::ReadOnly);
    ASSERT_TRUE(connection.ok());
    auto objects = list_sql_objects(*connection);
    // Cleanup runs before any ASSERT below can end the test early, so the schema and view never
    // outlive a failure.
    owner("DROP SCHEMA " + schema + " CASCADE; DROP VIEW " + m_table + "_v");
    ASSERT_TRUE(objects.ok()) << objects.error().message;
    std::vector<std::string> seen;
    for (auto const& object : *objects) {
        std::string name = object.name.get<std::string>();
        // The cluster may hold other objects, so only the three planted here are compared.
        if (name == m_table || name == m_table + "_v" || name == schema + ".log")
            seen.push_back(name + " " + object.kind);
    }
    // Public objects come first under bare names, table before view, then other schemas under
    // qualified names.
    EXPECT_EQ(seen, (std::vector<std::string> { m_table + " table", m_table + "_v view", schema + ".log table" }));
}

} // namespace
} // namespace velmora
