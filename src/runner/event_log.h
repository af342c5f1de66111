#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

struct AppState;

/// One entry of a project's event log and the payload of the page event `event`.
struct TeamEvent {
    uint64_t id { 0 };
    uint64_t ts { 0 };
    std::string team;
    std::string agent; // empty for project-level entries
    std::string kind;
    std::string text;
    Json data = Json::object();
};

/// Appends one entry to the project's log and then emits it to the page; never fails towards
/// the caller: a line that cannot be written is lost, the page still receives the event.
void log_team_event(AppState& state, std::string_view team, std::string_view agent, std::string_view kind,
    std::string text, Json data = Json::object());

/// The entry as a JSON object, keys in the order id, ts, team, agent, kind, text, data.
Json team_event_to_json(TeamEvent const&);

/// The compact JSON text of one entry (no line feed).
std::string serialize_team_event(TeamEvent const&);

/// `<logs>/<team id>.jsonl`; refuses a project id that is not a safe file name.
Result<std::filesystem::path> team_log_path(std::filesystem::path const& logs_dir, std::string_view team);

/// Appends one compact line to the project's log (folder 0700 and file 0600 when created,
/// O_APPEND), first ending a last line that a crash or a full disk left without its line feed.
/// The caller holds the state's log lock.
Status append_team_event_line(std::filesystem::path const& logs_dir, std::string_view team, std::string_view line);

} // namespace velmora
