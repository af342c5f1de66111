#pragma once

#include "base/result.h"

#include <string_view>

namespace velmora {

/// Accepts an id that becomes one file or folder name below the data directory or a project
/// (a log file, a worktree folder): not empty, no "/", no NUL, not starting with ".". Ids come
/// from the page, from bridge requests and from imported files, so anything else could reach a
/// path outside the folder it is meant for; the refusal is a Thai text for the owner.
Status check_safe_name(std::string_view name);

} // namespace velmora
