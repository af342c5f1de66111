/*
 * Asks the configured endpoints for a newer release, then downloads, verifies and installs it.
 * check_for_update validates every endpoint, fills in each one's placeholders, asks them in order
 * until one answers and compares that release with the running version. download_and_install takes
 * the Release that check yields, fetches the archive over https, verifies its minisign signature
 * and signed version with the key from the settings, and only then hands the bytes to
 * install_archive.
 */
#include "update/updater.h"

#include "update/https_client.h"
#include "update/minisign.h"
#include "update/semver.h"
#include "update/update_error.h"

namespace velmora {
namespace {

// Largest archive accepted from the update server.
constexpr uint64_t max_archive_bytes = 1ull << 30;
// Manifest answers are capped at 8 × 2^20 bytes, far below the 2^30-byte archive cap above.
constexpr uint64_t max_manifest_bytes = 8ull << 20;

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a replacement that itself contains the
    // pattern is not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The endpoint with the release's placeholders filled in, as written or percent-encoded.
std::string endpoint_for(std::string url, UpdateTarget const& target)
{
    std::pair<std::string_view, std::string const*> const fields[] = {
        { "current_version", &target.current_version },
        { "target", &target.target },
        { "arch", &target.arch },
        { "bundle_type", &target.bundle_type },
    };
    // Both spellings are replaced because the braces may arrive percent-encoded: with target
    // "linux", ".../{{target}}/..." and ".../%7B%7Btarget%7D%7D/..." both become ".../linux/...".
    for (auto const& [name, value] : fields) {
        url = replace_all(std::move(url), "{{" + std::string(name) + "}}", *value);
        url = replace_all(std::move(url), "%7B%7B" + std::string(name) + "%7D%7D", *value);
    }
    return url;
}

// Only the scheme is compared, so an "http" endpoint fails here before anything is sent.
Status check_endpoint(std::string const& endpoint)
{
    if (auto valid = check_url(endpoint); !valid)
        return update_error(UpdateErrorKind::Other, "the updater endpoint " + endpoint + " is not a URL: " + valid.error().message);
    if (url_scheme(endpoint) != "https")
        return update_error(UpdateErrorKind::Other, "The configured updater endpoint must use a secure protocol like `https`.");
    return Ok {};
}

// One endpoint's answer: no newer release (204), a release manifest, or why not.
Result<std::optional<ReleaseManifest>> ask(std::string const& url, std::chrono::seconds timeout)
{
    auto answer = https_get({ .url = url, .timeout = timeout, .accept = "application/json", .max_bytes = max_manifest_bytes, .on_chunk = {} });
    if (!answer)
        return update_error(UpdateErrorKind::Network, answer.error().message);
    // A 204 carries no body and means nothing newer; the caller then stops asking further
    // endpoints.
    if (answer->status == 204)
        return std::optional<ReleaseManifest>();
    // Any other status outside 200 to 299 gets the same network text as a body that is not JSON.
    if (answer->status < 200 || answer->status > 299)
        return update_error(UpdateErrorKind::Network, no_release_json_text);
    return std::optional<ReleaseManifest>(TRY(read_release_manifest(answer->body)));
}

std::string trim_ascii(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    // For "  abc\n", first is 2 and last is 4, so the length 4 - 2 + 1 = 3 gives "abc".
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> signed_version_field(std::string const& trusted_comment)
{
    // The trusted comment is read as tab-separated fields; the first one starting with "version:"
    // wins and its value is trimmed, so "timestamp:1\tversion: 1.4.0" gives "1.4.0".
    constexpr std::string_view prefix = "version:";
    std::string_view rest = trusted_comment;
    for (;;) {
        auto tab = rest.find('\t');
        auto field = rest.substr(0, tab);
        if (field.starts_with(prefix))
            return trim_ascii(field.substr(prefix.size()));
        if (tab == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(tab + 1);
    }
}

bool same_release(std::string const& signed_for, std::string const& announced)
{
    // When both sides read as semantic versions they must match in every part, build metadata
    // included, so "v1.4.0" matches "1.4.0" but "1.4.0+a" does not match "1.4.0+b"; otherwise the
    // texts must be identical.
    auto a = parse_semantic_version(without_leading_v(signed_for));
    auto b = parse_semantic_version(without_leading_v(announced));
    if (a && b)
        return *a == *b;
    return signed_for == announced;
}

} // namespace

std::vector<std::string> UpdateTarget::platform_keys() const
{
    // For "linux", "x86_64" and "app" this gives "linux-x86_64-app" then "linux-x86_64", the
    // most-specific-first order archive_for tries.
    return { target + "-" + arch + "-" + bundle_type, target + "-" + arch };
}

Result<UpdateTarget> this_machine(std::string current_version)
{
#if defined(__x86_64__)
    std::string arch = "x86_64";
#elif defined(__aarch64__)
    std::string arch = "aarch64";
#else
    return update_error(UpdateErrorKind::Other, "Unsupported architecture: no releases are built for this machine");
#endif
    return UpdateTarget { std::move(current_version), "linux", std::move(arch), "app" };
}

Result<CheckOutcome> check_for_update(UpdaterSettings const& settings, UpdateTarget const& target, std::chrono::seconds timeout)
{
    // Without the key no download could be trusted, so nothing is asked at all.
    if (settings.pubkey.empty())
        return make_error(std::string(updates_not_configured_text));
    // Checked only after the key, so a build with neither key nor endpoints reports the missing
    // key.
    if (settings.endpoints.empty())
        return CheckOutcome(UpdatesSwitchedOff {});
    // Every endpoint is validated before any is asked, so one malformed entry fails the whole
    // check even when an earlier endpoint would have answered.
    for (auto const& endpoint : settings.endpoints)
        TRY(check_endpoint(endpoint));
    auto current = parse_semantic_version(target.current_version);
    if (!current)
        return update_error(UpdateErrorKind::Other, "`" + target.current_version + "` is not a semantic version");

    // The first endpoint that answers decides; when none does, the last failure is the answer.
    std::optional<ReleaseManifest> release;
    std::optional<Error> last_failure;
    // When the loop ends without a release, last_failure is set: endpoints is non-empty and each
    // pass either returns, breaks with a release or records a failure.
    for (auto const& endpoint : settings.endpoints) {
        auto answer = ask(endpoint_for(endpoint, target), timeout);
        if (!answer) {
            last_failure = answer.release_error();
            continue;
        }
        // A 204 from this endpoint ends the search; later endpoints are not asked.
        if (!answer->has_value())
            return CheckOutcome(NothingNewer {});
        release = std::move(**answer);
        break;
    }
    if (!release)
        return std::move(*last_failure);
    // Only strictly higher precedence is offered: an equal or lower version, or one differing only
    // in build metadata, gives NothingNewer.
    if (compare_precedence(release->version, *current) <= 0)
        return CheckOutcome(NothingNewer {});
    auto archive = TRY(archive_for(*release, target.platform_keys()));
    return CheckOutcome(Release { release->version_text, release->version_written, release->notes, release->date_ms, std::move(archive) });
}

Status check_signed_version(std::string const& trusted_comment, std::string const& announced, bool require_signed_version)
{
    auto signed_for = signed_version_field(trusted_comment);
    // A missing version field passes only when the settings do not require a signed version.
    if (!signed_for) {
        if (!require_signed_version)
            return Ok {};
        return update_error(UpdateErrorKind::Signature,
            "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
            "Re-sign and re-publish this release, or disable `requireSignedVersion`.");
    }
    if (!same_release(*signed_for, announced))
        return update_error(UpdateErrorKind::Signature,
            "The update was signed for version " + *signed_for + " but the update endpoint announced version " + announced
                + ". The endpoint response may have been tampered with to force installing a different release.");
    return Ok {};
}

Status download_and_install(Release const& release, UpdaterSettings const& settings, Installation const& installation,
    InstallProgress const& progress, std::chrono::seconds timeout)
{
    // The archive URL comes from the server's manifest, not from the settings, so check_endpoint
    // never saw it and its scheme is checked here.
    if (url_scheme(release.archive.url) != "https")
        return update_error(UpdateErrorKind::Other, "the archive address must use a secure protocol like `https`: " + release.archive.url);
    // The key is read at install time, not at check time, so a malformed key shows up only now, as
    // a signature failure.
    auto key = read_minisign_key(settings.pubkey);
    if (!key)
        return update_error(UpdateErrorKind::Signature, "the update key of this build cannot be read: " + key.error().message);

    // The whole archive, up to 2^30 bytes, is held in answer->body; on_chunk reports progress
    // while it arrives.
    auto answer = https_get({ .url = release.archive.url, .timeout = timeout, .accept = {}, .max_bytes = max_archive_bytes, .on_chunk = progress.on_chunk });
    if (!answer)
        return update_error(UpdateErrorKind::Network, answer.error().message);
    if (answer->status < 200 || answer->status > 299)
        return update_error(UpdateErrorKind::Network, "Download request failed with status: " + std::to_string(answer->status));
    if (progress.on_downloaded)
        progress.on_downloaded();

    // Everything about the signature holds before a single byte is unpacked.
    auto trusted_comment = verify_minisign(*key, trim_ascii(release.archive.signature), answer->body);
    if (!trusted_comment)
        return update_error(UpdateErrorKind::Signature, trusted_comment.error().message);
    // Compared against version_written, the server's own spelling; same_release strips leading
    // "v"s itself.
    TRY(check_signed_version(*trusted_comment, release.version_written, settings.require_signed_version));
    return install_archive(installation, answer->body);
}

} // namespace velmora
