#pragma once

#include "base/json.h"
#include "base/result.h"
#include "bridge/app_state_db_host.h"
#include "config/records.h"
#include "db/sql/sql_connection.h"
#include "runner_harness.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::testing {

/// One project "p1" with the given saved connections, on a running application state over a
/// temporary data directory whose password file holds the given passwords (by connection id).
/// Its folder is a fresh temporary folder, the base of relative SQLite paths.
class DbProject {
public:
    explicit DbProject(std::vector<DbConn> conns, std::vector<std::pair<std::string, std::string>> passwords = {});
    ~DbProject();

    AppState& state() { return *m_harness->state(); }
    /// The database module's host over `state()`.
    DbHost& databases() { return *m_databases; }
    std::filesystem::path const& folder() const { return m_folder.path(); }

    /// `run_query` on project "p1".
    Result<Json> run(std::string const& conn, std::string const& text, DbAccess access = DbAccess::ReadWrite);

    /// `run` that is expected to fail; its error text.
    std::string refused(std::string const& conn, std::string const& text, DbAccess access = DbAccess::ReadOnly);

private:
    TempDir m_folder;
    std::unique_ptr<RunnerHarness> m_harness;
    std::unique_ptr<AppStateDbHost> m_databases;
};

/// The value of a result that is expected to succeed (null after a recorded failure).
Json expect_ok(Result<Json> result);

/// What a member was told: the answer, or the refusal's text.
inline std::string member_answer(Result<std::string> const& result)
{
    return result.ok() ? *result : result.error().message;
}

/// Opens the target directly and answers the first cell of `probe` as text ("null", or
/// "no rows"), or "error: " followed by the failure of the open or the query.
std::string open_and_ask(DbTarget target, DbAccess access, std::string const& probe);

/// One way of reaching a test server for the TLS tests: the port, the host, whether TLS is asked
/// for, the trusted roots (SSL_CERT_FILE), and the start of the answer.
struct TlsCase {
    std::string name;
    uint16_t port;
    std::string host;
    bool tls;
    std::string roots;
    std::string answer; // the probe's answer, else the start of the error
};

/// For every case, opens `plain` changed as the case says, asks `probe` and checks the start of
/// what `open_and_ask` answers.
void expect_tls_answers(std::vector<TlsCase> const& cases, DbConn const& plain, std::optional<std::string> const& password,
    std::string const& probe);

/// A saved connection record.
DbConn db_conn(std::string id, std::string kind);

/// A loopback TCP port that accepts connections (the kernel completes them) and never says a
/// word: a server that hangs during the handshake. Closed when dropped.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    uint16_t port() const { return m_port; }
    /// Whether a client has connected (the connection waits, never accepted, in the backlog).
    bool was_reached() const;

private:
    int m_socket { -1 };
    uint16_t m_port { 0 };
};

/// Sets an environment variable for the life of this object (SSL_CERT_FILE for the TLS tests).
class ScopedEnv {
public:
    ScopedEnv(char const* name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace velmora::testing
