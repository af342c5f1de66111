#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The most bytes of a text file `read_file` answers.
inline constexpr size_t file_text_limit = 600'000;

/// How many leading bytes decide whether a file is binary (a zero byte among them).
inline constexpr size_t binary_probe_length = 8000;

/// The `read_file` reply for `path` among the accepted `folders` (see `resolve_project_file`):
/// {path, binary, size} for a binary file, else {path, content, truncated, size, mtime}.
Result<Json> read_project_file(std::vector<std::string> const& folders, std::string_view path);

} // namespace velmora
