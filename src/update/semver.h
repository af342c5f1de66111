#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// A semantic version (major.minor.patch, optional pre-release and build metadata).
struct SemanticVersion {
    uint64_t major { 0 };
    uint64_t minor { 0 };
    uint64_t patch { 0 };
    std::vector<std::string> pre_release;
    std::string build;

    /// Equal in every part, build metadata included.
    bool operator==(SemanticVersion const&) const = default;
};

/// Reads a whole text as a semantic version 2.0.0: numbers without leading zeros, dot-separated
/// identifiers of [0-9A-Za-z-] after "-" and "+". None for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

/// Precedence order: negative, zero or positive as `a` comes before, with or after `b`. Build
/// metadata does not count; a pre-release comes before its release.
int compare_precedence(SemanticVersion const& a, SemanticVersion const& b);

/// The text without its leading "v" characters, as release tags are often written.
std::string_view without_leading_v(std::string_view text);

} // namespace velmora
