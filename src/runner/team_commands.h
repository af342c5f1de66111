#pragma once

#include "config/records.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

struct AppState;

/// Empties the member's queue (a running batch is left alone) and saves `pending.json`.
void clear_member_queue(AppState& state, std::string const& team, std::string const& agent);

/// Drops the member's running batch, denies its pending approvals and sends its running tool
/// SIGTERM; the worker then logs the stop.
void stop_member(AppState& state, std::string const& team, std::string const& agent);

/// The owner's "stop": the member ends up with nothing queued and nothing in flight.
void stop_agent(AppState& state, std::string const& team, std::string const& agent);

/// Deletes the member's handoff file in the project folder; failures are ignored.
void delete_member_memory(std::filesystem::path const& project_dir, std::string_view member_name);

/// Pauses the project (no new turns start) or resumes it and wakes its members; logged either way.
void set_paused(std::shared_ptr<AppState> const& state, std::string const& team, bool paused);

/// Deletes the project's event log; a missing log or a project id that is no safe file name
/// deletes nothing.
void clear_log(AppState& state, std::string const& team);

/// The permission a member keeps when it moves to `to`.
std::string switched_permission(Provider to, std::string_view permission);

/// Moves the project's members of provider `from` to `to` ("claude", anything else is codex),
/// clearing their model, effort and session; saves, logs and wakes the new provider's members.
void switch_team_provider(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& from,
    std::string const& to);

} // namespace velmora
