#include "config/views.h"

#include <gtest/gtest.h>
#include <limits>

namespace velmora {
namespace {

TEST(Views, EmptyConfigurationIsTheThreeKeysInCompactForm)
{
    Config config;
    config.settings.claude_path = "claude";
    config.settings.codex_path = "/opt/ไทย/codex";
    std::string text = "prefix:";
    serialize_config(config, text);
    EXPECT_EQ(text,
        "prefix:{\"teams\":[],\"mcp_servers\":[],\"settings\":{\"claude_path\":\"claude\",\"codex_path\":\"/opt/ไทย/"
        "codex\",\"accounts\":[],\"active_claude\":\"\",\"active_codex\":\"\",\"auto_failover\":true,"
        "\"ask_permission\":true}}");
}

TEST(Views, RecordsKeepTheirKeyOrderAndNativeFields)
{
    Agent agent = agent_default();
    agent.cwd = "/wt/a";
    agent.session_id = "s-1";
    agent.session_account = "acc";
    agent.fresh_since = 42;
    agent.isolated = true;
    EXPECT_EQ(agent_to_json(agent).dump(),
        R"({"id":"","name":"agent","role":"","provider":"claude","model":"","effort":"","cwd":"/wt/a","permission":"",)"
        R"("color":"#7c8cff","mcp":[],"session_id":"s-1","session_account":"acc","allowed_tools":[],"fresh_since":42,)"
        R"("isolated":true})");
    EXPECT_EQ(db_conn_to_json(DbConn { "d", "n", "redis", "", "h", 6379, "u", "0", true, "read" }).dump(),
        R"({"id":"d","name":"n","kind":"redis","path":"","host":"h","port":6379,"user":"u","database":"0","tls":true,"ai":"read"})");
    EXPECT_EQ(account_to_json(Account { "1a2b3c4d", "codex", "งาน", "/h" }).dump(),
        R"({"id":"1a2b3c4d","provider":"codex","name":"งาน","home":"/h"})");
    std::string servers;
    serialize_mcp_servers({ McpServer { "m", "fs", "npx", { "-y" }, { { "b", "2" }, { "a", "1" } }, "" } }, servers);
    EXPECT_EQ(servers, R"([{"id":"m","name":"fs","command":"npx","args":["-y"],"env":{"a":"1","b":"2"},"url":""}])");
}

TEST(Views, StatusViewNullsANonFiniteCostAndKeepsTheCounts)
{
    EXPECT_EQ(status_to_json({}), Json::object());
    MemberStatusSnapshot snapshot;
    snapshot["t/a"] = MemberStatus { true, 3, TurnStats { 0.25, 10, 20, 2, 5 }, "opus" };
    snapshot["t/b"] = MemberStatus { false, 0, TurnStats { std::numeric_limits<double>::infinity(), 1, 2, 3, 4 }, "" };
    auto view = status_to_json(snapshot);
    EXPECT_EQ(view["t/a"].dump(),
        R"({"running":true,"queued":3,"usage":{"cost_usd":0.25,"input_tokens":10,"output_tokens":20,"turns":2,"tool_calls":5},"model":"opus"})");
    EXPECT_EQ(view["t/b"].dump(),
        R"({"running":false,"queued":0,"usage":{"cost_usd":null,"input_tokens":1,"output_tokens":2,"turns":3,"tool_calls":4},"model":""})");
}

} // namespace
} // namespace velmora
