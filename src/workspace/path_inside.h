#pragma once

#include <filesystem>
#include <optional>

namespace velmora {

/// The part of `path` below `folder` (empty for the folder itself), or none when `path` does not
/// lie inside it. Compared component by component, so "/p/ab" is not inside "/p/a"; both paths
/// should already be canonical.
std::optional<std::filesystem::path> relative_inside(std::filesystem::path const& path, std::filesystem::path const& folder);

/// Whether `path` is `folder` itself or lies below it (component by component).
bool is_inside(std::filesystem::path const& path, std::filesystem::path const& folder);

} // namespace velmora
