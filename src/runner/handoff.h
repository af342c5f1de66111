#pragma once

namespace velmora {

struct AppState;
struct Team;
struct Agent;

/// Rebuilds the member's handoff file `.velmora/memory/<slug>.md` in the project folder from the
/// last 4000 log entries (budget 12000 characters). An empty preamble leaves an existing file
/// untouched; failures are ignored. The file is replaced in one step, so a reader never sees
/// half of it.
void write_context_handoff(AppState& state, Team const& team, Agent const& member);

} // namespace velmora
