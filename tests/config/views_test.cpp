/*
 * Pins the exact JSON the view writers produce: compact output with no spaces, keys in a fixed
 * order that is not alphabetical, and env maps written in sorted key order. serialize_config and
 * serialize_mcp_servers append to the string they are given.
 */
#include "config/views.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Views, EmptyConfigurationIsTheThreeKeysInCompactForm)
{
    // A default Config with only the two paths set; the expected text shows the remaining settings
    // defaults, such as both flags true.
    Config config;
    config.settings.claude_path = "claude";
    config.settings.codex_path = "/opt/ไทย/codex";
    // The prefix stays in front, so serialize_config appends rather than replacing the string.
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
    // env is given b before a but written a before b.
    serialize_mcp_servers({ McpServer { "m", "fs", "npx", { "-y" }, { { "b", "2" }, { "a", "1" } }, "" } }, servers);
    EXPECT_EQ(servers, R"([{"id":"m","name":"fs","command":"npx","args":["-y"],"env":{"a":"1","b":"2"},"url":""}])");
}

} // namespace
} // namespace velmora
