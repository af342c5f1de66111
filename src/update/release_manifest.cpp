/*
 * Turns the update server's JSON answer into a ReleaseManifest and picks from it the archive for
 * this machine. read_release_manifest parses without exceptions, reads the version, notes and
 * date, then either a per-platform map or one top-level archive; archive_for later chooses among
 * these by platform key. Every failure goes through update_error, so the owner sees the Thai text
 * with the English detail.
 */
#include "update/release_manifest.h"

#include "base/json.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "update/update_error.h"

namespace velmora {
namespace {

Error invalid(std::string const& why)
{
    return update_error(UpdateErrorKind::Other, "the release JSON is not a valid update manifest: " + why);
}

// A missing key and a JSON null both give no value, so optional fields may be written as null; any
// other non-string fails, naming the key.
Result<std::optional<std::string>> optional_text(Json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return invalid(std::string("`") + key + "` is not text");
    return std::optional<std::string>(found->get<std::string>());
}

Result<ReleaseArchive> read_archive(Json const& entry, std::string const& where)
{
    if (!entry.is_object())
        return invalid(where + " is not an object");
    auto url = TRY(optional_text(entry, "url"));
    auto signature = TRY(optional_text(entry, "signature"));
    // Both fields are required together: an entry with a url but no signature fails.
    if (!url || !signature)
        return invalid(where + " needs `url` and `signature`");
    return ReleaseArchive { std::move(*url), std::move(*signature) };
}

} // namespace

std::optional<int64_t> parse_rfc3339(std::string_view text)
{
    auto time = read_rfc3339(text, Rfc3339Form::Lenient);
    if (!time)
        return std::nullopt;
    return time->seconds;
}

Result<ReleaseManifest> read_release_manifest(std::string_view body)
{
    // The third argument turns exceptions off; a body that does not parse comes back discarded and
    // is reported as a network failure, since the server gave no release at all.
    Json json = Json::parse(body, nullptr, false);
    if (json.is_discarded())
        return update_error(UpdateErrorKind::Network, no_release_json_text);
    if (!json.is_object())
        return invalid("the answer is not a JSON object");

    ReleaseManifest release;
    auto version = TRY(optional_text(json, "version"));
    // `name` is read only when `version` is absent or null; a `version` that is not text fails
    // without trying `name`.
    if (!version)
        version = TRY(optional_text(json, "name"));
    if (!version)
        return invalid("`version` is missing");
    release.version_written = *version;
    // version_written keeps the server's spelling for the signed-version check while version_text
    // drops leading "v"s: "v1.4.0" is kept as "v1.4.0" and "1.4.0".
    release.version_text = std::string(without_leading_v(*version));
    auto parsed = parse_semantic_version(release.version_text);
    if (!parsed)
        return update_error(UpdateErrorKind::Other, "`" + *version + "` is not a semantic version");
    release.version = std::move(*parsed);
    release.notes = TRY(optional_text(json, "notes")).value_or("");
    if (auto date = TRY(optional_text(json, "pub_date"))) {
        auto seconds = parse_rfc3339(*date);
        if (!seconds)
            return invalid("`pub_date` " + *date + " is not an RFC 3339 date");
        // Whole seconds times 1000, so a date ending ".5Z" still gives a multiple of 1000.
        release.date_ms = *seconds * 1000;
    }

    auto platforms = json.find("platforms");
    // With `platforms` present, top-level `url` and `signature` are not read; with neither
    // present, the manifest holds no archive and archive_for fails later.
    if (platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object())
            return invalid("`platforms` is not an object");
        std::map<std::string, ReleaseArchive> archives;
        for (auto const& [key, entry] : platforms->items())
            archives.emplace(key, TRY(read_archive(entry, "the platform `" + key + "`")));
        release.platforms = std::move(archives);
    } else if (json.contains("url") || json.contains("signature")) {
        release.everywhere = TRY(read_archive(json, "the release"));
    }
    return release;
}

Result<ReleaseArchive> archive_for(ReleaseManifest const& release, std::vector<std::string> const& keys)
{
    // A single top-level archive serves any key list; a manifest with neither form fails here.
    if (!release.platforms) {
        if (release.everywhere)
            return *release.everywhere;
        return invalid("it names no archive");
    }
    // Keys are tried in the caller's order, so with "linux-x86_64-app" and "linux-x86_64" both
    // listed, the bundle-specific entry wins.
    for (auto const& key : keys) {
        auto found = release.platforms->find(key);
        if (found != release.platforms->end())
            return found->second;
    }
    if (keys.size() == 1)
        return update_error(UpdateErrorKind::NoPlatform, "the platform `" + keys.front() + "` was not found in the response `platforms` object");
    return update_error(UpdateErrorKind::NoPlatform, "None of the fallback platforms `" + join(keys, ", ") + "` were found in the response `platforms` object");
}

} // namespace velmora
