#pragma once

#include "config/records.h"
#include "db/members/member_read_guard.h"
#include "db/sql/run_sql_query.h"
#include "db/sql/sql_connection.h"
#include "db_project.h"
#include "server_conn.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// A MariaDB test server ("plain" or the TLS one) as a project with its login saved four times:
// "my" shared as "read", "owner" not shared (the owner's own runs), "asking" shared as "ask", and
// "in_mysql" shared as "read" on the server's own `mysql` database.
class MariadbMemberServer {
public:
    explicit MariadbMemberServer(std::string const& port_variable)
    {
        m_port = test_server_variable(port_variable.c_str()).value_or("");
        m_user = test_server_variable("VELMORA_TEST_MARIADB_USER").value_or("");
        m_password = test_server_variable("VELMORA_TEST_MARIADB_PASSWORD").value_or("");
    }

    bool ready() const { return !m_port.empty() && !m_user.empty(); }

    DbConn conn(std::string id, std::string ai, std::string database = "velmora_test") const
    {
        auto conn = server_conn(std::move(id), "mysql", static_cast<uint16_t>(std::stoi(m_port)), std::move(database), m_user);
        conn.ai = std::move(ai);
        return conn;
    }

    std::unique_ptr<DbProject> project() const
    {
        return std::make_unique<DbProject>(
            std::vector<DbConn> { conn("my", "read"), conn("owner", "off"), conn("asking", "ask"), conn("in_mysql", "read", "mysql") },
            std::vector<std::pair<std::string, std::string>> {
                { "my", m_password }, { "owner", m_password }, { "asking", m_password }, { "in_mysql", m_password } });
    }

    // A member's read-only session on the server, set up as a member's read gets it.
    Result<SqlConnection> member_session() const
    {
        DbTarget target { .conn = conn("my", "read"), .password = m_password, .project_dir = "/" };
        auto connection = TRY(open_sql_connection(target, DbAccess::ReadOnly));
        TRY(limit_to_member_reading(connection));
        return connection;
    }

    // A session of the owner's login of its own, for what must hold or wait while members read.
    Result<SqlConnection> owner_session() const
    {
        DbTarget target { .conn = conn("owner", "off"), .password = m_password, .project_dir = "/" };
        return open_sql_connection(target, DbAccess::ReadWrite);
    }

    std::string const& user() const { return m_user; }
    std::string const& password() const { return m_password; }

private:
    std::string m_port, m_user, m_password;
};

/// A MariaDB hexadecimal literal (0x…) of the text's bytes, which the server reads as they are
/// whatever the session's character set and escaping.
inline std::string hex_literal(std::string_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex = "0x";
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Tables and routines of one test, made on the connection `conn` (the owner's login on the shared
// test database), dropped however it ends.
class OwnersObjects {
public:
    OwnersObjects(DbProject& project, std::vector<std::string> const& create, std::vector<std::string> drop, std::string conn = "owner")
        : m_project(project)
        , m_drop(std::move(drop))
        , m_conn(std::move(conn))
    {
        for (auto const& statement : m_drop)
            (void)m_project.run(m_conn, statement);
        for (auto const& statement : create)
            testing::expect_ok(m_project.run(m_conn, statement));
    }
    ~OwnersObjects()
    {
        for (auto const& statement : m_drop)
            (void)m_project.run(m_conn, statement);
    }
    OwnersObjects(OwnersObjects const&) = delete;
    OwnersObjects& operator=(OwnersObjects const&) = delete;

private:
    DbProject& m_project;
    std::vector<std::string> m_drop;
    std::string m_conn;
};

// Sets a server's global sql_mode, which new sessions take, and puts the old one back however the
// test ends. Tests that change it take turns: each holds a named lock of the server, on a session
// of its own, until it has put the old mode back.
class GlobalSqlMode {
public:
    GlobalSqlMode(MariadbMemberServer const& server, std::string const& mode)
    {
        auto session = server.owner_session();
        EXPECT_TRUE(session.ok()) << session.error().message;
        if (!session.ok())
            return;
        m_session.emplace(std::move(*session));
        EXPECT_TRUE(run_sql_query(*m_session, "SELECT GET_LOCK('velmora-test-global-sql-mode', 3600)").ok());
        auto old = run_sql_query(*m_session, "SELECT @@GLOBAL.sql_mode");
        EXPECT_TRUE(old.ok());
        if (old.ok())
            m_old = old->rows.at(0).at(0).get<std::string>();
        EXPECT_TRUE(run_sql_query(*m_session, "SET GLOBAL sql_mode = '" + mode + "'").ok());
    }
    ~GlobalSqlMode()
    {
        if (m_session && m_old)
            (void)run_sql_query(*m_session, "SET GLOBAL sql_mode = '" + *m_old + "'");
    }
    GlobalSqlMode(GlobalSqlMode const&) = delete;
    GlobalSqlMode& operator=(GlobalSqlMode const&) = delete;

private:
    std::optional<SqlConnection> m_session;
    std::optional<std::string> m_old;
};

#define VELMORA_NEED_MARIADB(server)                                                           \
    do {                                                                                       \
        std::string _velmora_port;                                                             \
        VELMORA_NEED_TEST_SERVER(_velmora_port, "VELMORA_TEST_MARIADB_PORT");                  \
        ASSERT_TRUE((server).ready());                                                         \
    } while (0)

} // namespace velmora::testing
