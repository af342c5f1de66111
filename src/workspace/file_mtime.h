#pragma once

#include <cstdint>
#include <filesystem>

namespace velmora {

/// The modification time of the file `path` leads to (links followed) in epoch milliseconds;
/// 0 when it cannot be examined or lies before 1970. The page compares these values, so every
/// file command computes them here alone.
uint64_t file_mtime_ms(std::filesystem::path const& path);

} // namespace velmora
