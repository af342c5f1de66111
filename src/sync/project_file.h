#pragma once

#include "base/guarded.h"
#include "base/json.h"
#include "config/records.h"

#include <vector>

namespace velmora {

/// The shareable description of one project (`.velmora/project.json`): its settings, members,
/// the MCP servers its members use and its connections, without folders, sessions, environment
/// values or passwords. Pure: reads only its arguments.
Json project_json_value(Team const&, std::vector<McpServer> const& servers);

/// Brings every project's `.velmora/project.json` in line with the configuration, writing only
/// files whose text changes. Silent: a project that cannot be written is skipped until the
/// next call. Takes the config lock itself, so the caller must not hold it.
void sync_project_files(Guarded<Config>& config);

} // namespace velmora
