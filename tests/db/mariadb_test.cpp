/*
 * Integration tests that drive the SQL connection code against two live MariaDB test servers, one
 * plain and one offering TLS, whose ports, user, password and certificate files come from the
 * environment. The fixture creates a fresh database per test holding table t with two rows, and
 * reaches it through a DbProject with two named connections: "admin" for creating and dropping the
 * database, and "my" for everything each test runs. Tests check connection defaults, error text,
 * TLS verification, the connect timeout, read-only refusals, result shaping and the row cap, and
 * object listing. Several tests re-count t afterwards to show a refused statement changed nothing.
 */
#include "db/sql/list_sql_objects.h"
#include "db/sql/run_sql_query.h"
#include "db_project.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

// The two test servers: "plain" speaks no TLS, "tls" requires nothing but offers TLS (see
// scripts/servers). Each test works in a database of its own.
class Mariadb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ports arrive as text and are converted below; m_port and m_user must be set before
        // plain() is first called, since plain() reads them.
        std::string port, tls_port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MARIADB_PORT");
        VELMORA_NEED_TEST_SERVER(tls_port, "VELMORA_TEST_MARIADB_TLS_PORT");
        VELMORA_NEED_TEST_SERVER(m_user, "VELMORA_TEST_MARIADB_USER");
        VELMORA_NEED_TEST_SERVER(m_password, "VELMORA_TEST_MARIADB_PASSWORD");
        VELMORA_NEED_TEST_SERVER(m_ca_file, "VELMORA_TEST_CA_FILE");
        VELMORA_NEED_TEST_SERVER(m_leaf_file, "VELMORA_TEST_CERT_FILE");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_tls_port = static_cast<uint16_t>(std::stoi(tls_port));
        m_database = testing::unique_name("db");

        // Neither connection carries its password; the project is given each one separately, keyed
        // by connection id.
        auto admin = plain();
        admin.id = "admin";
        auto conn = plain();
        conn.id = "my";
        conn.database = m_database;
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { admin, conn },
            std::vector<std::pair<std::string, std::string>> { { "admin", m_password }, { "my", m_password } });
        // The database is created before the first owner() call because "my" names it as its
        // default database. The second row's NULL note and the non-ASCII first note feed the
        // result-shaping test.
        ASSERT_TRUE(m_project->run("admin", "CREATE DATABASE " + m_database + " CHARACTER SET utf8mb4").ok());
        owner("CREATE TABLE t (a int, note text)");
        owner("INSERT INTO t VALUES (1, 'ก'), (2, NULL)");
    }

    void TearDown() override
    {
        // m_project stays null when SetUp stops before building it, so there is then nothing to
        // drop; a failed drop is ignored.
        if (m_project)
            (void)m_project->run("admin", "DROP DATABASE IF EXISTS " + m_database);
    }

    DbConn plain() const
    {
        // The connection has no default database; tests that need one set it on their copy.
        auto conn = db_conn("c", "mysql");
        conn.host = "127.0.0.1";
        conn.port = m_port;
        conn.user = m_user;
        return conn;
    }

    Json owner(std::string const& text) { return testing::expect_ok(m_project->run("my", text)); }

    std::string refused(std::string const& text, DbAccess access = DbAccess::ReadOnly)
    {
        return m_project->refused("my", text, access);
    }

    // Values come back as strings, so the untouched table reads as [["2"]].
    Json count() { return owner("SELECT count(*) FROM t")["rows"]; }

    std::string open_and_ask(DbConn conn, std::optional<std::string> password, std::string const& probe,
        DbAccess access = DbAccess::ReadOnly)
    {
        return testing::open_and_ask({ std::move(conn), std::move(password), "/" }, access, probe);
    }

    uint16_t m_port {}, m_tls_port {};
    std::string m_user, m_password, m_ca_file, m_leaf_file, m_database;
    std::unique_ptr<DbProject> m_project;
};

TEST_F(Mariadb, ConnectionsFillInTheDefaults)
{
    struct Case {
        std::string name;
        DbConn conn;
        std::string probe;
        std::string answer;
    };
    // Each case starts from a fresh plain() copy, so one case's change never leaks into another.
    auto with = [&](auto change) {
        auto conn = plain();
        change(conn);
        return conn;
    };
    std::vector<Case> const cases {
        { "no database unless named", plain(), "SELECT DATABASE()", "null" },
        { "a named database", with([&](DbConn& c) { c.database = m_database; }), "SELECT DATABASE()", m_database },
        { "localhost is reached over TCP", with([](DbConn& c) { c.host = "localhost"; }),
            "SELECT IF(@@port = " + std::to_string(m_port) + ", 'tcp', 'other')", "tcp" },
        { "text arrives as UTF-8", plain(), "SELECT @@character_set_results", "utf8mb4" },
        { "a read-only session", plain(), "SELECT @@session.tx_read_only", "1" },
    };
    for (auto const& [name, conn, probe, answer] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open_and_ask(conn, m_password, probe), answer);
    }
    // The same probe on a read-write open must report "0", which shows the read-only flag depends
    // on the access asked for.
    EXPECT_EQ(open_and_ask(plain(), m_password, "SELECT @@session.tx_read_only", DbAccess::ReadWrite), "0");
}

TEST_F(Mariadb, TheServerCannotAskForFilesOfThisMachine)
{
    testing::TempDir folder;
    std::string file = (folder.path() / "rows.txt").string();
    std::ofstream(file) << "7\tsecret\n";
    // The file holds a valid row for t, so a count still at two shows the load did not happen, not
    // merely that the row was rejected.
    std::string answer = refused("LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE t", DbAccess::ReadWrite);
    EXPECT_TRUE(answer.starts_with("ERROR ")) << answer;
    EXPECT_EQ(count(), Json::parse(R"([["2"]])"));
}

TEST_F(Mariadb, ServerErrorsHaveTheCommandLineForm)
{
    // A failure to open is reported with an "error: " prefix, while refused() returns the server's
    // line unprefixed.
    std::string answer = open_and_ask(plain(), "wrong-Pa55", "SELECT 1");
    EXPECT_EQ(answer, "error: ERROR 1045 (28000): Access denied for user '" + m_user + "'@'127.0.0.1' (using password: YES)");
    EXPECT_EQ(refused("SELEC 1", DbAccess::ReadWrite),
        "ERROR 1064 (42000): You have an error in your SQL syntax; check the manual that corresponds to your "
        "MariaDB server version for the right syntax to use near 'SELEC 1' at line 1");
}

TEST_F(Mariadb, TlsIsRequiredAndVerifiedWhenAskedFor)
{
    // "tls" or "plain" for the session
    std::vector<testing::TlsCase> const cases {
        { "a TLS server is verified", m_tls_port, "127.0.0.1", true, m_ca_file, "tls" },
        { "no TLS unless asked", m_tls_port, "127.0.0.1", false, m_ca_file, "plain" },
        { "a server without TLS is refused", m_port, "127.0.0.1", true, m_ca_file,
            "error: ERROR 2026 (HY000): TLS/SSL error: SSL is required, but the server does not support it" },
        { "an untrusted certificate", m_tls_port, "127.0.0.1", true, m_leaf_file, "error: ERROR 2026 (HY000): TLS/SSL error" },
        { "a certificate for another host", m_tls_port, "127.0.0.2", true, m_ca_file, "error: ERROR 2026 (HY000): TLS/SSL error" },
    };
    testing::expect_tls_answers(cases, plain(), m_password,
        "SELECT IF(VARIABLE_VALUE = '', 'plain', 'tls') FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'SSL_CIPHER'");
}

TEST_F(Mariadb, AHangingServerIsGivenUpAfterEightSeconds)
{
    testing::SilentServer silent;
    auto conn = plain();
    conn.port = silent.port();
    auto started = std::chrono::steady_clock::now();
    std::string answer = open_and_ask(conn, m_password, "SELECT 1");
    auto waited = std::chrono::steady_clock::now() - started;
    // Only the "ERROR 20" prefix is checked, which covers the client-side error numbers in the
    // 2000s.
    EXPECT_TRUE(answer.starts_with("error: ERROR 20")) << answer;
    // The limit is not cut short; that the wait ends at all shows in the answer. No upper bound:
    // a busy machine may take longer to notice the limit has passed.
    EXPECT_GE(waited, std::chrono::seconds(7));
}

TEST_F(Mariadb, AReadOnlySessionTakesOneStatementAndRefusesWrites)
{
    DbTarget target { plain(), m_password, "/" };
    target.conn.database = m_database;
    auto connection = open_sql_connection(target, DbAccess::ReadOnly);
    ASSERT_TRUE(connection.ok()) << connection.error().message;
    auto insert = run_sql_query(*connection, "INSERT INTO t VALUES (3, 'x')");
    ASSERT_FALSE(insert.ok());
    // The connection was opened ReadOnly, so the server itself rejects the write inside a
    // read-only transaction.
    EXPECT_EQ(insert.error().message, "ERROR 1792 (25006): Cannot execute statement in a READ ONLY transaction");
    // With several statements a text could switch its own session back to read-write.
    auto escape = run_sql_query(*connection, "SELECT 1; SET SESSION TRANSACTION READ WRITE; DELETE FROM t");
    ASSERT_FALSE(escape.ok());
    // A syntax error here means the three statements were not run as one batch, and the unchanged
    // count shows the DELETE never ran.
    EXPECT_TRUE(escape.error().message.starts_with("ERROR 1064 (42000)")) << escape.error().message;
    EXPECT_EQ(count(), Json::parse(R"([["2"]])"));
}

TEST_F(Mariadb, ReadsThatWriteFilesAreRefused)
{
    testing::TempDir folder;
    for (std::string separator : { " ", "\n", "\t", " /* c */", "/*!50000 " }) {
        std::string file = (folder.path() / std::to_string(separator.size())).string();
        // A version-gated executable comment must be closed after the file name so the INTO
        // OUTFILE clause stays inside it.
        std::string text = "SELECT a FROM t" + separator + "INTO OUTFILE '" + file + "'"
            + (separator.starts_with("/*!") ? " */" : "");
        // The expected answer is the connection's own refusal text rather than a server ERROR
        // line, and the check that the file does not exist confirms nothing was written.
        EXPECT_EQ(refused(text), "การเชื่อมต่อนี้อ่านได้อย่างเดียว") << text;
        EXPECT_FALSE(std::filesystem::exists(file)) << text;
    }
}

TEST_F(Mariadb, OnlyTheFirstResultIsKept)
{
    struct Case {
        std::string text;
        std::string result;
    };
    std::vector<Case> const cases {
        { "SELECT 1, NULL", R"({"columns":["1","NULL"],"rows":[["1",null]],"affected":null,"truncated":false})" },
        { "SELECT note, X'FF00' AS b, 2.50, DATE '2024-02-29' FROM t WHERE a = 1",
            R"({"columns":["note","b","2.50","DATE '2024-02-29'"],"rows":[["ก","<binary 2 bytes>","2.50","2024-02-29"]],"affected":null,"truncated":false})" },
        { "UPDATE t SET a = a + 10", R"({"columns":[],"rows":[],"affected":2,"truncated":false})" },
        { "SELECT a FROM t ORDER BY a; SELECT 99", R"({"columns":["a"],"rows":[["11"],["12"]],"affected":null,"truncated":false})" },
    };
    // The cases share table t and run in order: the UPDATE turns a into 11 and 12, which the
    // multi-statement case then reads. Only its first result is returned, and the trailing SELECT
    // 99 is dropped.
    for (auto const& [text, result] : cases)
        EXPECT_EQ(owner(text).dump(), result) << text;
    // A later statement that fails fails the call: its work was not done.
    EXPECT_TRUE(refused("UPDATE t SET a = 1; SELEC 2", DbAccess::ReadWrite).starts_with("ERROR 1064 (42000)"));
}

TEST_F(Mariadb, ResultsStopAtTheRowCap)
{
    for (auto [rows, truncated] : { std::pair { 2000, false }, std::pair { 2500, true } }) {
        SCOPED_TRACE(rows);
        // seq_1_to_N yields the rows 1..N. With N = 2000 exactly the cap is filled and not flagged
        // as truncated; with N = 2500 the result is cut to the same 2000 rows and flagged.
        auto result = testing::expect_ok(m_project->run("my", "SELECT seq, 'x' FROM seq_1_to_" + std::to_string(rows), DbAccess::ReadOnly));
        EXPECT_EQ(result["rows"].size(), 2000u);
        EXPECT_EQ(result["rows"].back(), Json::parse(R"(["2000", "x"])"));
        EXPECT_EQ(result["truncated"], truncated);
        EXPECT_TRUE(result["affected"].is_null());
    }
}

TEST_F(Mariadb, ObjectsAreTheDatabasesTablesAndViews)
{
    owner("CREATE VIEW v AS SELECT a FROM t");
    struct Case {
        std::string database;
        std::string first;
    };
    // In the test's own database, t is expected first and the view v created above last. In
    // information_schema the first entry is ALL_PLUGINS, listed as a view.
    for (auto const& [database, first] : { Case { m_database, R"({"name":"t","kind":"table"})" },
             Case { "information_schema", R"({"name":"ALL_PLUGINS","kind":"view"})" } }) {
        DbTarget target { plain(), m_password, "/" };
        target.conn.database = database;
        auto connection = open_sql_connection(target, DbAccess::ReadOnly);
        ASSERT_TRUE(connection.ok()) << connection.error().message;
        auto objects = list_sql_objects(*connection);
        ASSERT_TRUE(objects.ok()) << objects.error().message;
        ASSERT_FALSE(objects->empty());
        EXPECT_EQ(db_object_json(objects->front()).dump(), first);
        if (database == m_database) {
            EXPECT_EQ(db_object_json(objects->back()).dump(), R"({"name":"v","kind":"view"})");
        }
    }
}

} // namespace
} // namespace velmora
