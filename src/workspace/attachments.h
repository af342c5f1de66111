#pragma once

#include "base/result.h"
#include "workspace/attachments_dir.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The largest attachment accepted, in bytes (40 MiB).
inline constexpr uint64_t attachment_size_limit = 40 * 1024 * 1024;

/// The attachments folder of the project whose canonical folder is `project_dir`, prepared for
/// new files; no folder gives the owner's text that the project folder must be created first.
Result<AttachmentsDir> ensure_attachments_dir(std::optional<std::filesystem::path> const& project_dir);

/// Stores the base64 `data` as a new attachment named after `name` and answers its path
/// relative to the project folder (".velmora/attachments/<stored name>").
Result<std::string> save_attachment(std::optional<std::filesystem::path> const& project_dir, std::string_view name, std::string_view data);

/// Answers the project-relative path of the file at `source`: its own when it lies inside the
/// project, else that of a new copy in the attachments folder.
Result<std::string> import_attachment(std::optional<std::filesystem::path> const& project_dir, std::string_view source);

} // namespace velmora
