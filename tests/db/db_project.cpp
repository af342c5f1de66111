/*
 * Builds the fixtures of the database tests. DbProject puts one project, p1, with the given
 * connections on a runner harness whose folder is a temporary directory. It exports the harness's
 * data directory as VELMORA_DATA_DIR until it is destroyed, and runs query texts through the
 * connection lookup and the query runner. Free helpers open a connection directly, loop over TLS
 * cases with SSL_CERT_FILE set per case, and build connection records. SilentServer listens on
 * loopback without accepting, and ScopedEnv swaps an environment variable and later puts it back.
 */
#include "db_project.h"

#include "db/find_db_connection.h"
#include "db/run_query.h"
#include "db/sql/run_sql_query.h"
#include "loopback_server.h"
#include "secrets/file_secret_store.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace velmora::testing {

namespace {

Config project_config(std::vector<DbConn> conns, std::filesystem::path const& folder)
{
    Team team;
    team.id = "p1";
    team.name = "Project";
    team.cwd = folder.string();
    team.dbs = std::move(conns);
    Config config;
    config.teams.push_back(std::move(team));
    return config;
}

} // namespace

// The initializers read m_folder and then m_harness, which works because the header declares
// m_folder, m_harness and m_databases in that order; reordering those fields would let an
// initializer use a member not yet built.
DbProject::DbProject(std::vector<DbConn> conns, std::vector<std::pair<std::string, std::string>> passwords)
    : m_harness(std::make_unique<RunnerHarness>(project_config(std::move(conns), m_folder.path())))
    , m_databases(std::make_unique<AppStateDbHost>(*m_harness->state()))
{
    // Passwords go to the data directory's file store, as in every test copy of the program.
    ::setenv("VELMORA_DATA_DIR", m_harness->data_dir().c_str(), 1);
    // Each pair is a connection id and its password; the first failed write throws, so no
    // DbProject exists with a partial password file.
    FileSecretStore store(m_harness->data_dir());
    for (auto const& [conn, password] : passwords) {
        if (!store.write(conn, password).ok())
            throw std::runtime_error("cannot store the test password");
    }
}

// Removes the variable outright instead of restoring an earlier value.
DbProject::~DbProject() { ::unsetenv("VELMORA_DATA_DIR"); }

Result<Json> DbProject::run(std::string const& conn, std::string const& text, DbAccess access)
{
    auto target = TRY(find_db_connection(databases(), "p1", conn));
    auto answer = TRY(run_query(target, text, access));
    return Json::parse(answer.text);
}

std::string DbProject::refused(std::string const& conn, std::string const& text, DbAccess access)
{
    auto result = run(conn, text, access);
    EXPECT_FALSE(result.ok()) << text;
    // On an unexpected success the failure is recorded with the query text and an empty string
    // comes back.
    return result.ok() ? std::string() : result.error().message;
}

Json expect_ok(Result<Json> result)
{
    EXPECT_TRUE(result.ok()) << result.error().message;
    return result.ok() ? result.value() : Json();
}

std::string open_and_ask(DbTarget target, DbAccess access, std::string const& probe)
{
    auto connection = open_sql_connection(target, access);
    if (!connection.ok())
        return "error: " + connection.error().message;
    auto result = run_sql_query(*connection, probe);
    if (!result.ok())
        return "error: " + result.error().message;
    if (result->rows.empty())
        return "no rows";
    // The probe must select at least one column, and its first value must be text or null for
    // get<std::string>.
    auto const& cell = result->rows.front().front();
    return cell.is_null() ? "null" : cell.get<std::string>();
}

void expect_tls_answers(std::vector<TlsCase> const& cases, DbConn const& plain, std::optional<std::string> const& password,
    std::string const& probe)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroyed at the end of each iteration, so one case's roots never carry into the next.
        ScopedEnv cert_file("SSL_CERT_FILE", c.roots);
        auto conn = plain;
        conn.port = c.port;
        conn.host = c.host;
        conn.tls = c.tls;
        std::string got = open_and_ask({ std::move(conn), password, "/" }, DbAccess::ReadOnly, probe);
        // Only the start is compared, so a case can give just the opening words of an error.
        EXPECT_TRUE(got.starts_with(c.answer)) << got;
    }
}

DbConn db_conn(std::string id, std::string kind)
{
    DbConn conn;
    // The name is built before id is moved away: db_conn("a", "postgres") gives the name "a-name".
    conn.name = id + "-name";
    conn.id = std::move(id);
    conn.kind = std::move(kind);
    return conn;
}

SilentServer::SilentServer()
{
    m_socket = open_loopback_listener(m_port);
    if (m_socket < 0)
        throw std::runtime_error("cannot open the silent server");
}

SilentServer::~SilentServer() { ::close(m_socket); }

bool SilentServer::was_reached() const
{
    // A zero timeout makes the poll an instant check; a listening socket reads as ready once a
    // connection waits in its backlog, and stays so because nothing accepts it.
    pollfd listener { m_socket, POLLIN, 0 };
    return ::poll(&listener, 1, 0) > 0;
}

ScopedEnv::ScopedEnv(char const* name, std::optional<std::string> value) : m_name(name)
{
    // The old value is copied before setenv can replace the storage that getenv's pointer refers
    // to.
    if (char const* old = std::getenv(name))
        m_old = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

} // namespace velmora::testing
