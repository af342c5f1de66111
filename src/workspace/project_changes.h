#pragma once

#include "base/json.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The most status lines of one change list that are read.
inline constexpr size_t change_line_limit = 400;

/// The change entries [{status, path}] of "git status --porcelain=v1" output: its first
/// `change_line_limit` lines, each of at least 4 bytes, as git's two-letter code and the rest
/// of the line without surrounding double quotes.
Json parse_change_lines(std::string_view status_output);

/// {repo, files, branch} of the project's work tree as git sees it, or {repo: false, files: []}
/// without a project folder or a repository. Waits for git without a time limit.
Json project_changes(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir);

} // namespace velmora
