#pragma once

#include "base/json.h"

namespace velmora {

struct AppState;

/// The versions of the installed tools: {claude, codex, git}, each the tool's `--version` text
/// or null when it is missing or does not answer. git is asked only when it is on the search path.
Json check_tools(AppState& state);

} // namespace velmora
