#include "update/release_manifest.h"

#include "base/json.h"
#include "base/text.h"
#include "update/update_error.h"

#include <charconv>

namespace velmora {
namespace {

std::optional<int> digits(std::string_view text, size_t at, size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), after Howard Hinnant.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    int64_t const era = (year >= 0 ? year : year - 399) / 400;
    auto const year_of_era = unsigned(year - era * 400);
    unsigned const day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned const day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + int64_t(day_of_era) - 719468;
}

bool leap_year(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

Error invalid(std::string const& why)
{
    return update_error(UpdateErrorKind::Other, "the release JSON is not a valid update manifest: " + why);
}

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
    if (!url || !signature)
        return invalid(where + " needs `url` and `signature`");
    return ReleaseArchive { std::move(*url), std::move(*signature) };
}

} // namespace

std::optional<int64_t> parse_rfc3339(std::string_view text)
{
    // date "T" time, with seconds, optional fraction, and "Z" or a numeric offset.
    auto year = digits(text, 0, 4);
    auto month = digits(text, 5, 2);
    auto day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text.size() < 20)
        return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    size_t at = 19;
    if (text[at] == '.') {
        size_t fraction = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == fraction)
            return std::nullopt;
    }
    int64_t offset_seconds = 0;
    auto zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
        offset_seconds = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto offset_hours = digits(zone, 1, 2);
        auto offset_minutes = digits(zone, 4, 2);
        if (!offset_hours || !offset_minutes || *offset_hours > 23 || *offset_minutes > 59)
            return std::nullopt;
        offset_seconds = (*offset_hours * 60 + *offset_minutes) * 60 * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // A leap second counts as the last second of its minute.
    int64_t seconds = days_from_civil(*year, unsigned(*month), unsigned(*day)) * 86400 + *hour * 3600 + *minute * 60 + std::min(*second, 59);
    return seconds - offset_seconds;
}

Result<ReleaseManifest> read_release_manifest(std::string_view body)
{
    Json json = Json::parse(body, nullptr, false);
    if (json.is_discarded())
        return update_error(UpdateErrorKind::Network, no_release_json_text);
    if (!json.is_object())
        return invalid("the answer is not a JSON object");

    ReleaseManifest release;
    auto version = TRY(optional_text(json, "version"));
    if (!version)
        version = TRY(optional_text(json, "name"));
    if (!version)
        return invalid("`version` is missing");
    release.version_written = *version;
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
        release.date_ms = *seconds * 1000;
    }

    auto platforms = json.find("platforms");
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
    if (!release.platforms) {
        if (release.everywhere)
            return *release.everywhere;
        return invalid("it names no archive");
    }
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
