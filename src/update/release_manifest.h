#pragma once

#include "base/result.h"
#include "update/semver.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Where one platform's archive is and its signature (base64 of a minisign signature file).
struct ReleaseArchive {
    std::string url;
    std::string signature;
};

/// The update server's description of its newest release.
struct ReleaseManifest {
    /// The version as the server wrote it, and without its leading "v".
    std::string version_written;
    std::string version_text;
    SemanticVersion version;
    std::string notes;
    /// The publication date as epoch milliseconds (whole seconds times 1000).
    std::optional<int64_t> date_ms;
    /// Platform key -> archive; absent when the release has one archive for every platform.
    std::optional<std::map<std::string, ReleaseArchive>> platforms;
    std::optional<ReleaseArchive> everywhere;
};

/// The updater's words for an endpoint that gave no release JSON: an unsuccessful status, or an
/// answer that is not JSON at all.
inline constexpr std::string_view no_release_json_text = "Could not fetch a valid release JSON from the remote";

/// Reads the JSON the update server answers: `version` (or `name`), optional `notes`,
/// `pub_date` (RFC 3339), `platforms` or `url` and `signature`. Unknown keys are ignored; a
/// failure is the owner's update text: a network failure when the answer is not JSON (the
/// server gave no release), else an invalid manifest.
Result<ReleaseManifest> read_release_manifest(std::string_view body);

/// The archive for the first platform key that the release lists, in the order given. Fails
/// with the owner's text for a missing platform, naming the keys, when none is listed.
Result<ReleaseArchive> archive_for(ReleaseManifest const& release, std::vector<std::string> const& keys);

/// An RFC 3339 date and time ("2024-05-01T10:00:00Z", "2024-05-01T17:00:00.5+07:00") in the
/// lenient form as whole epoch seconds; none when it does not read.
std::optional<int64_t> parse_rfc3339(std::string_view text);

} // namespace velmora
