#pragma once

#include "base/json.h"

#include <string>
#include <string_view>

namespace velmora {

class StreamSink;
struct TurnState;

/// Logs one tool call of the member as a `tool` entry {id, input: a one-line summary, args:
/// the input with long strings cut}, the entries of `extra` merged in (an existing key keeps its
/// place and takes the new value), counts it, and marks the turn as having produced output.
void record_tool_call(StreamSink& sink, TurnState& turn, std::string const& id, std::string const& name,
    Json const& input, Json const& extra);

/// The plan of a plan tool's input as task items {text, status}: from `todos` ({content,
/// status}) when that is an array, else from a non-empty `items` ({text, completed}), else none.
Json parse_todo_list(Json const& input);

/// Keeps `text` (trimmed, cut to 300 characters) as the turn's usage limit, unless the turn
/// already has one.
void note_limit_text(TurnState& turn, std::string_view text);

/// Adds one streamed piece to the text of the current block.
void append_delta_text(std::string& buffer, std::string_view piece);

/// Replaces the member's task list with `items` (none when it is not an array) and logs the
/// `todo` entry with the whole list.
void replace_task_list(StreamSink& sink, Json const& items);

} // namespace velmora
