#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// One entry of a folder listing, examined without following a symbolic link.
struct DirItem {
    std::string name; // lossy UTF-8
    bool dir { false };
    uint64_t size { 0 };
};

/// The most entries one listing answers.
inline constexpr size_t dir_listing_limit = 2000;

/// The entries of the open folder `folder`, without the names the code view never shows;
/// entries that cannot be read or examined are skipped. Fails with the system's error text.
Result<std::vector<DirItem>> read_dir_entries(std::filesystem::path const& folder);

/// Folders first, then by lower-cased name compared as UTF-8 bytes; stable.
void sort_dir_entries(std::vector<DirItem>& items);

/// The `list_dir` reply {dir, items} for the folder `path` of the project (relative to it,
/// leading "/" ignored): at most `dir_listing_limit` entries in sorted order.
Result<Json> list_project_dir(std::optional<std::filesystem::path> const& project_dir, std::string_view path);

} // namespace velmora
