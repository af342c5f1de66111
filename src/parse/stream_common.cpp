/*
 * Shared helpers for the stream handlers: they turn a tool call into a logged `tool` entry with a
 * one-line summary and cut arguments, read two shapes of plan input as task items, keep a turn's
 * first usage-limit text, and replace the member's task list. The work goes through the
 * `StreamSink` and `TurnState` the caller passes in.
 */
#include "parse/stream_common.h"

#include "base/text.h"
#include "parse/json_fields.h"
#include "parse/stream_sink.h"
#include "parse/truncate_json.h"
#include "parse/turn_state.h"

#include <array>

namespace velmora {
namespace {

// Character bounds for the call summary, for each argument string, and for a kept limit message.
constexpr size_t summary_chars = 300;
constexpr size_t argument_chars = 12000;
constexpr size_t limit_message_chars = 300;

// The input keys that best say in one line what a call does, most telling first.
constexpr std::array<std::string_view, 8> summary_keys = {
    "command", "file_path", "path", "pattern", "url", "query", "description", "prompt",
};

// The first key in `summary_keys` that yields text wins: {"path": "a", "command": "ls"} gives "ls"
// because "command" comes first.
std::string call_summary(Json const& input)
{
    for (auto key : summary_keys) {
        if (auto text = json_text(input, { key }))
            return truncate_chars(*text, summary_chars);
    }
    // With none of the keys present, the summary is the whole input's JSON text, cut to 300
    // characters.
    return truncate_chars(input.dump(), summary_chars);
}

} // namespace

void record_tool_call(StreamSink& sink, TurnState& turn, std::string const& id, std::string const& name,
    Json const& input, Json const& extra)
{
    turn.produced_output = true;
    sink.count_tool_call();
    Json data = Json::object();
    data["id"] = id;
    data["input"] = call_summary(input);
    data["args"] = truncate_json(input, argument_chars);
    // An `extra` that is not an object (null included) adds nothing.
    if (extra.is_object()) {
        for (auto const& [key, value] : extra.items())
            data[key] = value;
    }
    sink.log("tool", name, std::move(data));
}

Json parse_todo_list(Json const& input)
{
    Json list = Json::array();
    if (auto const* todos = json_at(input, { "todos" }); todos && todos->is_array()) {
        for (auto const& todo : *todos)
            list.push_back(Json { { "text", json_text_or(todo, { "content" }, "") },
                { "status", json_text_or(todo, { "status" }, "pending") } });
        return list;
    }
    if (auto const* items = json_at(input, { "items" }); items && items->is_array()) {
        for (auto const& item : *items)
            list.push_back(Json { { "text", json_text_or(item, { "text" }, "") },
                { "status", json_flag(item, { "completed" }) ? "completed" : "pending" } });
    }
    return list;
}

void note_limit_text(TurnState& turn, std::string_view text)
{
    // The first limit text of a turn is kept; later ones are ignored.
    if (!turn.limit)
        turn.limit = TurnLimit { truncate_chars(trim_unicode_whitespace(text), limit_message_chars), std::nullopt };
}

void append_delta_text(std::string& buffer, std::string_view piece)
{
    buffer += piece;
}

void replace_task_list(StreamSink& sink, Json const& items)
{
    // The list is cleared before the assignment, so a non-array `items` leaves it empty; the
    // logged list is what `edit_tasks` returns after the edit.
    auto tasks = sink.edit_tasks([&](std::vector<Json>& list) {
        list.clear();
        if (items.is_array())
            list.assign(items.begin(), items.end());
    });
    sink.log("todo", "", Json { { "items", Json(tasks) } });
}

} // namespace velmora
