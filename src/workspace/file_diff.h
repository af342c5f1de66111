#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The diff of one file (resolved among the accepted `folders` as for reading) against the last
/// commit of the repository that holds it, or against its index when that answers nothing;
/// cut to 300,000 characters, the empty text when git has none. Waits for git without a time
/// limit.
Result<std::string> project_file_diff(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::vector<std::string> const& folders, std::string_view path);

} // namespace velmora
