#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace velmora {

/// How much an archive may unpack to.
struct ExtractLimits {
    uint64_t max_total_bytes { 4ull << 30 };
    uint64_t max_entries { 200'000 };
};

/// Unpacks a gzip-compressed tar archive held in memory into the existing folder `into`.
/// Refused, before or while anything is written: absolute names, ".." anywhere in a name, links
/// (symbolic or hard) that lead out of the folder, device files, pipes and sockets, and
/// archives whose files add up to more than the limits. Set-id bits are dropped. On failure
/// part of the archive may have been written; the caller removes the folder.
Status extract_tar_gz(std::string_view archive, std::filesystem::path const& into, ExtractLimits limits = {});

} // namespace velmora
