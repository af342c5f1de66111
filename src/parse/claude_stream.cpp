/*
 * Turns each line of the claude tool's stream-JSON output into sink calls. handle_claude_event
 * reads the line's type, hands the line to one handler per type, and passes along whether the line
 * belongs to a sub-agent. The handlers share the TurnState. Tool calls hidden from the timeline
 * are remembered by id, so their results are dropped too. A task-creating call keeps its subject
 * until the matching tool result names the new task's number. Partial text builds up in one buffer
 * per block kind and goes out as paced deltas. Once a usage limit is noted, the usage report for
 * that turn's result is held back.
 */
#include "parse/claude_stream.h"

#include "base/text.h"
#include "parse/delta_pacer.h"
#include "parse/json_fields.h"
#include "parse/stream_common.h"
#include "parse/stream_sink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace velmora {
namespace {

// Character caps applied through truncate_chars: to logged thinking, to logged tool results, and
// to the message kept in a TurnLimit.
constexpr size_t thinking_chars = 8000;
constexpr size_t result_chars = 20000;
constexpr size_t limit_message_chars = 300;
// Tool names starting with this prefix are the member's crew calls, which on_tool_use hides from
// the timeline.
constexpr std::string_view crew_tool_prefix = "mcp__crew__";

// A line is a sub-agent's when parent_tool_use_id is present and not JSON null; a missing key or a
// null means the member itself.
bool is_sub_agent_line(Json const& line)
{
    auto const* parent = json_at(line, { "parent_tool_use_id" });
    return parent && !parent->is_null();
}

// Milliseconds from the turn's start to now, truncated toward zero by the cast.
int64_t elapsed_ms(TurnState const& turn, TurnState::Clock::time_point now)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - turn.started_at).count();
}

// Only two subtypes matter. init saves the session id in the sink and also in the turn, where
// on_result needs it for the cost, and then sets the model. post_turn_summary logs its status
// detail unless the detail is empty; needs_action and status_category are copied as they stand,
// and are null when missing.
void on_system(StreamSink& sink, TurnState& turn, Json const& line)
{
    auto subtype = json_text_or(line, { "subtype" }, "");
    if (subtype == "init") {
        if (auto session = json_text(line, { "session_id" })) {
            sink.save_session(*session);
            turn.session_id = *session;
        }
        if (auto model = json_text(line, { "model" }))
            sink.set_model(*model);
    } else if (subtype == "post_turn_summary") {
        auto detail = json_text_or(line, { "status_detail" }, "");
        if (detail.empty())
            return;
        sink.log("summary", std::move(detail),
            Json { { "needs_action", json_copy(line, { "needs_action" }) },
                { "category", json_copy(line, { "status_category" }) } });
    }
}

// The task number a task-creating call's result names: the digits right after its first "#".
std::optional<std::string> created_task_number(std::string_view result)
{
    auto hash = result.find('#');
    if (hash == std::string_view::npos)
        return std::nullopt;
    auto rest = result.substr(hash + 1);
    // Cut at any later '#', then keep the leading digits. For "Task #12 created", hash is at 5,
    // rest is "12 created" and two digits give "12". "#abc" gives none.
    rest = rest.substr(0, rest.find('#'));
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    if (digits == 0)
        return std::nullopt;
    return std::string(rest.substr(0, digits));
}

void update_task_list(StreamSink& sink, Json const& input, std::string const& task_id)
{
    auto status = json_text(input, { "status" });
    auto subject = json_text(input, { "subject" });
    auto tasks = sink.edit_tasks([&](std::vector<Json>& list) {
        // Ids match only as strings, so an item whose id is a number or missing never matches.
        auto has_id = [&](Json const& item) {
            auto const* id = json_at(item, { "id" });
            return id && id->is_string() && id->get_ref<std::string const&>() == task_id;
        };
        if (status == "deleted") {
            std::erase_if(list, has_id);
            return;
        }
        if (std::none_of(list.begin(), list.end(), has_id))
            list.push_back(Json { { "id", task_id }, { "text", "งาน #" + task_id }, { "status", "pending" } });
        for (auto& item : list) {
            if (!has_id(item))
                continue;
            if (status)
                item["status"] = *status;
            if (subject)
                item["text"] = *subject;
        }
    });
    sink.log("todo", "", Json { { "items", Json(tasks) } });
}

void on_tool_use(StreamSink& sink, TurnState& turn, Json const& element, bool sub_agent)
{
    auto name = json_text_or(element, { "name" }, "tool");
    auto id = json_text_or(element, { "id" }, "");
    auto input = json_copy(element, { "input" });
    // The member's own crew calls show up as messages of their own, and tool searches are
    // plumbing: neither is worth a line in the timeline.
    if (name.starts_with(crew_tool_prefix) || name == "ToolSearch") {
        // The id is remembered so on_user drops the matching tool result as well.
        turn.hidden_tool_ids.insert(id);
        turn.produced_output = true;
        return;
    }
    // Every other call is recorded first; the branches below only add effects on the task list.
    record_tool_call(sink, turn, id, name, input, Json { { "sub", sub_agent } });
    if (name == "TodoWrite") {
        replace_task_list(sink, parse_todo_list(input));
    } else if (name == "TaskCreate") {
        // A new task's number is only known from the call's result, so the subject waits under the
        // call id until on_user sees that result.
        turn.task_subjects[id] = json_text_or(input, { "subject" }, "");
    } else if (name == "TaskUpdate") {
        auto task_id = json_text(input, { "taskId" });
        // A taskId that is not a string is used as its JSON text: the number 7 becomes "7", and a
        // missing id becomes "null".
        update_task_list(sink, input, task_id ? *task_id : json_copy(input, { "taskId" }).dump());
    }
}

// Walks the message's content blocks. Sub-agent text and thinking are skipped, while sub-agent
// tool calls are still recorded with a sub flag. Text from a "<synthetic>" message that looks rate
// limited is noted as the turn's limit instead of logged. Blank text is dropped and does not count
// as output. Thinking never sets produced_output and is cut to thinking_chars.
void on_assistant(StreamSink& sink, TurnState& turn, Json const& line, bool sub_agent)
{
    auto const* content = json_at(line, { "message", "content" });
    if (!content || !content->is_array())
        return;
    bool synthetic = json_text(line, { "message", "model" }) == "<synthetic>";
    for (auto const& element : *content) {
        auto type = json_text_or(element, { "type" }, "");
        if (type == "text") {
            if (sub_agent)
                continue;
            auto text = json_text_or(element, { "text" }, "");
            if (synthetic && sink.looks_rate_limited(text)) {
                note_limit_text(turn, text);
                continue;
            }
            if (is_blank(text))
                continue;
            turn.produced_output = true;
            sink.log("text", std::move(text), Json::object());
        } else if (type == "thinking") {
            if (sub_agent)
                continue;
            auto thinking = json_text_or(element, { "thinking" }, "");
            if (!is_blank(thinking))
                sink.log("thinking", truncate_chars(thinking, thinking_chars), Json::object());
        } else if (type == "tool_use") {
            on_tool_use(sink, turn, element, sub_agent);
        }
    }
}

// A result's content is either a string or an array of parts. Parts with a string text are joined
// by newlines and other parts are skipped; any other shape reads as empty.
std::string tool_result_text(Json const& element)
{
    auto const* content = json_at(element, { "content" });
    if (!content)
        return {};
    if (content->is_string())
        return content->get<std::string>();
    if (!content->is_array())
        return {};
    std::string text;
    bool first = true;
    for (auto const& part : *content) {
        auto piece = json_text(part, { "text" });
        if (!piece)
            continue;
        if (!first)
            text += '\n';
        text += *piece;
        first = false;
    }
    return text;
}

// Logs each tool result that is not hidden, cut to result_chars, with its error flag. If the
// result answers a pending TaskCreate, the stored subject is taken out whether or not a number is
// found, so it is never matched twice. When a number is found, a pending task with that number and
// subject is appended and the new list is logged.
void on_user(StreamSink& sink, TurnState& turn, Json const& line)
{
    auto const* content = json_at(line, { "message", "content" });
    if (!content || !content->is_array())
        return;
    for (auto const& element : *content) {
        if (json_text(element, { "type" }) != "tool_result")
            continue;
        auto id = json_text_or(element, { "tool_use_id" }, "");
        if (turn.hidden_tool_ids.contains(id))
            continue;
        auto result = tool_result_text(element);
        sink.log("tool_result", truncate_chars(result, result_chars),
            Json { { "id", id }, { "error", json_flag(element, { "is_error" }) } });
        auto subject = turn.task_subjects.find(id);
        if (subject == turn.task_subjects.end())
            continue;
        auto task_subject = std::move(subject->second);
        turn.task_subjects.erase(subject);
        auto number = created_task_number(result);
        if (!number)
            continue;
        auto tasks = sink.edit_tasks([&](std::vector<Json>& list) {
            list.push_back(Json { { "id", *number }, { "text", task_subject }, { "status", "pending" } });
        });
        sink.log("todo", "", Json { { "items", Json(tasks) } });
    }
}

// A count that is missing or negative under usage reads as 0.
uint64_t token_count(Json const& line, std::string_view key)
{
    return json_unsigned(line, { "usage", key }).value_or(0);
}

void on_result(StreamSink& sink, TurnState& turn, Json const& line, TurnState::Clock::time_point now)
{
    // Set first, so it holds even when the turn returns early below as limited.
    turn.result_seen = true;
    if (auto session = json_text(line, { "session_id" })) {
        sink.save_session(*session);
        turn.session_id = *session;
    }
    // Input adds fresh, cache-read and cache-creation tokens: 100 + 2000 + 50 gives 2150.
    uint64_t input = token_count(line, "input_tokens") + token_count(line, "cache_read_input_tokens")
        + token_count(line, "cache_creation_input_tokens");
    uint64_t output = token_count(line, "output_tokens");
    auto const* cost_value = json_at(line, { "total_cost_usd" });
    bool is_error = json_flag(line, { "is_error" });
    auto result = json_text_or(line, { "result" }, "error");

    // An error result becomes the turn's limit when its text looks rate limited or its API status
    // is 429, unless a limit was already noted. A limit set here carries no reset time.
    if (is_error && !turn.limit
        && (sink.looks_rate_limited(result) || json_unsigned(line, { "api_error_status" }) == 429u))
        turn.limit = TurnLimit { truncate_chars(trim_unicode_whitespace(result), limit_message_chars), std::nullopt };
    // A limited turn did no billable work worth counting; its end is reported as the limit.
    if (turn.limit)
        return;

    // The tool reports what the whole session has cost so far, resumed turns included, while its
    // token counts cover this turn alone: the turn's cost is what the session added since.
    double cost = 0.0;
    // Without a numeric total cost, the turn's cost stays 0.
    if (cost_value && cost_value->is_number())
        cost = sink.new_session_cost(turn.session_id, cost_value->get<double>());
    Json data = sink.add_usage(UsageReport { cost, input, output });
    data["turn"] = Json { { "input", input }, { "output", output },
        { "cost", std::isfinite(cost) ? Json(cost) : Json(nullptr) }, { "ms", elapsed_ms(turn, now) } };
    sink.log("usage", "", std::move(data));
    // The error is logged after usage, so a failed turn still reports its tokens.
    if (is_error)
        sink.log("error", std::move(result), Json::object());
}

// Builds the current block's text from partial-message events. A block start clears the buffer of
// its kind, and each text or thinking delta is appended to it. The whole buffer is sent only when
// take_delta_slot allows, so deltas that arrive too soon are carried by a later send. Other event
// types and delta kinds are ignored.
void on_stream_event(StreamSink& sink, TurnState& turn, Json const& line, TurnState::Clock::time_point now)
{
    auto const* event = json_at(line, { "event" });
    if (!event || !event->is_object())
        return;
    auto type = json_text(*event, { "type" });
    if (!type)
        return;
    if (*type == "content_block_start") {
        auto block = json_text(*event, { "content_block", "type" });
        if (block == "thinking")
            turn.thinking_buffer.clear();
        else if (block == "text")
            turn.text_buffer.clear();
        return;
    }
    if (*type != "content_block_delta")
        return;
    auto delta_type = json_text(*event, { "delta", "type" });
    std::string_view kind;
    std::string* buffer = nullptr;
    if (delta_type == "text_delta") {
        kind = "text";
        buffer = &turn.text_buffer;
        append_delta_text(*buffer, json_text_or(*event, { "delta", "text" }, ""));
    } else if (delta_type == "thinking_delta") {
        kind = "thinking";
        buffer = &turn.thinking_buffer;
        append_delta_text(*buffer, json_text_or(*event, { "delta", "thinking" }, ""));
    } else {
        return;
    }
    if (take_delta_slot(turn, buffer->size(), now))
        sink.delta(kind, *buffer);
}

void on_rate_limit_event(TurnState& turn, Json const& line)
{
    auto status = json_text_or(line, { "rate_limit_info", "status" }, "allowed");
    if (status.starts_with("allowed"))
        return;
    // Stays empty when resetsAt is missing, negative or too large; 90 seconds becomes 90000 ms.
    std::optional<int64_t> resets_at;
    // Seconds since the epoch; a value too large for milliseconds in 64 bits names no real time.
    if (auto seconds = json_unsigned(line, { "rate_limit_info", "resetsAt" });
        seconds && *seconds <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 1000))
        resets_at = static_cast<int64_t>(*seconds) * 1000;
    // Only the first limit of a turn is kept. The message is a fixed phrase naming the limit type,
    // which is "limit" when missing.
    auto kind = json_text_or(line, { "rate_limit_info", "rateLimitType" }, "limit");
    if (!turn.limit)
        turn.limit = TurnLimit { truncate_chars(trim_unicode_whitespace("Claude: ใช้โควต้าครบแล้ว (" + kind + ")"),
                                     limit_message_chars),
            resets_at };
}

} // namespace

// A line without a string type is ignored. Sub-agent stream events are dropped here, while
// sub-agent assistant lines go on with the sub flag; user lines are handled alike for both.
void handle_claude_event(StreamSink& sink, TurnState& turn, Json const& line, TurnState::Clock::time_point now)
{
    auto type = json_text(line, { "type" });
    if (!type)
        return;
    bool sub_agent = is_sub_agent_line(line);
    if (*type == "system")
        on_system(sink, turn, line);
    else if (*type == "assistant")
        on_assistant(sink, turn, line, sub_agent);
    else if (*type == "user")
        on_user(sink, turn, line);
    else if (*type == "result")
        on_result(sink, turn, line, now);
    else if (*type == "stream_event" && !sub_agent)
        on_stream_event(sink, turn, line, now);
    else if (*type == "rate_limit_event")
        on_rate_limit_event(turn, line);
}

} // namespace velmora
