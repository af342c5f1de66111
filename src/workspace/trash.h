#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora {

/// Moves the project's existing file or folder `path` (never the project folder itself) to the
/// user's Trash (the freedesktop Trash, as the desktop's file manager sees it). When the Trash
/// cannot take it the failure is "ย้ายไปถังขยะไม่ได้: <reason>" and the file stays where it was:
/// nothing is ever deleted instead.
Status trash_project_path(std::optional<std::filesystem::path> const& project_dir, std::string_view path);

} // namespace velmora
