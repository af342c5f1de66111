/*
 * Tests whether a path lies inside a folder by matching the components of two canonical paths;
 * is_inside is built on relative_inside.
 */
#include "workspace/path_inside.h"

#include <algorithm>

namespace velmora {

std::optional<std::filesystem::path> relative_inside(std::filesystem::path const& path, std::filesystem::path const& folder)
{
    // mismatch stops at the first differing component, and the folder must be used up entirely, so
    // a diverging name or a shorter path gives none.
    auto [folder_end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (folder_end != folder.end())
        return std::nullopt;
    std::filesystem::path relative;
    for (; rest != path.end(); ++rest)
        relative /= *rest;
    return relative;
}

bool is_inside(std::filesystem::path const& path, std::filesystem::path const& folder)
{
    return relative_inside(path, folder).has_value();
}

} // namespace velmora
