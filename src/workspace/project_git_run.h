#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// The owner's text for a project whose folder is unknown or gone.
inline constexpr char project_folder_missing_text[] = "ไม่พบโฟลเดอร์โปรเจกต์";

/// Runs git with `args` in the project's canonical folder (none: the missing-folder failure) for
/// at most `timeout_seconds`; git's output is the answer when it succeeds and the failure text
/// when it does not.
Result<std::string> run_git_in_project(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::vector<std::string> const& args, uint64_t timeout_seconds);

} // namespace velmora
