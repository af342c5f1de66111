#pragma once

#include "base/result.h"

namespace velmora {

struct Config;

/// Refuses a configuration that would make two things share one file: a project id that is not
/// a safe file name (its log and worktree folder are named after it), a member whose name slugs
/// to nothing, or two members of one project whose names slug alike (they would share a
/// branch, a worktree and a handoff file). Called before a configuration is saved or imported.
Status check_config_names(Config const&);

} // namespace velmora
