// The application's end, as the owner ends it: the real executable in page-host mode, driven by
// the page's commands, stopped with a TERM while its statements run on the test servers, and the
// servers asked with their own clients what is still running afterwards.
#include "base/fs.h"
#include "config/views.h"
#include "db/test_servers.h"
#include "own_client.h"
#include "server_conn.h"
#include "support/files_and_programs.h"
#include "support/patience.h"
#include "tools/child_process.h"
#include "update/page_host_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <libpq-fe.h>
#include <mysql.h>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// A session of the engine's own client library, held open by the test (to hold a lock).
class OwnSession {
public:
    // Kind "postgres" opens a libpq session and any other kind a MariaDB client session, so only
    // one of m_pg and m_my is set; a refused connection throws with the library's own message.
    OwnSession(std::string kind, uint16_t port, std::string user, std::string password, std::string database)
        : m_kind(std::move(kind))
    {
        if (m_kind == "postgres") {
            // Single quotes around user, password and database let values with spaces through the
            // libpq connection string.
            std::string info = "host=127.0.0.1 port=" + std::to_string(port) + " user='" + user + "' password='" + password
                + "' dbname='" + database + "'";
            m_pg = PQconnectdb(info.c_str());
            if (PQstatus(m_pg) != CONNECTION_OK)
                throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(m_pg));
        } else {
            m_my = mysql_init(nullptr);
            if (!mysql_real_connect(m_my, "127.0.0.1", user.c_str(), password.c_str(), database.c_str(), port, nullptr, 0))
                throw std::runtime_error(std::string("mariadb: ") + mysql_error(m_my));
        }
    }
    // Copies are deleted because the destructor closes the handle, and a copy would close it a
    // second time.
    OwnSession(OwnSession const&) = delete;
    OwnSession& operator=(OwnSession const&) = delete;
    ~OwnSession()
    {
        if (m_pg)
            PQfinish(m_pg);
        if (m_my)
            mysql_close(m_my);
    }

    void exec(std::string const& sql)
    {
        if (m_pg) {
            PGresult* result = PQexec(m_pg, sql.c_str());
            // Status and message are read before PQclear frees the result; plain commands and
            // row-returning statements both count as success.
            auto status = PQresultStatus(result);
            std::string error = PQresultErrorMessage(result);
            PQclear(result);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
                throw std::runtime_error("libpq: " + error);
            return;
        }
        if (mysql_query(m_my, sql.c_str()) != 0)
            throw std::runtime_error(std::string("mariadb: ") + mysql_error(m_my));
        // Any rows are fetched and freed so the connection can take the next statement; a
        // statement without rows stores nothing.
        mysql_free_result(mysql_store_result(m_my));
    }

private:
    std::string m_kind;
    PGconn* m_pg { nullptr };
    MYSQL* m_my { nullptr };
};

// One server of the test run with a database made for the test, a view whose rows never come
// and a table whose rows the test keeps locked, both named after the database. MariaDB's SLEEP
// notices a closed connection by itself; its BENCHMARK runs on until it is killed.
class SlowServer {
public:
    SlowServer(std::string kind, uint16_t port, std::string user, std::string password)
        : m_kind(std::move(kind))
        , m_port(port)
        , m_user(std::move(user))
        , m_password(std::move(password))
        , m_database(testing::unique_name("exiting"))
    {
        bool postgres = m_kind == "postgres";
        // A throwaway session on the server's default database (postgres, or none on MariaDB)
        // creates the test database, which the lock session then opens by name.
        OwnSession(m_kind, m_port, m_user, m_password, postgres ? "postgres" : "").exec("CREATE DATABASE " + m_database);
        m_lock.emplace(m_kind, m_port, m_user, m_password, m_database);
        // Reading the view starts a statement that sleeps an hour on PostgreSQL and runs a
        // practically endless BENCHMARK on MariaDB, so the application's table page stays busy on
        // the server.
        m_lock->exec("CREATE VIEW " + view() + " AS SELECT " + (postgres ? "1 AS s FROM pg_sleep(3600)" : "BENCHMARK(1000000000000000, MD5('x')) AS s"));
        m_lock->exec("CREATE TABLE " + table() + " (id INT PRIMARY KEY, v INT)");
        m_lock->exec("INSERT INTO " + table() + " VALUES (1, 1)");
        // Held until the test ends: a write to the table waits for it without end (MariaDB's
        // lock wait limit is a day).
        if (postgres)
            m_lock->exec("BEGIN");
        // PostgreSQL keeps a table lock only until its transaction ends, hence the BEGIN before
        // it; MariaDB's LOCK TABLES holds for the session. Either way the lock lasts while m_lock
        // is open.
        m_lock->exec(postgres ? "LOCK TABLE " + table() + " IN ACCESS EXCLUSIVE MODE" : "LOCK TABLES " + table() + " WRITE");
    }
    SlowServer(SlowServer const&) = delete;
    SlowServer& operator=(SlowServer const&) = delete;
    ~SlowServer()
    {
        // Whatever a failed test left running goes first, then the database.
        try {
            // Order matters: leftover statements are stopped, then closing m_lock releases the
            // lock, and only then is the database free of sessions that would block the drop.
            stop_leftovers();
            m_lock.reset();
            OwnSession(m_kind, m_port, m_user, m_password, m_kind == "postgres" ? "postgres" : "")
                .exec("DROP DATABASE IF EXISTS " + m_database);
        } catch (std::exception const& error) {
            // A destructor must not throw, so a failed cleanup is recorded as a test failure
            // instead.
            ADD_FAILURE() << error.what();
        }
    }

    std::string view() const { return m_database + "_view"; }
    std::string table() const { return m_database + "_table"; }

    DbConn conn() const { return testing::server_conn(m_kind, m_kind, m_port, m_database, m_user); }
    std::string const& password() const { return m_password; }

    // How many statements on the test's objects run on the server now, other than the test's own.
    int running()
    {
        // The pattern matches statement texts holding the database name followed by an underscore,
        // which both view() and table() begin with; the backslash escapes the underscore, which
        // LIKE otherwise takes as any one character.
        auto rows = m_kind == "postgres"
            ? testing::postgres_rows(m_port, m_user, m_password, "postgres",
                  "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() AND query LIKE '%"
                      + m_database + "\\_%'")
            : testing::mariadb_rows(m_port, m_user, m_password, "",
                  "SELECT count(*) FROM information_schema.processlist WHERE id <> CONNECTION_ID() AND info LIKE '%"
                      + m_database + "\\_%'");
        // -1 marks an answer of the wrong shape or a null count; it never equals the 2 or 0 the
        // test waits for, so the wait keeps going until it gives up.
        if (rows.size() != 1 || rows[0].size() != 1 || !rows[0][0])
            return -1;
        return std::stoi(*rows[0][0]);
    }

private:
    void stop_leftovers()
    {
        // On PostgreSQL every other session on the test database is ended except the one whose
        // last statement was the LOCK TABLE, which m_lock still holds.
        if (m_kind == "postgres") {
            (void)testing::postgres_rows(m_port, m_user, m_password, "postgres",
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + m_database
                    + "' AND pid <> pg_backend_pid() AND query NOT LIKE '%LOCK TABLE%'");
            return;
        }
        // On MariaDB each matching statement is killed from a new session; the lock session, idle
        // after its LOCK TABLES, shows no statement text and so is not matched.
        for (auto const& row : testing::mariadb_rows(m_port, m_user, m_password, "",
                 "SELECT id FROM information_schema.processlist WHERE info LIKE '%" + m_database + "\\_%' AND id <> CONNECTION_ID()"))
            OwnSession(m_kind, m_port, m_user, m_password, "").exec("KILL " + row.at(0).value());
    }

    std::string m_kind;
    uint16_t m_port;
    std::string m_user;
    std::string m_password;
    std::string m_database;
    std::optional<OwnSession> m_lock;
};

std::unique_ptr<SlowServer> slow_server(std::string const& kind)
{
    bool postgres = kind == "postgres";
    auto port = testing::test_server_variable(postgres ? "VELMORA_TEST_PG_PORT" : "VELMORA_TEST_MARIADB_PORT");
    auto user = testing::test_server_variable(postgres ? "VELMORA_TEST_PG_USER" : "VELMORA_TEST_MARIADB_USER");
    auto password = testing::test_server_variable(postgres ? "VELMORA_TEST_PG_PASSWORD" : "VELMORA_TEST_MARIADB_PASSWORD");
    // Null when any of the three variables is missing, which the test turns into a skip or a
    // failure; the port text is parsed with stoi and narrowed to 16 bits.
    if (!port || !user || !password)
        return nullptr;
    return std::make_unique<SlowServer>(kind, static_cast<uint16_t>(std::stoi(*port)), *user, *password);
}

TEST(ApplicationExit, EndingTheApplicationStopsTheStatementsItStartedOnTheServers)
{
    std::vector<std::unique_ptr<SlowServer>> servers;
    // Both server kinds are needed: a missing one ends the test before the application is started.
    for (std::string kind : { "postgres", "mysql" }) {
        servers.push_back(slow_server(kind));
        if (!servers.back()) {
            if (testing::test_servers_required())
                FAIL() << kind << ": the test server did not start";
            GTEST_SKIP() << kind << " test server is not running (source scripts/servers/start.sh)";
        }
    }

    testing::ScratchDir dir;
    auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(dir.path() / "home");
    Team team;
    team.id = "p1";
    team.name = "Project";
    team.cwd = dir.path().string();
    Json secrets = Json::object();
    for (auto const& server : servers) {
        team.dbs.push_back(server->conn());
        // secrets.json maps each connection id to its password; both files go, readable only by
        // the owner, into the data directory the child is pointed at below.
        secrets[server->conn().id] = server->password();
    }
    Config config;
    config.teams.push_back(std::move(team));
    ASSERT_TRUE(write_file_atomic(data / "config.json", config_to_json(config).dump(), 0600).ok());
    ASSERT_TRUE(write_file_atomic(data / "secrets.json", secrets.dump(), 0600).ok());

    SpawnOptions options;
    options.program = std::getenv("VELMORA_BINARY");
    options.set_env("VELMORA_DATA_DIR", data.string());
    options.set_env("VELMORA_PAGE_ADDRESS_FILE", (dir.path() / "address").string());
    options.set_env("HOME", (dir.path() / "home").string());
    options.set_env("SHELL", "/bin/sh");
    options.unset_env("DISPLAY");
    options.unset_env("WAYLAND_DISPLAY");
    // With no input, no standard output and no display variables, the child sees no terminal and
    // no display; stderr is inherited so its messages show in the test's log.
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Null;
    options.stderr_mode = Stdio::Inherit;
    auto app = spawn(options);
    ASSERT_TRUE(app.ok()) << app.error().message;

    {
        // The client is given the same address file path passed to the application through
        // VELMORA_PAGE_ADDRESS_FILE.
        testing::PageHostClient page((dir.path() / "address").string(), testing::patience);
        // Ids count up across both servers: 1 and 2 for the first, 3 and 4 for the second.
        uint64_t id = 0;
        for (auto const& server : servers) {
            Json where { { "team", "p1" }, { "conn", server->conn().id } };
            // A page of the view, and an edit of the locked table's row.
            Json table_page = where;
            table_page.update({ { "table", server->view() }, { "offset", 0 }, { "limit", 100 }, { "order", "" },
                { "desc", false }, { "filter", "" } });
            page.call(++id, "db_table", table_page);
            Json edit = where;
            edit.update({ { "table", server->table() }, { "key", { { "id", 1 } } }, { "column", "v" }, { "value", 2 } });
            page.call(++id, "db_update_cell", edit);
        }
        for (auto const& server : servers) {
            SCOPED_TRACE(server->conn().kind.text());
            // Two statements per server, the view read and the edit waiting on the lock, must be
            // running before the TERM, so the application is ended mid-statement.
            ASSERT_TRUE(testing::eventually([&] { return server->running() == 2; })) << server->running();
        }
        ASSERT_TRUE(app->signal(SIGTERM).ok());
        ASSERT_TRUE(app->ref().exited_within(testing::patience)) << "the application did not end";
    }
    auto status = app->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status->success()) << exit_status_text(*status);

    for (auto const& server : servers) {
        SCOPED_TRACE(server->conn().kind.text());
        // The wait gives the servers time to see cancelled or ended statements; on MariaDB the
        // view's BENCHMARK runs on after its client leaves, so a count of 0 there shows the
        // statement was stopped on the server.
        EXPECT_TRUE(testing::eventually([&] { return server->running() == 0; })) << server->running();
    }
}

} // namespace
} // namespace velmora
