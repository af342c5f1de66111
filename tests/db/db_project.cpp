#include "db_project.h"

#include "db/run_query.h"
#include "db/run_sql_query.h"
#include "secrets/file_secret_store.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <cstdlib>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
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

DbProject::DbProject(std::vector<DbConn> conns, std::vector<std::pair<std::string, std::string>> passwords)
    : m_harness(std::make_unique<RunnerHarness>(project_config(std::move(conns), m_folder.path())))
{
    // Passwords go to the data directory's file store, as in every test copy of the program.
    ::setenv("VELMORA_DATA_DIR", m_harness->data_dir().c_str(), 1);
    FileSecretStore store(m_harness->data_dir());
    for (auto const& [conn, password] : passwords) {
        if (!store.write(conn, password).ok())
            throw std::runtime_error("cannot store the test password");
    }
}

DbProject::~DbProject() { ::unsetenv("VELMORA_DATA_DIR"); }

Result<Json> DbProject::run(std::string const& conn, std::string const& text, DbAccess access)
{
    return run_query(state(), "p1", conn, text, access);
}

std::string DbProject::refused(std::string const& conn, std::string const& text, DbAccess access)
{
    auto result = run(conn, text, access);
    EXPECT_FALSE(result.ok()) << text;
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
    auto const& cell = result->rows.front().front();
    return cell.is_null() ? "null" : cell.get<std::string>();
}

DbConn db_conn(std::string id, std::string kind)
{
    DbConn conn;
    conn.name = id + "-name";
    conn.id = std::move(id);
    conn.kind = std::move(kind);
    return conn;
}

std::string unique_name(std::string const& prefix)
{
    static std::atomic<int> counter { 0 };
    return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

SilentServer::SilentServer()
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0
        || ::listen(m_socket, 16) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot open the silent server");
    m_port = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { ::close(m_socket); }

ScopedEnv::ScopedEnv(char const* name, std::optional<std::string> value) : m_name(name)
{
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
