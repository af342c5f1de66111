#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::desktop {

/// One file of the page: its URL path (beginning with "/") and its bytes as a brotli stream.
struct AssetEntry {
    std::string_view path;
    std::string_view compressed;
};

/// The page's files, built into the program. Read-only; lookups may run on any thread.
class AssetTable {
public:
    /// Wraps entries sorted by path (the build tool writes them so) and the page scripts'
    /// content hashes ('sha256-<base64>' in single quotes).
    AssetTable(std::span<AssetEntry const> entries, std::span<std::string_view const> script_hashes);

    /// The decompressed bytes of the file at `path`, or none. Each call decompresses afresh.
    std::optional<std::string> lookup(std::string_view path) const;

    /// Every entry, sorted by path.
    std::span<AssetEntry const> entries() const { return m_entries; }

    /// The content hashes of the page's script files.
    std::span<std::string_view const> script_hashes() const { return m_script_hashes; }

private:
    std::span<AssetEntry const> m_entries;
    std::span<std::string_view const> m_script_hashes;
};

} // namespace velmora::desktop
