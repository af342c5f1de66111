#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora {

// The code view's changes to a project's files. Each takes the canonical project folder (none
// when unknown) and paths as the page gives them (see `resolve_project_path`).

/// The refusal of a write whose file changed on disk since the page read it; the page looks
/// for the word "CHANGED".
inline constexpr char file_changed_text[] = "CHANGED: ไฟล์ถูกแก้จากที่อื่นหลังจากที่คุณเปิด (อาจเป็นสมาชิกในทีม)";

/// Writes `content` to the file, creating it (and missing parent folders) or truncating it,
/// unless it exists with a modification time other than `expected_mtime`; answers {path, mtime}.
Result<Json> write_project_file(std::optional<std::filesystem::path> const& project_dir, std::string_view path,
    std::string_view content, std::optional<uint64_t> expected_mtime);

/// The file's modification time in epoch milliseconds; 0 for anything that cannot be resolved
/// or examined. Creates nothing: the page asks this every few seconds.
uint64_t project_file_mtime(std::optional<std::filesystem::path> const& project_dir, std::string_view path);

/// Whether `create_project_path` makes a folder or a file.
enum class PathKind {
    File,
    Folder,
};

/// Creates an empty file, or a folder with all missing levels; refuses a name already taken.
Status create_project_path(std::optional<std::filesystem::path> const& project_dir, std::string_view path, PathKind kind);

/// Renames `from` (an existing path, never the project folder) to `to` in one rename; never
/// replaces anything already at `to`.
Status rename_project_path(std::optional<std::filesystem::path> const& project_dir, std::string_view from, std::string_view to);

} // namespace velmora
