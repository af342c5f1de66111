/*
 * Tests handle_mcp_line, which turns one line of JSON-RPC text into an optional answer line and
 * reaches the bridge through a BridgeCaller. RecordingBridge stands in for the bridge: its caller
 * records each path and body and returns a preset answer. Each test can therefore check both what
 * would go to the bridge and what the crew server writes back. The cases cover the method table
 * and how ids are echoed, how tool calls become bridge requests, which tools VELMORA_V lists, and
 * the specs from mcp_tool_list.
 */
#include "mcp_stdio/mcp_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

struct BridgeCall {
    std::string path;
    Json body;
};

// The bridge as the crew server sees it: one answer per call, every call recorded.
struct RecordingBridge {
    // This is the answer every call gets unless a case replaces it.
    BridgeAnswer answer { true, "ส่งแล้ว" };
    std::vector<BridgeCall> calls;

    BridgeCaller caller()
    {
        // The lambda captures this, so the RecordingBridge must outlive the caller. The
        // temporaries at 539 and 595 last until the end of their full expressions.
        return [this](std::string_view path, Json body) {
            calls.push_back({ std::string(path), std::move(body) });
            return answer;
        };
    }
};

// depth opening brackets followed by as many closing ones. For example, depth 2 gives the id [[]].
std::string deeply_nested_id(size_t depth)
{
    return R"({"jsonrpc":"2.0","method":"ping","id":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(CrewMessages, AnswerEachMethodByTheTableAndIgnoreWhatGetsNoAnswer)
{
    struct Case {
        std::string line;
        std::optional<std::string> answer;
    };
    // The id is copied as raw text: spacing inside it is kept, but spacing outside it is not. With
    // a duplicate key, the later id wins even when it is spelled with an escape. initialize echoes
    // a string protocolVersion, even an empty one, and uses "2025-06-18" when the field is missing
    // or not a string. A method that is not a string gets an empty name in the error, and so do
    // params that are not an object for tools/call.
    std::vector<Case> const cases {
        { R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})" },
        { R"({"method":"ping","id":"abc","jsonrpc":"2.0"})", R"({"jsonrpc":"2.0","id":"abc","result":{}})" },
        { R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})" },
        { R"({"jsonrpc":"2.0","id":{"n":[1,2]},"method":"ping"})", R"({"jsonrpc":"2.0","id":{"n":[1,2]},"result":{}})" },
        // The id comes back exactly as written, whatever a JSON reader would make of it.
        { R"({"jsonrpc":"2.0","id":1.50,"method":"ping"})", R"({"jsonrpc":"2.0","id":1.50,"result":{}})" },
        { R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"})",
            R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"result":{}})" },
        { R"({"jsonrpc":"2.0","id":-0,"method":"ping"})", R"({"jsonrpc":"2.0","id":-0,"result":{}})" },
        { R"({"jsonrpc":"2.0","id":1E2,"method":"ping"})", R"({"jsonrpc":"2.0","id":1E2,"result":{}})" },
        { R"({"jsonrpc":"2.0","id":"caf\u00e9 \"1\"","method":"ping"})", R"({"jsonrpc":"2.0","id":"caf\u00e9 \"1\"","result":{}})" },
        { R"( { "jsonrpc" : "2.0" , "id" : [ 1 , {"}":"]"} ] , "method" : "ping" } )",
            R"({"jsonrpc":"2.0","id":[ 1 , {"}":"]"} ],"result":{}})" },
        { R"({"id":1,"\u0069d":2.0,"method":"ping"})", R"({"jsonrpc":"2.0","id":2.0,"result":{}})" },
        { R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
            R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},"serverInfo":{"name":"crew","version":"0.6.0"}}})" },
        { R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
            R"({"jsonrpc":"2.0","id":2,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"crew","version":"0.6.0"}}})" },
        { R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":""}})",
            R"({"jsonrpc":"2.0","id":3,"result":{"protocolVersion":"","capabilities":{"tools":{}},"serverInfo":{"name":"crew","version":"0.6.0"}}})" },
        { R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":20250618}})",
            R"({"jsonrpc":"2.0","id":4,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},"serverInfo":{"name":"crew","version":"0.6.0"}}})" },
        { R"({"jsonrpc":"2.0","id":5,"method":"resources/list"})",
            R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"method not found: resources/list"}})" },
        { R"({"jsonrpc":"2.0","id":6,"method":42})", R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"method not found: "}})" },
        { R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"nope"}})",
            R"({"jsonrpc":"2.0","id":8,"result":{"content":[{"type":"text","text":"unknown tool nope"}],"isError":true}})" },
        { R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":"list_team"})",
            R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"unknown tool "}],"isError":true}})" },
        // No answer: notifications, anything that is not one JSON object, and values nested
        // deeper than anyone could write back safely.
        { R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt },
        { R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", std::nullopt },
        { R"("ping")", std::nullopt },
        { "", std::nullopt },
        { R"({"jsonrpc":"2.0","id":1,"method":"pi)", std::nullopt },
        { "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}", std::nullopt },
        { deeply_nested_id(100000), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 120));
        RecordingBridge bridge;
        // None of these lines, not even the unknown tools, reaches the bridge.
        EXPECT_EQ(handle_mcp_line(c.line, bridge.caller()), c.answer);
        EXPECT_TRUE(bridge.calls.empty());
    }
    // Moderate nesting is an ordinary id.
    EXPECT_TRUE(handle_mcp_line(deeply_nested_id(100), RecordingBridge().caller()).has_value());
}

TEST(CrewMessages, ToolCallsBecomeOneBridgeRequestEachWithTheArgumentsAsSent)
{
    struct Case {
        std::string params;
        BridgeAnswer answer;
        std::string path;
        std::string body;
        std::string result;
    };
    // Only the tool's own keys are forwarded, in the tool's order. Extra keys are dropped, missing
    // ones become null, and arguments that are not an object make them all null. Values pass
    // through unchanged, arrays included. approve sends tool_name as tool and drops tool_use_id.
    // The bridge's ok becomes "allow", with the input as updatedInput, or "deny", with the
    // bridge's text or a fixed text when that is empty. isError mirrors ok for every tool except
    // approve, whose result is never an error.
    std::vector<Case> const cases {
        { R"({"name":"message_teammate","arguments":{"to":"bob","text":"สวัสดี","extra":1}})", { true, "ส่งแล้ว" },
            "/send", R"({"to":"bob","text":"สวัสดี"})",
            R"({"content":[{"type":"text","text":"ส่งแล้ว"}],"isError":false})" },
        { R"({"name":"message_teammate","arguments":{"to":["a","b"]}})", { false, "ไม่พบผู้รับ" },
            "/send", R"({"to":["a","b"],"text":null})",
            R"({"content":[{"type":"text","text":"ไม่พบผู้รับ"}],"isError":true})" },
        { R"({"name":"message_teammate","arguments":"to bob"})", { false, "x" },
            "/send", R"({"to":null,"text":null})", R"({"content":[{"type":"text","text":"x"}],"isError":true})" },
        { R"({"name":"list_team"})", { true, "ทีม" }, "/team", "{}",
            R"({"content":[{"type":"text","text":"ทีม"}],"isError":false})" },
        { R"({"name":"merge_work","arguments":{"member":"@Bob"}})", { false, "เฉพาะ boss" }, "/merge",
            R"({"member":"@Bob"})", R"({"content":[{"type":"text","text":"เฉพาะ boss"}],"isError":true})" },
        { R"({"name":"set_preview","arguments":{"url":"index.html"}})", { true, "ok" }, "/preview",
            R"({"command":null,"url":"index.html"})", R"({"content":[{"type":"text","text":"ok"}],"isError":false})" },
        { R"({"name":"db_list","arguments":{}})", { true, "none" }, "/db_list", "{}",
            R"({"content":[{"type":"text","text":"none"}],"isError":false})" },
        { R"({"name":"db_query","arguments":{"database":"main","query":"select 1"}})", { true, "[]" }, "/db_query",
            R"({"database":"main","query":"select 1"})", R"({"content":[{"type":"text","text":"[]"}],"isError":false})" },
        // The approval decision travels in the text; a refusal is not a tool error.
        { R"({"name":"approve","arguments":{"tool_name":"Bash","input":{"command":"ls"},"tool_use_id":"t1"}})", { true, "" },
            "/approve", R"({"tool":"Bash","input":{"command":"ls"}})",
            R"({"content":[{"type":"text","text":"{\"behavior\":\"allow\",\"updatedInput\":{\"command\":\"ls\"}}"}],"isError":false})" },
        { R"({"name":"approve","arguments":{"tool_name":"Bash","input":{"command":"rm -rf /"}}})", { false, "" },
            "/approve", R"({"tool":"Bash","input":{"command":"rm -rf /"}})",
            R"({"content":[{"type":"text","text":"{\"behavior\":\"deny\",\"message\":\"เจ้าของไม่อนุญาต\"}"}],"isError":false})" },
        { R"({"name":"approve","arguments":{}})", { false, "ไม่ต้องลบ" }, "/approve", R"({"tool":null,"input":null})",
            R"({"content":[{"type":"text","text":"{\"behavior\":\"deny\",\"message\":\"ไม่ต้องลบ\"}"}],"isError":false})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.params);
        RecordingBridge bridge;
        bridge.answer = c.answer;
        auto answer = handle_mcp_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + c.params + "}",
            bridge.caller());
        // Each tool call makes exactly one bridge request.
        ASSERT_EQ(bridge.calls.size(), 1u);
        EXPECT_EQ(bridge.calls[0].path, c.path);
        // The body is compared as dumped text, so key order counts.
        EXPECT_EQ(bridge.calls[0].body.dump(), c.body);
        EXPECT_EQ(answer, R"({"jsonrpc":"2.0","id":1,"result":)" + c.result + "}");
    }
}

std::vector<std::string> listed_names()
{
    auto answer = handle_mcp_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", RecordingBridge().caller());
    std::vector<std::string> names;
    // value() throws if tools/list got no answer.
    auto const parsed = Json::parse(answer.value());
    for (auto const& tool : parsed["result"]["tools"])
        names.push_back(tool["name"]);
    return names;
}

TEST(CrewMessages, ToolSetVersionChoosesTheListedToolsAndAnUnreadableOneCountsAsNone)
{
    std::vector<std::string> const first { "message_teammate", "list_team" };
    std::vector<std::string> const second { "message_teammate", "list_team", "set_preview", "db_list", "db_query", "approve" };
    std::vector<std::string> const all { "message_teammate", "list_team", "merge_work", "set_preview", "db_list", "db_query",
        "approve" };
    struct Case {
        char const* version; // nullptr = unset
        std::vector<std::string> const* names;
    };
    // A version is read as a decimal fitting 32 unsigned bits, with at most one leading plus and
    // no spaces. 0 and 1 give the first set, 2 the second, and 3 up to 4294967295 all tools.
    // Anything unreadable gives the first set, including 4294967296, which overflows, and an unset
    // variable. merge_work appears only in the full set.
    std::vector<Case> const cases {
        { nullptr, &first }, { "", &first }, { "0", &first }, { "1", &first }, { "2", &second }, { "+2", &second },
        { "3", &all }, { "+3", &all }, { "4294967295", &all }, { "3 ", &first }, { " 3", &first }, { "-1", &first },
        { "++3", &first }, { "4294967296", &first }, { "three", &first }, { "0x3", &first },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(unset)");
        if (c.version)
            ::setenv("VELMORA_V", c.version, 1);
        else
            ::unsetenv("VELMORA_V");
        EXPECT_EQ(listed_names(), *c.names);
    }
    ::unsetenv("VELMORA_V");
}

TEST(CrewMessages, ToolSpecsCarryTypesDescriptionsAndRequiredOnlyWhereTheyHaveThem)
{
    // Version 3 gives all seven specs, in the same order that tools/list uses.
    auto tools = mcp_tool_list(3);
    ASSERT_EQ(tools.size(), 7u);
    EXPECT_EQ(tools[1].dump(),
        R"({"name":"list_team","description":"ดูรายชื่อสมาชิกทีม หน้าที่ และสถานะว่าง/กำลังทำงาน","inputSchema":{"type":"object","properties":{}}})");
    EXPECT_EQ(tools[6]["inputSchema"].dump(),
        R"({"type":"object","properties":{"tool_name":{"type":"string"},"input":{"type":"object"},"tool_use_id":{"type":"string"}},"required":["tool_name","input"]})");
    // set_preview requires only url, and command may be left out, as its null in the bridge body
    // above shows.
    EXPECT_EQ(tools[3]["inputSchema"]["required"], Json::array({ "url" }));
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["to"].dump(),
        R"({"type":"string","description":"ชื่อผู้รับ, boss หรือ all"})");
}

} // namespace
} // namespace velmora
