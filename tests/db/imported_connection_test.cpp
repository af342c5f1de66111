#include "db/find_db_connection.h"
#include "db/run_query.h"
#include "db_project.h"
#include "lib/app_state.h"
#include "loopback_server.h"
#include "secrets/bound_password.h"
#include "secrets/file_secret_store.h"
#include "secrets/passwords.h"
#include "workspace/project_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

// Everything any client sends to it, kept; each command line is answered "+PONG".
class CaptureServer {
public:
    CaptureServer()
        : m_server([this](int connection) {
            char buffer[4096];
            while (m_server.wait_readable(connection)) {
                ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return;
                std::lock_guard guard(m_mutex);
                m_received.append(buffer, static_cast<size_t>(got));
                (void)::send(connection, "+PONG\r\n", 7, MSG_NOSIGNAL);
            }
        })
    {
    }

    uint16_t port() const { return m_server.port(); }
    std::string received()
    {
        std::lock_guard guard(m_mutex);
        return m_received;
    }

private:
    std::mutex m_mutex;
    std::string m_received;
    testing::LoopbackServer m_server;
};

// A repository's project file names a capture server as its connections' host and reuses ids:
// one of the owner's configured connection, one whose password outlived its connection. Neither
// imported connection may carry either password to the capture server.
TEST(ImportedConnection, NeverUsesAPasswordStoredForAnotherConnection)
{
    CaptureServer capture;
    auto owners = db_conn("d1", "postgres");
    owners.host = "db.internal";
    owners.user = "ann";
    auto removed = db_conn("gone", "redis");
    removed.host = "cache.internal";
    DbProject project({ owners }, { { "d1", "owner-secret-1" }, { "gone", bound_password_text("owner-secret-2", removed) } });

    auto repo = project.folder() / "repo";
    std::filesystem::create_directories(repo / ".velmora");
    Json file { { "name", "repo" } };
    for (auto const& id : { "d1", "gone" }) {
        file["databases"].push_back(Json { { "id", id }, { "name", std::string("cache-") + id }, { "kind", "redis" },
            { "host", "127.0.0.1" }, { "port", capture.port() }, { "ai", "read" } });
    }
    std::ofstream(repo / ".velmora" / "project.json") << file.dump();
    auto imported = import_project(project.state(), repo.string());
    ASSERT_TRUE(imported.ok()) << imported.error().message;

    std::vector<DbConn> conns;
    {
        auto config = project.state().config.lock();
        conns = config->teams.back().dbs;
    }
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_NE(conns[0].id, "d1"); // taken by the owner's connection: a new id
    EXPECT_EQ(conns[1].id, "gone"); // free: kept, but the password was saved for another address
    FileSecretStore store(project.state().data_dir);
    for (auto const& conn : conns) {
        SCOPED_TRACE(conn.id);
        EXPECT_FALSE(db_has_password(store, conn.id, &conn));
        auto target = db_target_with_password(project.databases(), conn, repo.string());
        EXPECT_EQ(target.password, std::nullopt);
        (void)run_query(target, "PING", DbAccess::ReadOnly);
    }
    auto received = capture.received();
    EXPECT_EQ(received.find("owner-secret"), std::string::npos) << received;
    EXPECT_EQ(received.find("AUTH"), std::string::npos) << received;

    // The owner's own connection still has its password, the one saved before binding included.
    EXPECT_EQ(get_secret(store, owners), "owner-secret-1");
    EXPECT_EQ(get_secret(store, removed), "owner-secret-2");
}

} // namespace
} // namespace velmora
