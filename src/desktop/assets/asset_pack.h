#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::desktop {

/// One file of the page build, as the build tool reads it.
struct PageFile {
    std::string path; // URL path, beginning with "/"
    std::string bytes;
};

/// Reads every regular file below `dist` as a URL path and its bytes, sorted by path.
Result<std::vector<PageFile>> read_page_files(std::filesystem::path const& dist);

/// The bytes as one brotli stream, at the strongest setting (built once, served many times).
std::string brotli_compress(std::string_view bytes);

/// The content-security-policy source for a script: 'sha256-<base64 of its digest>'.
std::string script_hash(std::string_view bytes);

/// C++ source that defines `embedded_asset_table()` over the files, compressed.
std::string embedded_table_source(std::vector<PageFile> const& files);

} // namespace velmora::desktop
