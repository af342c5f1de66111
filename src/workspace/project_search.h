#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The most hits one search answers.
inline constexpr size_t search_hit_limit = 400;

/// The search's answer, [{path, line, text}], from the output of "git grep -n" or "grep -rn":
/// lines split at their first two ":", paths without a leading "./", texts trimmed and cut to
/// 220 characters; lines that do not read are skipped, and reading stops at `search_hit_limit`.
Json parse_search_hits(std::string_view output);

/// Searches the project's files for `query` as plain text, ignoring letter case: git's grep in
/// a work tree (untracked files included, the exported history left out), the system's grep
/// elsewhere. Blocks for up to 30 seconds; fails with the tool's own text when it reported an
/// error rather than matches.
Result<Json> search_project(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::string const& query);

} // namespace velmora
