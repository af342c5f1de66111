/*
 * Checks how an update manifest body becomes a release, and how an archive is picked from it for a
 * list of platform keys. It also checks the failure text that each refusal produces.
 * read_release_manifest returns a result holding the version without its leading "v", the version
 * as written, the notes and an optional date in milliseconds. archive_for then tries the given
 * keys in order against the release's platforms. parse_rfc3339 is checked on its own: it gives
 * seconds since the epoch, or none.
 */
#include "update/release_manifest.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Openings of the expected failure texts; each message is one of these followed by the technical
// reason in parentheses.
std::string const thai_other = "อัปเดตไม่สำเร็จ";
std::string const thai_no_platform = "รุ่นใหม่ยังไม่มีสำหรับเครื่องชนิดนี้";
std::string const thai_network = "ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ ตรวจอินเทอร์เน็ตแล้วลองใหม่";

TEST(ReleaseManifest, ReadsWhatTheUpdateServerAnswers)
{
    // The fields "extra" and "unknown" are not part of the manifest; the read still succeeds, so
    // unknown fields are passed over rather than refused.
    auto release = read_release_manifest(R"({
        "version": "v0.7.0", "notes": "Faster start", "pub_date": "2024-05-01T17:00:00+07:00",
        "platforms": { "linux-x86_64-app": { "url": "https://u/a.tar.gz", "signature": "c2ln", "extra": 1 } },
        "unknown": [1, 2]
    })");
    ASSERT_TRUE(release.ok()) << release.error().message;
    EXPECT_EQ(release->version_text, "0.7.0");
    EXPECT_EQ(release->version_written, "v0.7.0");
    EXPECT_EQ(release->notes, "Faster start");
    // 17:00 at +07:00 is 10:00 UTC, the instant the date table below gives as 1714557600 seconds;
    // the release keeps it in milliseconds.
    EXPECT_EQ(release->date_ms, int64_t(1714557600) * 1000);
    // The keys are tried in order and the first one present wins, so the fallback key is never
    // reached here.
    auto archive = archive_for(*release, { "linux-x86_64-app", "linux-x86_64" });
    ASSERT_TRUE(archive.ok());
    EXPECT_EQ(archive->url, "https://u/a.tar.gz");
    EXPECT_EQ(archive->signature, "c2ln");

    // `name` stands in for `version`; without notes and date they are empty and none; one
    // archive serves every platform.
    auto plain = read_release_manifest(R"({"name":"0.7.0","url":"https://u/b.tar.gz","signature":"eA=="})");
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_EQ(plain->notes, "");
    EXPECT_FALSE(plain->date_ms);
    EXPECT_EQ(archive_for(*plain, { "linux-x86_64-app" })->url, "https://u/b.tar.gz");
}

TEST(ReleaseManifest, RefusesWhatIsNotAnUpdateManifest)
{
    // Each body is JSON, but none is a manifest: the top level is not an object, the version is
    // missing, is a single number rather than three parts, or is not a string, the date is
    // unreadable or names a day no month has, platforms is not an object, or a platform has no
    // signature.
    char const* const bodies[] = {
        "[1]",
        R"({"notes":"no version"})",
        R"({"version":"7"})",
        R"({"version":1})",
        R"({"version":"0.7.0","pub_date":"yesterday"})",
        R"({"version":"0.7.0","pub_date":"2024-02-30T00:00:00Z"})",
        R"({"version":"0.7.0","platforms":[]})",
        R"({"version":"0.7.0","platforms":{"linux-x86_64":{"url":"https://u"}}})",
    };
    for (auto const* body : bodies) {
        SCOPED_TRACE(body);
        auto release = read_release_manifest(body);
        ASSERT_FALSE(release.ok());
        // JSON of the wrong shape gets the generic failure text; only text that is not JSON at all
        // gets the network text below.
        EXPECT_TRUE(release.error().message.starts_with(thai_other + " (")) << release.error().message;
    }

    // What is not JSON at all was never a release JSON: the server did not give one.
    auto html = read_release_manifest("<html>");
    ASSERT_FALSE(html.ok());
    EXPECT_EQ(html.error().message, thai_network + " (Could not fetch a valid release JSON from the remote)");
}

TEST(ReleaseManifest, FindsThePlatformOrFallsBackToTargetAndArchitecture)
{
    auto fallback = read_release_manifest(R"({"version":"0.7.0","platforms":{
        "darwin-aarch64":{"url":"https://mac","signature":"x"},
        "linux-x86_64":{"url":"https://linux","signature":"x"}}})");
    ASSERT_TRUE(fallback.ok());
    // Neither entry matches the "-app" key, so the second key (target and architecture alone)
    // selects the linux entry.
    EXPECT_EQ(archive_for(*fallback, { "linux-x86_64-app", "linux-x86_64" })->url, "https://linux");

    auto elsewhere = read_release_manifest(R"({"version":"0.7.0","platforms":{"darwin-aarch64":{"url":"https://mac","signature":"x"}}})");
    ASSERT_TRUE(elsewhere.ok());
    auto missing = archive_for(*elsewhere, { "linux-x86_64-app", "linux-x86_64" });
    ASSERT_FALSE(missing.ok());
    // The message lists every key tried, in order, joined by ", ".
    EXPECT_EQ(missing.error().message,
        thai_no_platform + " (None of the fallback platforms `linux-x86_64-app, linux-x86_64` were found in the response `platforms` object)");
}

TEST(ReleaseManifest, ReadsRfc3339Dates)
{
    struct Case {
        char const* text;
        std::optional<int64_t> seconds;
    };
    // Accepted forms include a fraction (dropped), a lowercase t or z, and an offset: 03:30 at
    // -06:30 is 03:30 + 6:30 = 10:00 UTC, the same instant as row two. A second before the epoch
    // gives -1. Refused forms include a day 29 outside a leap year, a missing offset, a space
    // separator without seconds, month 13, hour 24, a dot without digits, and an offset without
    // its colon.
    Case const cases[] = {
        { "1970-01-01T00:00:00Z", 0 },
        { "2024-05-01T10:00:00Z", 1714557600 },
        { "2024-05-01T10:00:00.123456z", 1714557600 },
        { "2024-05-01t03:30:00-06:30", 1714557600 },
        { "2024-02-29T00:00:00Z", 1709164800 },
        { "1969-12-31T23:59:59Z", -1 },
        { "2023-02-29T00:00:00Z", std::nullopt },
        { "2024-05-01T10:00:00", std::nullopt },
        { "2024-05-01 10:00Z", std::nullopt },
        { "2024-13-01T10:00:00Z", std::nullopt },
        { "2024-05-01T24:00:00Z", std::nullopt },
        { "2024-05-01T10:00:00.Z", std::nullopt },
        { "2024-05-01T10:00:00+0700", std::nullopt },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_rfc3339(row.text), row.seconds);
    }
}

} // namespace
} // namespace velmora
