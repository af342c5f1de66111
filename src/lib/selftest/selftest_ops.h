#pragma once

#include "base/json.h"

#include <memory>
#include <string>

namespace velmora {

struct AppState;

/// Sends an owner message as the self-test does: logs a `user` event with data {to} and queues
/// it for the member from "you", hop 0, waking it.
void selftest_send_message(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    std::string text);

/// Runs one line of an ops file (any JSON value; a line that did not parse is null) and answers
/// its result line's `result`.
Json run_selftest_op(std::shared_ptr<AppState> const& state, Json const& op);

/// Runs the ops file at `path` after a second: one result line per operation, in order, in
/// "<path>.out" (created 0600), then {"op":"done"}. An unreadable file, or an output file that
/// cannot be created, ends it silently.
void selftest_exec(std::string const& path, std::shared_ptr<AppState> const& state);

} // namespace velmora
