/*
 * Feeds JSON lines from the Claude and Codex command-line streams through handle_claude_event and
 * handle_codex_event, using a RecordingSink and a fresh TurnState, then checks what was logged and
 * what the turn learned. Table-driven cases cover log entries, tool summaries, task-list edits,
 * usage totals and rate-limit detection. Separate tests cover the capture of the session and the
 * model, and the throttling of cumulative streaming deltas.
 */
#include "parse/claude_stream.h"
#include "parse/codex_stream.h"
#include "recording_sink.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Clock = TurnState::Clock;

// One table row: the JSON lines of one turn and everything expected afterwards. Fields left out
// expect no limit, no result, no output, an empty task list and no counted tool calls.
struct StreamCase {
    std::string name;
    std::vector<std::string> lines;
    std::string events {}; // JSON array of [kind, text, data]
    std::optional<std::string> limit_message {}; // the turn's usage limit
    // Expected reset time of the limit, in milliseconds. The Claude rate-limit row gives resetsAt
    // 1700000000 in seconds and expects 1700000000000.
    std::optional<int64_t> resets_at {};
    // Expected to be true once the stream delivered its final result or turn-end line, even one
    // that was an error or hit a limit.
    bool result_seen { false };
    // Expected to be true when the turn showed text or any tool call, including crew calls and
    // sub-agent tools whose text is not logged. Whitespace-only text and the summary row leave it
    // false.
    bool produced_output { false };
    std::string tasks { "[]" };   // the member's task list afterwards
    // Crew tools with the mcp__crew__ prefix and ToolSearch are neither logged nor counted.
    // Sub-agent tool calls are logged with sub set to true and are counted.
    uint64_t tool_calls { 0 };
};

// Selects which handler run_cases drives.
enum class Stream { Claude, Codex };

// Runs each case against a new sink and a new turn, so no state carries over from one row to the
// next.
void run_cases(Stream stream, std::vector<StreamCase> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        // Every line is handled at start + 1500 ms, which is why each expected usage entry reports
        // a turn of 1500 ms.
        auto start = Clock::now();
        TurnState turn("acct", start);
        for (auto const& line : c.lines) {
            // Json::parse throws on malformed text, so every row must hold valid JSON. The odd
            // shapes under test are valid JSON that the handler must ignore.
            auto value = Json::parse(line);
            if (stream == Stream::Claude)
                handle_claude_event(sink, turn, value, start + std::chrono::milliseconds(1500));
            else
                handle_codex_event(sink, turn, value, start + std::chrono::milliseconds(1500));
        }
        // Dumping the actual events on failure shows the whole log, which the bare comparison
        // would not.
        EXPECT_EQ(sink.events, Json::parse(c.events)) << sink.events.dump();
        // Only the message and reset time of the limit are compared. A row without a limit must
        // expect both to be empty.
        EXPECT_EQ(turn.limit ? std::optional(turn.limit->message) : std::nullopt, c.limit_message);
        EXPECT_EQ(turn.limit ? turn.limit->resets_at : std::nullopt, c.resets_at);
        EXPECT_EQ(turn.result_seen, c.result_seen);
        EXPECT_EQ(turn.produced_output, c.produced_output);
        // The task list is compared as JSON, so the key order inside each item does not matter.
        EXPECT_EQ(Json(sink.tasks), Json::parse(c.tasks));
        EXPECT_EQ(sink.usage.tool_calls, c.tool_calls);
    }
}

TEST(ClaudeStream, TurnsLinesIntoLogEntriesAndTurnFacts)
{
    // A 400-character value under a key the summary does not look for. The input becomes the JSON
    // text cut to 300 characters, the 6 characters of {"n":" plus 294 x, followed by an ellipsis,
    // while args keeps the full value.
    std::string long_input(400, 'x');
    // The result row's input tokens add cache reads and cache creations, 10 + 5 + 1 = 16, and an
    // error result logs its text after the usage entry. An error result whose trimmed text matches
    // a limit phrase in any letter case, or whose status is 429, becomes the limit instead and
    // logs no usage. The same phrase in a result that is not an error is ignored. Rate-limit
    // events ignore statuses starting with allowed and keep the first rejected one, with its
    // resetsAt seconds turned into milliseconds and a fixed message.
    run_cases(Stream::Claude, {
        { "white space only text logs nothing",
            { R"({"type":"assistant","message":{"content":[{"type":"text","text":" \n\t "}]}})" }, "[]" },
        { "text and thinking; thinking does not count as output",
            { R"({"message":{"content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":" hi "}]},"type":"assistant"})" },
            R"([["thinking","hmm",{}],["text"," hi ",{}]])", std::nullopt, std::nullopt, false, true },
        { "sub-agent lines log tool calls and results but no text",
            { R"({"type":"assistant","parent_tool_use_id":"p1","message":{"content":[{"type":"text","text":"inner"},{"type":"thinking","thinking":"t"},{"type":"tool_use","id":"u1","name":"Read","input":{"file_path":"/a.txt"}}]}})",
                R"({"type":"user","parent_tool_use_id":"p1","message":{"content":[{"type":"tool_result","tool_use_id":"u1","content":[{"type":"text","text":"one"},{"type":"image"},{"type":"text","text":"two"}]}]}})" },
            R"([["tool","Read",{"id":"u1","input":"/a.txt","args":{"file_path":"/a.txt"},"sub":true}],
                ["tool_result","one\ntwo",{"id":"u1","error":false}]])",
            std::nullopt, std::nullopt, false, true, "[]", 1 },
        { "crew calls and tool searches and their results stay out of the log",
            { R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"c1","name":"mcp__crew__message_teammate","input":{"to":"boss"}},{"type":"tool_use","id":"s1","name":"ToolSearch","input":{}}]}})",
                R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"c1","content":"sent"},{"type":"tool_result","tool_use_id":"s1","content":"found"}]}})" },
            "[]", std::nullopt, std::nullopt, false, true },
        { "an input without a telling key is summarised as its whole JSON, cut",
            { R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"w","name":"Weird","input":{"n":")" + long_input + R"("}}]}})" },
            R"([["tool","Weird",{"id":"w","input":"{\"n\":\")" + std::string(294, 'x') + R"(…","args":{"n":")" + long_input + R"("},"sub":false}]])",
            std::nullopt, std::nullopt, false, true, "[]", 1 },
        { "a result adds its usage and, when it is an error, logs it",
            { R"({"usage":{"input_tokens":10,"cache_read_input_tokens":5,"cache_creation_input_tokens":1,"output_tokens":7},"total_cost_usd":0.25,"is_error":true,"api_error_status":500,"result":"Internal error","session_id":"s9","type":"result"})" },
            R"([["usage","",{"cost_usd":0.25,"input_tokens":16,"output_tokens":7,"turns":1,"tool_calls":0,"turn":{"input":16,"output":7,"cost":0.25,"ms":1500}}],
                ["error","Internal error",{}]])",
            std::nullopt, std::nullopt, true },
        { "an error result in capital letters saying rate limit is a limit, not usage",
            { R"({"type":"result","is_error":true,"result":"  API Error: RATE LIMIT reached  ","usage":{"input_tokens":3}})" },
            "[]", "API Error: RATE LIMIT reached", std::nullopt, true },
        { "status 429 with an unrelated text is a limit as well",
            { R"({"type":"result","is_error":true,"api_error_status":429,"result":"try later"})" },
            "[]", "try later", std::nullopt, true },
        { "limit phrases in a result that is no error mean nothing",
            { R"({"type":"result","is_error":false,"result":"rate limit explained","total_cost_usd":1})" },
            R"([["usage","",{"cost_usd":1.0,"input_tokens":0,"output_tokens":0,"turns":1,"tool_calls":0,"turn":{"input":0,"output":0,"cost":1.0,"ms":1500}}]])",
            std::nullopt, std::nullopt, true },
        { "a synthetic limit message ends the turn without usage",
            { R"({"type":"assistant","message":{"model":"<synthetic>","content":[{"type":"text","text":"You've hit your usage limit"}]}})",
                R"({"type":"result","is_error":true,"result":"You've hit your usage limit"})" },
            "[]", "You've hit your usage limit", std::nullopt, true },
        { "the first limit signal stays; a status merely starting with allowed is none",
            { R"({"type":"rate_limit_event","rate_limit_info":{"status":"allowed_warning","resetsAt":5}})",
                R"({"type":"rate_limit_event","rate_limit_info":{"status":"rejected","resetsAt":1700000000}})",
                R"({"type":"rate_limit_event","rate_limit_info":{"status":"rejected","resetsAt":1800000000,"rateLimitType":"five_hour"}})" },
            "[]", "Claude: ใช้โควต้าครบแล้ว (limit)", 1700000000000 },
        { "plans and tasks edit the member's task list",
            { R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"p","name":"TodoWrite","input":{"todos":[{"content":"a","status":"in_progress"},{"status":"x"}]}}]}})",
                R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"c1","name":"TaskCreate","input":{"subject":"write tests"}},{"type":"tool_use","id":"c2","name":"TaskCreate","input":{"subject":"no number"}}]}})",
                R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"c1","content":"Task #12 created"},{"type":"tool_result","tool_use_id":"c2","content":"created #x"}]}})",
                R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"u1","name":"TaskUpdate","input":{"taskId":7,"status":"completed"}},{"type":"tool_use","id":"u2","name":"TaskUpdate","input":{"taskId":"12","status":"deleted"}}]}})" },
            R"([["tool","TodoWrite",{"id":"p","input":"{\"todos\":[{\"content\":\"a\",\"status\":\"in_progress\"},{\"status\":\"x\"}]}","args":{"todos":[{"content":"a","status":"in_progress"},{"status":"x"}]},"sub":false}],
                ["todo","",{"items":[{"text":"a","status":"in_progress"},{"text":"","status":"x"}]}],
                ["tool","TaskCreate",{"id":"c1","input":"{\"subject\":\"write tests\"}","args":{"subject":"write tests"},"sub":false}],
                ["tool","TaskCreate",{"id":"c2","input":"{\"subject\":\"no number\"}","args":{"subject":"no number"},"sub":false}],
                ["tool_result","Task #12 created",{"id":"c1","error":false}],
                ["todo","",{"items":[{"text":"a","status":"in_progress"},{"text":"","status":"x"},{"id":"12","text":"write tests","status":"pending"}]}],
                ["tool_result","created #x",{"id":"c2","error":false}],
                ["tool","TaskUpdate",{"id":"u1","input":"{\"taskId\":7,\"status\":\"completed\"}","args":{"taskId":7,"status":"completed"},"sub":false}],
                ["todo","",{"items":[{"text":"a","status":"in_progress"},{"text":"","status":"x"},{"id":"12","text":"write tests","status":"pending"},{"id":"7","text":"งาน #7","status":"completed"}]}],
                ["tool","TaskUpdate",{"id":"u2","input":"{\"taskId\":\"12\",\"status\":\"deleted\"}","args":{"taskId":"12","status":"deleted"},"sub":false}],
                ["todo","",{"items":[{"text":"a","status":"in_progress"},{"text":"","status":"x"},{"id":"7","text":"งาน #7","status":"completed"}]}]])",
            std::nullopt, std::nullopt, false, true,
            R"([{"text":"a","status":"in_progress"},{"text":"","status":"x"},{"id":"7","text":"งาน #7","status":"completed"}])", 5 },
        { "a turn summary, and lines of unknown shape",
            { R"({"type":"system","subtype":"post_turn_summary","status_detail":"Waiting for review","status_category":"review"})",
                R"({"type":"system","subtype":"post_turn_summary","status_detail":""})", R"([1,2])", R"({"type":7})",
                R"({"type":"assistant","message":{"content":"not a list"}})", R"({"type":"mystery"})" },
            R"([["summary","Waiting for review",{"needs_action":null,"category":"review"}]])" },
    });
}

// Both the init line and the result line carry a session, so save_session receives s1 and then s2,
// while only init sets the model.
TEST(ClaudeStream, KeepsTheSessionAndTheModel)
{
    RecordingSink sink;
    TurnState turn("acct", Clock::now());
    handle_claude_event(sink, turn, Json::parse(R"({"subtype":"init","session_id":"s1","model":"m1","type":"system"})"), Clock::now());
    handle_claude_event(sink, turn, Json::parse(R"({"type":"result","session_id":"s2"})"), Clock::now());
    EXPECT_EQ(sink.sessions, (std::vector<std::string> { "s1", "s2" }));
    EXPECT_EQ(sink.model, "m1");
}

// Text deltas are sent as the whole text so far rather than the new piece, and only once enough
// time has passed since the last send.
TEST(ClaudeStream, SendsCumulativeDeltasAtABoundedRate)
{
    RecordingSink sink;
    auto start = Clock::now();
    TurnState turn("", start);
    auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
    auto text = [&](std::string piece, int ms) {
        handle_claude_event(sink, turn,
            Json { { "type", "stream_event" }, { "event", { { "type", "content_block_delta" }, { "delta", { { "type", "text_delta" }, { "text", piece } } } } } },
            at(ms));
    };
    // The text block start at 0 ms sets the reference time for the first send.
    handle_claude_event(sink, turn, Json::parse(R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"text"}}})"), at(0));
    text("a", 71);  // more than 70 ms after the start: sent
    text("b", 101); // 30 ms later: held back
    text("c", 140); // 69 ms after the last one: still held back
    text("d", 142); // 71 ms: sent with everything so far
    // A delta carrying parent_tool_use_id belongs to a sub-agent and sends nothing.
    handle_claude_event(sink, turn, Json::parse(R"({"type":"stream_event","parent_tool_use_id":"p","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"sub"}}})"), at(1000));
    // A thinking block is sent under its own kind, but the text gathered so far ("abcd") is kept,
    // as deltas[4] later shows.
    handle_claude_event(sink, turn, Json::parse(R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"thinking"}}})"), at(1000));
    // This comes 858 ms after the last send, so the first thinking piece goes out at once.
    handle_claude_event(sink, turn, Json::parse(R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"t"}}})"), at(1000));
    // Held-back pieces are never sent on their own, only inside a later cumulative delta.
    EXPECT_EQ(sink.deltas, Json::parse(R"([["text","a"],["text","abcd"],["thinking","t"]])"));

    // A long block is sent less often: about 32 KiB of delta text per second.
    std::string big(64 * 1024, 'x');
    // The text now holds 4 + 65536 characters, and sending that much stretches the next required
    // gap to about two seconds.
    text(big, 3100);  // more than 2 s after the last delta
    text("y", 3200);  // 100 ms later: held back
    text("z", 5101);  // 2001 ms later: sent
    ASSERT_EQ(sink.deltas.size(), 5u);
    // The fifth delta is "abcd", then 64 KiB of x, then "yz", which shows that the thinking block
    // did not reset the text.
    EXPECT_EQ(sink.deltas[4][1].get<std::string>().size(), 4 + big.size() + 2);
    // Deltas go only to delta and never add log entries.
    EXPECT_TRUE(sink.events.empty());
}

TEST(CodexStream, TurnsLinesIntoLogEntriesAndTurnFacts)
{
    // Commands log as the tool shell, with the command as input. A non-zero exit code marks the
    // result an error, missing output gives empty text, and a non-integer code such as 1.5 is
    // reported as 0. Other MCP calls are named server.tool, and both an error object and status
    // failed make the result an error. File changes log as edit, with one kind-and-path line per
    // change. Each turn.completed adds usage, even after a limit, with a negative token count
    // taken as 0: totals of 100 input and 9 + 1 output.
    run_cases(Stream::Codex, {
        { "a failed turn without a message",
            { R"({"type":"turn.failed"})" }, R"([["error","turn failed",{}]])", std::nullopt, std::nullopt, true },
        { "an error naming the quota is a limit; nothing logged, no result",
            { R"({"type":"error","message":"You exceeded your quota: insufficient_quota"})", R"({"type":"turn.failed","error":{"message":"insufficient_quota again"}})" },
            "[]", "You exceeded your quota: insufficient_quota" },
        { "an ordinary error line is logged without ending the turn",
            { R"({"type":"error","message":"Reconnecting... 1/5"})" }, R"([["error","Reconnecting... 1/5",{}]])" },
        { "commands log their output and exit code",
            { R"({"type":"item.started","item":{"id":"c","type":"command_execution","command":"ls"}})",
                R"({"type":"item.completed","item":{"id":"c","type":"command_execution","aggregated_output":"a\n","exit_code":0}})",
                R"({"type":"item.completed","item":{"id":"d","type":"command_execution","aggregated_output":"","exit_code":2}})",
                R"({"type":"item.completed","item":{"id":"e","type":"command_execution","exit_code":1.5}})" },
            R"([["tool","shell",{"id":"c","input":"ls","args":{"command":"ls"}}],
                ["tool_result","a\n",{"id":"c","error":false,"exit_code":0}],
                ["tool_result","",{"id":"d","error":true,"exit_code":2}],
                ["tool_result","",{"id":"e","error":false,"exit_code":0}]])",
            std::nullopt, std::nullopt, false, true, "[]", 1 },
        { "crew calls only count as output",
            { R"({"type":"item.started","item":{"id":"m","type":"mcp_tool_call","server":"crew","tool":"message_teammate"}})",
                R"({"type":"item.completed","item":{"id":"m","type":"mcp_tool_call","server":"crew","tool":"message_teammate","status":"completed"}})" },
            "[]", std::nullopt, std::nullopt, false, true },
        { "other MCP calls: an error object is an error whatever the status",
            { R"({"type":"item.started","item":{"id":"g","type":"mcp_tool_call","server":"gh","tool":"search","arguments":{"query":"x"}}})",
                R"({"type":"item.completed","item":{"id":"g","type":"mcp_tool_call","server":"gh","status":"completed","error":{"message":"boom"},"result":{"content":[]}}})",
                R"({"type":"item.completed","item":{"id":"h","type":"mcp_tool_call","server":"gh","status":"failed","result":{"content":[{"text":"l1"},{"type":"image"},{"text":"l2"}]}}})" },
            R"([["tool","gh.search",{"id":"g","input":"x","args":{"query":"x"}}],
                ["tool_result","boom",{"id":"g","error":true}],
                ["tool_result","l1\nl2",{"id":"h","error":true}]])",
            std::nullopt, std::nullopt, false, true, "[]", 1 },
        { "plans, answers, reasoning, searches and file changes",
            { R"({"type":"item.started","item":{"id":"t","type":"todo_list","items":[{"text":"one","completed":true},{"text":"two"}]}})",
                R"({"type":"item.updated","item":{"id":"t","type":"todo_list","items":[{"text":"one","completed":true},{"text":"two","completed":true}]}})",
                R"({"type":"item.completed","item":{"id":"r","type":"reasoning","text":"think"}})",
                R"({"type":"item.completed","item":{"id":"a","type":"agent_message","text":"  "}})",
                R"({"type":"item.started","item":{"id":"w","type":"web_search","query":"docs"}})",
                R"({"type":"item.completed","item":{"id":"w","type":"web_search"}})",
                R"({"type":"item.completed","item":{"id":"f","type":"file_change","status":"failed","changes":[{"kind":"add","path":"a.txt"},{"kind":"update","path":"b.txt"}]}})",
                R"({"type":"item.completed","item":{"id":"x","type":"error","message":"model metadata missing"}})" },
            R"([["todo","",{"items":[{"text":"one","status":"completed"},{"text":"two","status":"pending"}]}],
                ["todo","",{"items":[{"text":"one","status":"completed"},{"text":"two","status":"completed"}]}],
                ["thinking","think",{}],
                ["tool","web_search",{"id":"w","input":"docs","args":{"query":"docs"}}],
                ["tool_result","",{"id":"w","error":false}],
                ["tool","edit",{"id":"f","input":"add a.txt\nupdate b.txt","args":{"changes":[{"kind":"add","path":"a.txt"},{"kind":"update","path":"b.txt"}]}}],
                ["tool_result","",{"id":"f","error":true}],
                ["error","model metadata missing",{}]])",
            std::nullopt, std::nullopt, false, true,
            R"([{"text":"one","status":"completed"},{"text":"two","status":"completed"}])", 2 },
        { "every completed turn adds a turn of usage, limited or not",
            { R"({"type":"item.completed","item":{"type":"error","message":"rate limit reached"}})",
                R"({"type":"turn.completed","usage":{"input_tokens":100,"output_tokens":9}})",
                R"({"type":"turn.completed","usage":{"input_tokens":-1,"output_tokens":1}})" },
            R"([["usage","",{"cost_usd":0.0,"input_tokens":100,"output_tokens":9,"turns":1,"tool_calls":0,"turn":{"input":100,"output":9,"cost":0.0,"ms":1500}}],
                ["usage","",{"cost_usd":0.0,"input_tokens":100,"output_tokens":10,"turns":2,"tool_calls":0,"turn":{"input":0,"output":1,"cost":0.0,"ms":1500}}]])",
            "rate limit reached", std::nullopt, true },
    });
}

} // namespace
} // namespace velmora
