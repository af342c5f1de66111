#pragma once

#include "base/json.h"
#include "base/result.h"
#include "workspace/search_hits.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

/// Searches the project's files for `query` as plain text, ignoring letter case: git's grep in
/// a work tree (untracked files included, the exported history left out), the system's grep
/// elsewhere. The tool's output is read as it comes and the tool is ended as soon as
/// `search_hit_limit` hits are in, so a query that matches everywhere costs what its answer
/// costs. Blocks for up to 30 seconds; fails with the tool's own text when it reported an error
/// rather than matches.
Result<Json> search_project(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::string const& query);

} // namespace velmora
