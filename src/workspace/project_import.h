#pragma once

#include "base/json.h"
#include "base/result.h"

#include <string>

namespace velmora {

struct AppState;

/// Opens the folder that carries `.velmora/project.json` as a new project: rebuilds its
/// settings, members, MCP servers (matched by name, secret values left empty) and connections,
/// takes over `.velmora/history.jsonl` as its event log, persists the configuration and answers
/// the new project as the page sees it. A refused import changes nothing.
Result<Json> import_project(AppState& state, std::string const& folder);

} // namespace velmora
