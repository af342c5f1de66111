/*
 * Turns each line of the codex tool's JSON event stream into sink calls. handle_codex_event
 * switches on the line's type, and item events are read into an Item that holds the item object,
 * its type, its id and whether it belongs to the crew server. A tool call is recorded when its
 * item starts, and its result is logged under the same id when it completes; file changes are
 * recorded and closed together on completion. turn.completed and turn.failed set result_seen.
 * Rate-limited error text becomes the turn's limit instead of an error line.
 */
#include "parse/codex_stream.h"

#include "base/text.h"
#include "parse/json_fields.h"
#include "parse/stream_common.h"
#include "parse/stream_sink.h"

#include <chrono>
#include <limits>

namespace velmora {
namespace {

// Character caps for logged reasoning and for command or tool output.
constexpr size_t thinking_chars = 8000;
constexpr size_t result_chars = 20000;

// value refers into the parsed line, or to a static null, so an Item must not outlive the line it
// was read from.
struct Item {
    Json const& value;
    std::string type;
    std::string id;
    bool crew; // a call of the member's own crew tools
};

Item read_item(Json const& line)
{
    // A static null lets value stay a reference when the line has no item; every field then reads
    // as empty.
    static Json const none;
    auto const* item = json_at(line, { "item" });
    Json const& value = item ? *item : none;
    return Item { value, json_text_or(value, { "type" }, ""), json_text_or(value, { "id" }, ""),
        json_text(value, { "server" }) == "crew" };
}

// The strings of a list of {text} elements, skipping elements without a string `text`.
std::vector<std::string> collect_text_items(Json const* array)
{
    std::vector<std::string> texts;
    if (!array || !array->is_array())
        return texts;
    for (auto const& element : *array) {
        if (auto text = json_text(element, { "text" }))
            texts.push_back(std::move(*text));
    }
    return texts;
}

// One "kind path" line per change, such as "add src/a.cpp". A missing field leaves its side empty,
// so an empty change gives a single space.
std::vector<std::string> collect_file_changes(Json const& item)
{
    std::vector<std::string> changes;
    auto const* list = json_at(item, { "changes" });
    if (!list || !list->is_array())
        return changes;
    for (auto const& change : *list)
        changes.push_back(json_text_or(change, { "kind" }, "") + " " + json_text_or(change, { "path" }, ""));
    return changes;
}

// Parts with the separator between them; no parts give an empty string.
std::string join(std::vector<std::string> const& parts, std::string_view separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

// A command's exit code as a signed 64-bit integer; 0 when absent, fractional, not a number or
// out of range.
int64_t exit_code(Json const& item)
{
    auto const* code = json_at(item, { "exit_code" });
    if (!code)
        return 0;
    if (code->is_number_unsigned()) {
        auto value = code->get<uint64_t>();
        // A value above the int64 maximum reads as 0 rather than wrapping to a negative code.
        return value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(value) : 0;
    }
    if (code->is_number_integer())
        return code->get<int64_t>();
    return 0;
}

void on_item_started(StreamSink& sink, TurnState& turn, Item const& item)
{
    if (item.type == "todo_list") {
        replace_task_list(sink, parse_todo_list(item.value));
    } else if (item.type == "web_search") {
        record_tool_call(sink, turn, item.id, "web_search", Json { { "query", json_copy(item.value, { "query" }) } },
            Json::object());
    } else if (item.type == "mcp_tool_call") {
        if (item.crew)
            return;
        auto name = json_text_or(item.value, { "server" }, "") + "." + json_text_or(item.value, { "tool" }, "");
        record_tool_call(sink, turn, item.id, name, json_copy(item.value, { "arguments" }), Json::object());
    } else if (item.type == "command_execution") {
        record_tool_call(sink, turn, item.id, "shell", Json { { "command", json_copy(item.value, { "command" }) } },
            Json::object());
    }
}

// Crew calls log nothing but count as output. Other calls fail when error is an object or status
// is "failed". Their result texts are joined by newlines, and the error message is used as the
// text when there are none.
void on_mcp_call_completed(StreamSink& sink, TurnState& turn, Item const& item)
{
    if (item.crew) {
        turn.produced_output = true;
        return;
    }
    auto const* error_value = json_at(item.value, { "error" });
    bool error = (error_value && error_value->is_object()) || json_text(item.value, { "status" }) == "failed";
    auto text = join(collect_text_items(json_at(item.value, { "result", "content" })), "\n");
    if (text.empty())
        text = json_text_or(item.value, { "error", "message" }, "");
    sink.log("tool_result", truncate_chars(text, result_chars), Json { { "id", item.id }, { "error", error } });
}

void on_item_completed(StreamSink& sink, TurnState& turn, Item const& item)
{
    // agent_message is the only item here that counts as output; blank answers are dropped.
    if (item.type == "agent_message") {
        auto text = json_text_or(item.value, { "text" }, "");
        if (is_blank(text))
            return;
        turn.produced_output = true;
        sink.log("text", std::move(text), Json::object());
    } else if (item.type == "reasoning") {
        auto text = json_text_or(item.value, { "text" }, "");
        if (!is_blank(text))
            sink.log("thinking", truncate_chars(text, thinking_chars), Json::object());
    } else if (item.type == "todo_list") {
        replace_task_list(sink, parse_todo_list(item.value));
    } else if (item.type == "error") {
        auto message = json_text_or(item.value, { "message" }, "error");
        // An error that looks rate limited becomes the turn's limit rather than an error line.
        if (sink.looks_rate_limited(message))
            note_limit_text(turn, message);
        else
            sink.log("error", std::move(message), Json::object());
    } else if (item.type == "web_search") {
        // A web search's result has no text; the line only closes the call recorded at start.
        sink.log("tool_result", "", Json { { "id", item.id }, { "error", false } });
    } else if (item.type == "file_change") {
        // File changes are recorded and closed at once, with their "kind path" lines as the shown
        // input.
        record_tool_call(sink, turn, item.id, "edit", Json { { "changes", json_copy(item.value, { "changes" }) } },
            Json { { "input", join(collect_file_changes(item.value), "\n") } });
        sink.log("tool_result", "",
            Json { { "id", item.id }, { "error", json_text(item.value, { "status" }) == "failed" } });
    } else if (item.type == "mcp_tool_call") {
        on_mcp_call_completed(sink, turn, item);
    } else if (item.type == "command_execution") {
        // Any non-zero code marks failure; a missing code reads as 0 and so as success.
        auto code = exit_code(item.value);
        sink.log("tool_result", truncate_chars(json_text_or(item.value, { "aggregated_output" }, ""), result_chars),
            Json { { "id", item.id }, { "error", code != 0 }, { "exit_code", code } });
    }
}

// Codex reports no cost, so usage goes to the sink without one and the turn's cost is logged as 0.
void on_turn_completed(StreamSink& sink, TurnState& turn, Json const& line, TurnState::Clock::time_point now)
{
    turn.result_seen = true;
    uint64_t input = json_unsigned(line, { "usage", "input_tokens" }).value_or(0);
    uint64_t output = json_unsigned(line, { "usage", "output_tokens" }).value_or(0);
    Json data = sink.add_usage(UsageReport { std::nullopt, input, output });
    data["turn"] = Json { { "input", input }, { "output", output }, { "cost", 0.0 },
        { "ms", std::chrono::duration_cast<std::chrono::milliseconds>(now - turn.started_at).count() } };
    sink.log("usage", "", std::move(data));
}

// The message comes from error.message, then from message, then a fixed "turn failed". A
// rate-limited message becomes the limit and leaves result_seen untouched. Otherwise only a
// turn.failed line marks the result seen before the error is logged.
void on_failure(StreamSink& sink, TurnState& turn, Json const& line, bool turn_failed)
{
    auto message = json_text(line, { "error", "message" });
    if (!message)
        message = json_text(line, { "message" });
    if (!message)
        message = "turn failed";
    if (sink.looks_rate_limited(*message)) {
        note_limit_text(turn, *message);
        return;
    }
    if (turn_failed)
        turn.result_seen = true;
    sink.log("error", std::move(*message), Json::object());
}

} // namespace

void handle_codex_event(StreamSink& sink, TurnState& turn, Json const& line, TurnState::Clock::time_point now)
{
    auto type = json_text(line, { "type" });
    if (!type)
        return;
    if (*type == "thread.started") {
        if (auto thread = json_text(line, { "thread_id" }))
            sink.save_session(*thread);
    } else if (*type == "turn.completed") {
        on_turn_completed(sink, turn, line, now);
    } else if (*type == "turn.failed" || *type == "error") {
        on_failure(sink, turn, line, *type == "turn.failed");
    } else if (*type == "item.started") {
        on_item_started(sink, turn, read_item(line));
    } else if (*type == "item.updated") {
        auto item = read_item(line);
        if (item.type == "todo_list")
            on_item_started(sink, turn, item);
    } else if (*type == "item.completed") {
        on_item_completed(sink, turn, read_item(line));
    }
}

} // namespace velmora
