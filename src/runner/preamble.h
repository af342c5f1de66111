#pragma once

#include "base/json.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

struct Agent;

/// The Thai context preamble that carries a member's earlier work into a fresh conversation,
/// built from log entries (oldest first); empty when the entries hold nothing of the member's
/// own since its `fresh_since`. Lines are dropped oldest first to stay within `budget`
/// characters, but the newest line is always kept.
std::string build_context_preamble(std::vector<Json> const& events, std::vector<Agent> const& members,
    Agent const& member, size_t budget);

/// Adds "(ใช้เครื่องมือ: …)" for the pending tool entries to `lines` and empties the list;
/// does nothing when no tool is pending.
void tool_summary_line(std::vector<std::string>& pending_tools, std::vector<std::string>& lines);

/// One task of a plan: "[x] text", "[~] text" or "[ ] text" by its `status`.
std::string todo_line(Json const& item);

} // namespace velmora
