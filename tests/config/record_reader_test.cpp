/*
 * Tests the configuration reader by sending each JSON text down two routes and comparing them:
 * parse_config_text reads the raw file text, and config_from_json reads a value Json::parse has
 * already built. For a failure, the text route must give the exact message followed by "at line L
 * column C", and the value route the same message without a position. For a success, both routes
 * must yield equal Configs. Further tests cover syntax faults only raw text can hold, a
 * write-then-read round trip, and deserialize_db_conn dropping only the list elements it cannot
 * read.
 */
#include "config/record_reader.h"

#include "config/config_file.h"
#include "config/views.h"

#include <functional>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// Each text is read in both forms: as config.json's text, and as the value the page sends
// (parsed by nlohmann, which keeps the later of two equal keys). An empty expectation means the
// read succeeds.
struct FailureCase {
    // The JSON handed to both routes.
    char const* text;
    // Expected parse_config_text message, position included.
    char const* text_form;
    // Expected config_from_json message; the loop checks only its first character, so an empty
    // string means the value route must succeed.
    char const* value_form;
};

// Positions count from 1 and point at the start of the offending token: in
// `{"teams":[{"max_hops":-1}]}` the '-' is character 23, and in the duplicate `teams` row the
// second key's opening quote is character 13.
TEST(RecordReader, RefusesBadRecordsWithTheExactTextInBothForms)
{
    // Boundary rows sit one past each width's largest value (4294967296 for u32, 65536 for u16),
    // matching the largest accepted values further down. `#12345` has five hex digits, a length
    // the success test never accepts. The 13-element array is the positional form with one element
    // too many.
    FailureCase const cases[] = {
        { R"({"teams":[{"max_hops":-1}]})", "invalid value: integer `-1`, expected u32 at line 1 column 23",
            "invalid value: integer `-1`, expected u32" },
        { R"({"teams":[{"max_hops":12.0}]})", "invalid type: floating point `12.0`, expected u32 at line 1 column 23",
            "invalid type: floating point `12.0`, expected u32" },
        { R"({"teams":[{"max_hops":4294967296}]})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 23",
            "invalid value: integer `4294967296`, expected u32" },
        { R"({"teams":[{"dbs":[{"port":65536}]}]})", "invalid value: integer `65536`, expected u16 at line 1 column 27",
            "invalid value: integer `65536`, expected u16" },
        { R"({"teams":[{"dbs":[{"port":"5432"}]}]})",
            "invalid type: string \"5432\", expected u16 at line 1 column 27",
            "invalid type: string \"5432\", expected u16" },
        // Beyond 64 bits an integer is still named as the integer written in the file. The page
        // sends parsed JSON, where such a number has already become a float.
        { R"({"teams":[{"agents":[{"fresh_since":18446744073709551616}]}]})",
            "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 37",
            "invalid type: floating point `1.8446744073709552e+19`, expected u64" },
        { R"({"teams":[{"max_hops":-99999999999999999999}]})",
            "invalid value: integer `-99999999999999999999`, expected u32 at line 1 column 23",
            "invalid type: floating point `-1e+20`, expected u32" },
        { R"({"teams":[{"name":123456789012345678901234567890}]})",
            "invalid type: integer `123456789012345678901234567890`, expected a string at line 1 column 19",
            "invalid type: floating point `1.2345678901234568e+29`, expected a string" },
        // The page's canvas throws on a colour it cannot read, and would skip that member for good.
        { R"({"teams":[{"agents":[{"color":"red"}]}]})",
            "invalid value: string \"red\", expected a CSS hex colour at line 1 column 31",
            "invalid value: string \"red\", expected a CSS hex colour" },
        { R"({"teams":[{"agents":[["a","b","c","claude","m","e","w","p","#12345"]]}]})",
            "invalid value: string \"#12345\", expected a CSS hex colour at line 1 column 60",
            "invalid value: string \"#12345\", expected a CSS hex colour" },
        { R"({"teams":[{"name":null}]})", "invalid type: null, expected a string at line 1 column 19",
            "invalid type: null, expected a string" },
        { R"({"teams":[{"agents":[{"provider":"Claude"}]}]})",
            "unknown variant `Claude`, expected `claude` or `codex` at line 1 column 34",
            "unknown variant `Claude`, expected `claude` or `codex`" },
        { R"({"teams":[{"agents":[{"provider":{"gpt":null}}]}]})",
            "unknown variant `gpt`, expected `claude` or `codex` at line 1 column 35",
            "unknown variant `gpt`, expected `claude` or `codex`" },
        { R"({"teams":[{"agents":[{"provider":7}]}]})",
            "invalid type: integer `7`, expected string or map at line 1 column 34",
            "invalid type: integer `7`, expected string or map" },
        { R"({"teams":[{"dbs":[{"tls":"yes"}]}]})",
            "invalid type: string \"yes\", expected a boolean at line 1 column 26",
            "invalid type: string \"yes\", expected a boolean" },
        { R"({"teams":{}})", "invalid type: map, expected a sequence at line 1 column 10",
            "invalid type: map, expected a sequence" },
        { R"({"teams":[true]})", "invalid type: boolean `true`, expected struct Team at line 1 column 11",
            "invalid type: boolean `true`, expected struct Team" },
        { R"({"mcp_servers":[{"env":["A"]}]})", "invalid type: sequence, expected a map at line 1 column 24",
            "invalid type: sequence, expected a map" },
        { R"({"mcp_servers":[{"env":{"A":1}}]})", "invalid type: integer `1`, expected a string at line 1 column 29",
            "invalid type: integer `1`, expected a string" },
        { R"({"settings":"none"})", "invalid type: string \"none\", expected struct Settings at line 1 column 13",
            "invalid type: string \"none\", expected struct Settings" },
        { R"(null)", "invalid type: null, expected struct Config at line 1 column 1",
            "invalid type: null, expected struct Config" },
        { R"({"teams":[["a","b","c","d","e",1,"g","h","i","j",[],[],"m"]]})",
            "invalid length 13, expected fewer elements in array at line 1 column 11",
            "invalid length 13, expected fewer elements in array" },
        // A key given twice fails only in the text form: the parsed value holds the later one.
        { R"({"teams":[{"name":"a","name":"b"}]})", "duplicate field `name` at line 1 column 23", "" },
        { R"({"teams":[],"teams":[]})", "duplicate field `teams` at line 1 column 13", "" },
        // Positions count lines and characters, so Thai text before the fault does not skew them.
        { "{\n  \"teams\": [{\"name\": \"ทีมงาน\", \"max_hops\": true}]\n}",
            "invalid type: boolean `true`, expected u32 at line 2 column 44",
            "invalid type: boolean `true`, expected u32" },
    };
    // SCOPED_TRACE puts the row's text on any failure report, so a failing row can be told apart
    // from the rest.
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        auto from_text = parse_config_text(row.text);
        // ASSERT rather than EXPECT, so error() is read only after the read has failed; an
        // unexpected success ends the test here.
        ASSERT_FALSE(from_text.ok());
        // In the Thai row the six Thai characters take 18 bytes in UTF-8, yet the fault is placed
        // at column 44, not 56, so columns count characters rather than bytes.
        EXPECT_EQ(from_text.error().message, row.text_form);

        // Json::parse runs before the reader sees anything, so duplicate keys are already
        // collapsed and over-wide integers are already floats; that is why those rows differ
        // between the two forms.
        auto from_value = config_from_json(Json::parse(row.text));
        if (*row.value_form) {
            ASSERT_FALSE(from_value.ok());
            EXPECT_EQ(from_value.error().message, row.value_form);
        } else {
            // gtest builds the streamed message only when the expectation fails, so error() is
            // read only for a failed read.
            EXPECT_TRUE(from_value.ok()) << from_value.error().message;
        }
    }
}

TEST(RecordReader, ReportsSyntaxFailuresWithTheirPosition)
{
    struct {
        char const* text;
        char const* error;
    } const cases[] = {
        { "{", "EOF while parsing an object at line 1 column 2" },
        { "{} x", "trailing characters at line 1 column 4" },
        { "{\"teams\": [1,]}", "trailing comma at line 1 column 14" },
        { "{\n\"a\" 1}", "expected `:` at line 2 column 5" },
        { "[\"\\ud800\"]", "lone leading surrogate in hex escape at line 1 column 3" },
        { "\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
        { "\"\xff\"", "invalid UTF-8 in string at line 1 column 1" },
        { "1e999", "number out of range at line 1 column 1" },
        { "", "EOF while parsing a value at line 1 column 1" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        auto result = parse_config_text(row.text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, row.error);
    }
    // 200 opening brackets with nothing closing them: the message names the recursion limit rather
    // than end of input, so the limit is reached first, and the fault is placed at the 129th
    // bracket.
    std::string deep(200, '[');
    auto result = parse_config_text(deep);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "recursion limit exceeded at line 1 column 129");
}

TEST(RecordReader, ReadsValidRecordsAlikeInBothForms)
{
    // `check` inspects the text route's Config; the value route is then held to equality with it.
    struct SuccessCase {
        char const* text;
        std::function<void(Config const&)> check;
    };
    SuccessCase const cases[] = {
        { "{}", [](Config const& config) { EXPECT_EQ(config, default_config()); } },
        { R"({"teams":[{"id":"t1"}]})",
            [](Config const& config) {
                ASSERT_EQ(config.teams.size(), 1u);
                // A Team with only its id set must equal what the reader built, so every absent
                // key took the Team default.
                Team expected;
                expected.id = "t1";
                EXPECT_EQ(config.teams[0], expected);
                EXPECT_EQ(config.teams[0].name, "ทีมใหม่");
                // team_to_json always writes all 12 keys, so a team read from one key is written
                // back complete.
                EXPECT_EQ(team_to_json(config.teams[0]).size(), 12u);
            } },
        { R"({"teams":[["t1","ชื่อ"]]})",
            [](Config const& config) {
                // The array form fills fields in order: two elements set id and name, and the rest
                // keep their defaults ("passive", 12).
                ASSERT_EQ(config.teams.size(), 1u);
                EXPECT_EQ(config.teams[0].id, "t1");
                EXPECT_EQ(config.teams[0].name, "ชื่อ");
                EXPECT_EQ(config.teams[0].cc_mode, "passive");
                EXPECT_EQ(config.teams[0].max_hops, 12u);
            } },
        { R"({"teams":[{"agents":[{"id":"a","name":"นภา"}]}]})",
            [](Config const& config) {
                // agent_default() is the baseline for agents; keys absent from the input keep its
                // values.
                Agent expected = agent_default();
                expected.id = "a";
                expected.name = "นภา";
                EXPECT_EQ(config.teams.at(0).agents.at(0), expected);
                EXPECT_EQ(expected.color, "#7c8cff");
            } },
        { R"({"teams":[{"agents":[{"color":"#AbC"},{"color":"#abcd"},{"color":"#0a0B0c"},{"color":"#0a0b0c80"}]}]})",
            [](Config const& config) {
                // Accepted colour lengths are 3, 4, 6 and 8 hex digits, in either letter case.
                auto const& agents = config.teams.at(0).agents;
                ASSERT_EQ(agents.size(), 4u);
                // The 8-digit form is stored as written, alpha pair included.
                EXPECT_EQ(agents[3].color, "#0a0b0c80");
            } },
        { R"({"settings":{"auto_failover":false}})",
            [](Config const& config) {
                // Only auto_failover differs from default_settings(), so every other settings
                // field came from the defaults.
                Settings expected = default_settings();
                expected.auto_failover = false;
                EXPECT_EQ(config.settings, expected);
            } },
        // Keys that name no field are skipped whatever they hold, and gone after the next write.
        { R"({"extra":{"deep":[1,null,{"x":1,"x":2}]},"teams":[{"id":"t","old":null}]})",
            [](Config const& config) {
                // The text route succeeded even though "x" appears twice inside "extra", so
                // skipped values are not checked for duplicate keys, unlike named fields.
                // Searching the written text shows the unknown keys were dropped rather than
                // carried along.
                auto text = config_file_text(config);
                EXPECT_EQ(text.find("extra"), std::string::npos);
                EXPECT_EQ(text.find("old"), std::string::npos);
            } },
        { R"({"teams":[{"max_hops":4294967295,"dbs":[{"port":65535},{"port":-0}],"agents":[{"fresh_since":18446744073709551615}]}]})",
            [](Config const& config) {
                // The largest value of each width: u32, u16 and u64. One more in each is refused
                // above. A port of -0 is read as 0, not refused as negative.
                EXPECT_EQ(config.teams.at(0).max_hops, 4294967295u);
                EXPECT_EQ(config.teams.at(0).dbs.at(0).port, 65535u);
                EXPECT_EQ(config.teams.at(0).dbs.at(1).port, 0u);
                EXPECT_EQ(config.teams.at(0).agents.at(0).fresh_since, 18446744073709551615u);
            } },
        { R"({"teams":[{"agents":[{"provider":"codex"},{"provider":{"codex":null}},{"provider":{"claude":null}}]}]})",
            [](Config const& config) {
                // A provider given as a bare string or as a one-key map holding null reads to the
                // same enum value.
                auto const& agents = config.teams.at(0).agents;
                ASSERT_EQ(agents.size(), 3u);
                EXPECT_EQ(agents[0].provider, Provider::Codex);
                EXPECT_EQ(agents[1].provider, Provider::Codex);
                EXPECT_EQ(agents[2].provider, Provider::Claude);
            } },
        // An environment name given twice keeps the later value, in the text form too; the names
        // come out in byte order whatever order they arrived in.
        { R"({"mcp_servers":[{"env":{"ZED":"1","B":"2","A":"3","B":"4"}}]})",
            [](Config const& config) {
                // std::map orders keys bytewise, so ZED comes last although it was written first,
                // and B holds "4", the later of its two values.
                auto const& env = config.mcp_servers.at(0).env;
                EXPECT_EQ(env, (std::map<std::string, std::string> { { "A", "3" }, { "B", "4" }, { "ZED", "1" } }));
                // The written env follows the same sorted order.
                EXPECT_EQ(mcp_server_to_json(config.mcp_servers.at(0))["env"].dump(), R"({"A":"3","B":"4","ZED":"1"})");
            } },
    };
    // For each row, the check runs on the text result, then Config's operator== holds the value
    // route to the same fields.
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        auto from_text = parse_config_text(row.text);
        ASSERT_TRUE(from_text.ok()) << from_text.error().message;
        row.check(*from_text);
        auto from_value = config_from_json(Json::parse(row.text));
        ASSERT_TRUE(from_value.ok()) << from_value.error().message;
        EXPECT_EQ(*from_value, *from_text);
    }
}

// Both write routes must read back to the same Config: config_file_text then parse_config_text,
// and config_to_json then config_from_json.
TEST(RecordReader, WrittenConfigurationReadsBackUnchanged)
{
    Config config = default_config();
    Team team;
    team.id = "t1";
    // Thai text, a newline, a quote, a tab, a backslash and control byte 0x01: the writer must
    // escape each one, since a raw 0x01 inside a string is refused by the syntax test above.
    team.rules = "ข้อหนึ่ง\n\"สอง\"\t\\ \x01";
    team.max_hops = 4294967295u;
    team.dbs.push_back(DbConn { "d1", "main", "postgres", "", "localhost", 5432, "me", "app", true, "ask" });
    Agent agent = agent_default();
    agent.id = "a1";
    agent.provider = Provider::Codex;
    agent.mcp = { "m1" };
    // Larger than any u32, so this checks that fresh_since keeps its full 64-bit width through
    // both writers.
    agent.fresh_since = 1700000000000;
    agent.isolated = true;
    team.agents.push_back(agent);
    config.teams.push_back(team);
    config.mcp_servers.push_back(McpServer { "m1", "files", "npx", { "-y", "srv" }, { { "TOKEN", "x" } }, "" });
    config.settings.accounts.push_back(Account { "acc1", "claude", "งาน", "/home/a" });

    auto text = parse_config_text(config_file_text(config));
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, config);
    auto value = config_from_json(config_to_json(config));
    ASSERT_TRUE(value.ok()) << value.error().message;
    EXPECT_EQ(*value, config);
}

TEST(RecordReader, ConnectionListLeavesOutOnlyTheElementsThatFail)
{
    // Five elements: "b" fails (port is a string) and null fails; "a", the array "c" and "d" are
    // readable.
    auto list = Json::parse(R"([{"id":"a","port":1}, {"id":"b","port":"5432"}, ["c","third"], null, {"id":"d","ai":"read"}])");
    auto connections = deserialize_db_conn(std::vector<Json>(list.begin(), list.end()));
    // The three survivors stay in input order: a, c, d.
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_EQ(connections[0].id, "a");
    EXPECT_EQ(connections[0].port, 1u);
    // The array element fills id then name by position.
    EXPECT_EQ(connections[1].id, "c");
    EXPECT_EQ(connections[1].name, "third");
    EXPECT_EQ(connections[2].ai, "read");
}

} // namespace
} // namespace velmora
