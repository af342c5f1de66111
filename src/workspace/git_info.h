#pragma once

#include "base/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The `GitInfo` object of the project's canonical folder: {repo false, folder false} without
/// a folder; {repo false, folder true, inside} when the folder is not the top of its own
/// repository; otherwise {repo true, folder true, branch, remote, upstream, ahead, behind,
/// dirty, commits, name, email}. Never fails: every problem shows in the fields. Runs up to
/// nine git commands one after another.
Json git_info(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir);

/// The commit records of `git log` output in the format "%h", "%s", "%an", "%ar" joined by
/// U+001F: one {hash, subject, author, when} per line, null for the parts a line lacks.
Json parse_git_log_records(std::string_view log);

} // namespace velmora
