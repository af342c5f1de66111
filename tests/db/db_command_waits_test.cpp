#include "loopback_server.h"
#include "owner_app.h"
#include "resp_command_server.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using testing::OwnerApp;
using testing::RespCommandServer;
using testing::server_conn;

// A Redis server on loopback that answers PING at once and holds every DBSIZE until the test
// lets them go, each connection on a thread of its own, so any number of commands can be kept
// waiting on it together.
class HoldingRedisServer {
public:
    HoldingRedisServer()
    {
        m_listener = testing::open_loopback_listener(m_port, 1024);
        m_accepter = std::thread([this] { accept_loop(); });
    }

    ~HoldingRedisServer()
    {
        release();
        m_stop = true;
        m_accepter.join();
        for (auto& connection : m_connections)
            connection.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    uint16_t port() const { return m_port; }

    /// Waits until `count` commands are held; false when they are not all there by `limit`, a
    /// bound on a broken run rather than a measure.
    bool wait_held(size_t count, std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_held >= count; });
    }

    size_t held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

    /// Answers every held DBSIZE, and every later one at once.
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    bool readable(int fd) const
    {
        pollfd entry { fd, POLLIN, 0 };
        return ::poll(&entry, 1, 50) > 0;
    }

    void accept_loop()
    {
        while (!m_stop) {
            if (!readable(m_listener))
                continue;
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                m_connections.emplace_back([this, connection] {
                    serve(connection);
                    ::close(connection);
                });
        }
    }

    void serve(int connection)
    {
        std::string buffer;
        char chunk[4096];
        while (!m_stop) {
            if (!readable(connection))
                continue;
            auto received = ::recv(connection, chunk, sizeof chunk, 0);
            if (received <= 0)
                return;
            buffer.append(chunk, static_cast<size_t>(received));
            while (auto command = RespCommandServer::take_command(buffer)) {
                std::string reply = "+OK\r\n";
                if ((*command)[0] == "PING")
                    reply = "+PONG\r\n";
                if ((*command)[0] == "DBSIZE") {
                    hold();
                    reply = RespCommandServer::integer(7);
                }
                ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }

    void hold()
    {
        std::unique_lock lock(m_mutex);
        ++m_held;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }

    int m_listener { -1 };
    uint16_t m_port { 0 };
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_held { 0 };
    bool m_released { false };
    std::vector<std::thread> m_connections; // the accepting thread's until it is joined
    std::thread m_accepter;
};

TEST(SlowDatabases, CommandsWaitingOnThemInAnyNumberLeaveEveryOtherCommandFree)
{
    // More than the task pool has workers: when each waiting command held one, nothing else
    // that runs on the pool would start.
    constexpr size_t slow_commands = 300;
    HoldingRedisServer server;
    DbConn local;
    local.id = local.name = "local";
    local.kind = "sqlite";
    local.path = "local.db";
    OwnerApp app({ server_conn("slow", "redis", server.port()), local });
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open((app.folder() / "local.db").c_str(), &file), SQLITE_OK);
    sqlite3_close(file);
    auto& page = app.core().app();

    std::vector<uint64_t> slow;
    for (size_t index = 0; index < slow_commands; ++index)
        slow.push_back(page.send("db_test", { { "team", "p1" }, { "conn", "slow" } }));
    ASSERT_TRUE(server.wait_held(slow_commands, std::chrono::seconds(120)))
        << "only " << server.held() << " of the database commands reached the server";

    // While all of them wait: a command of the task pool, and another database command.
    constexpr auto no_answer = "no answer within the time-out";
    auto git = page.invoke("git_info", { { "team", "p1" } }, std::chrono::seconds(120));
    EXPECT_NE(git.error, no_answer);
    auto quick = page.invoke("db_test", { { "team", "p1" }, { "conn", "local" } }, std::chrono::seconds(120));
    EXPECT_TRUE(quick.ok) << quick.error;
    EXPECT_EQ(quick.value, "เชื่อมต่อได้ · 0 ตาราง");

    // Each waiting command then gets its own answer, with the count the server gave only now.
    server.release();
    for (auto id : slow) {
        auto answer = page.wait_answer(id, std::chrono::seconds(120));
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(answer.value, "เชื่อมต่อได้ (PONG) · 7 keys");
    }
}

} // namespace
} // namespace velmora
