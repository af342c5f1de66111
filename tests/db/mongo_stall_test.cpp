#include "base/text.h"
#include "db/query_time_limits.h"
#include "db/work_limits.h"
#include "owner_app.h"
#include "tools/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::OwnerApp;
using testing::server_conn;

// A MongoDB server that shakes hands and then answers nothing; it writes the name of every
// command it receives and its maxTimeMS ("find 500", "ping -") on its standard output.
class StalledMongo {
public:
    StalledMongo()
    {
        auto source = env_text("VELMORA_SOURCE_DIR");
        if (!source)
            throw std::runtime_error("VELMORA_SOURCE_DIR is not set");
        SpawnOptions options;
        options.program = "/usr/bin/python3";
        options.args = { *source + "/tests/db/mongo_stalled_server.py" };
        options.stdout_mode = Stdio::Pipe;
        options.stderr_mode = Stdio::Inherit;
        options.grouping = Grouping::NewGroup;
        auto child = spawn(options);
        if (!child.ok())
            throw std::runtime_error("stalled server: " + child.error().message);
        m_server.emplace(std::move(*child));
        m_port = static_cast<uint16_t>(std::stoi(read_line()));
    }

    uint16_t port() const { return m_port; }

    // Every command it received, read once it has been stopped.
    std::vector<std::string> stop_and_list()
    {
        (void)m_server->terminate_and_wait(2s);
        std::vector<std::string> names;
        for (std::string line = read_line(); !line.empty(); line = read_line())
            names.push_back(line);
        return names;
    }

private:
    std::string read_line()
    {
        std::string line;
        char byte = 0;
        while (::read(m_server->stdout_pipe().get(), &byte, 1) == 1 && byte != '\n')
            line += byte;
        return line;
    }

    std::optional<Child> m_server;
    uint16_t m_port { 0 };
};

// The client gives up at the reply limit and sends nothing again; the operation carries the
// same limit, so the server stops what nobody waits for any more (after the application has
// ended too: MongoDB has no cancel a client can send for its own operation).
TEST(MongoStall, AnOwnersOperationOnAStalledServerIsSentOnceWithTheReplyLimitAsItsServerLimit)
{
    TimeLimitsForTests short_limits(member_query_time_limit, 500ms);
    struct Case {
        char const* command;
        Json args;
        char const* sent;
    };
    std::vector<Case> const cases {
        // The page's count comes first; a count that failed is not asked again.
        { "db_mongo_find", { { "collection", "orders" }, { "filter", "{}" }, { "skip", 0 }, { "limit", 20 } },
            "aggregate 500" },
        { "db_exec", { { "text", R"({"find": "orders"})" } }, "find 500" },
        { "db_exec", { { "text", R"({"find": "orders", "maxTimeMS": 200})" } }, "find 200" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.args.dump());
        StalledMongo server;
        OwnerApp app({ server_conn("docs", "mongodb", server.port(), "shop") });
        auto answer = app.call(row.command, "docs", row.args);
        EXPECT_FALSE(answer.ok);
        auto sent = server.stop_and_list();
        EXPECT_EQ(sent, std::vector<std::string> { row.sent }) << answer.error;
    }
}

} // namespace
} // namespace velmora
