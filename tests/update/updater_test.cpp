// The updater against a real https update server on loopback, with archives signed by the
// minisign tool and installed over a folder laid out like an installed application.
#include "base/base64.h"
#include "update/update_error.h"
#include "update/update_fixture.h"
#include "update/updater.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::SigningKey;

// Openings of the expected failure texts, each ending with the "(" that wraps the technical
// reason; the cases below match messages with starts_with.
std::string const thai_signature = "ไฟล์อัปเดตไม่ผ่านการตรวจลายเซ็น จึงไม่ติดตั้ง (";
std::string const thai_network = "ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ ตรวจอินเทอร์เน็ตแล้วลองใหม่ (";
std::string const thai_other = "อัปเดตไม่สำเร็จ (";
std::string const thai_no_platform = "รุ่นใหม่ยังไม่มีสำหรับเครื่องชนิดนี้ (";

class Updater : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir exists before the server and key folders are
    // made inside it, and the server stops before the scratch folder is removed. The constructor
    // points SSL_CERT_FILE at the server's throw-away CA, so the loopback https server is
    // believed.
    Updater()
        : server(dir.path() / "server")
        , key(dir.path() / "key")
    {
        ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
        // The installed copy prints "echo old"; every failing install checks that this script is
        // still in place.
        testing::make_application_folder(installed(), "echo old");
        // The running application counts as version 0.6.0, so only versions of higher precedence
        // are updates.
        target = *this_machine("0.6.0");
        // The settings trust the fixture key and ask the server's latest.json.
        settings.pubkey = key.public_key_base64();
        settings.endpoints = { server.url("latest.json") };
    }
    // Removed so the CA set here does not reach later tests.
    ~Updater() override { ::unsetenv("SSL_CERT_FILE"); }

    fs::path installed() const { return dir.path() / "apps" / "velmora"; }
    Installation installation() const { return { installed(), "velmora", "dev.velmora.app.desktop" }; }

    // An archive of a new application, published on the server; its path there.
    fs::path publish_archive(std::string const& name, std::string const& script = "echo new")
    {
        // Built as build/<name>/velmora, so the archive's top folder is named like the installed
        // one; 256 KiB of padding makes the download long enough to report progress.
        auto folder = dir.path() / "build" / name / "velmora";
        testing::make_application_folder(folder, script, 256 * 1024);
        auto archive = server.root() / name;
        testing::make_archive(folder, archive);
        return archive;
    }

    Release release_of(fs::path const& archive, std::string signature, std::string version = "0.7.0") const
    {
        // Release fields in order: version, version as written, no notes, no date, and the archive
        // URL with its signature; the URL uses only the file name because archives are published
        // at the server root.
        return { version, version, "", std::nullopt, { server.url(archive.filename().string()), std::move(signature) } };
    }

    // What the installed folder holds, and what sits beside it.
    std::string installed_script() const { return testing::read_text(installed() / "velmora"); }
    // After any install, successful or not, the apps folder should list only "velmora".
    std::vector<std::string> beside() const { return testing::listing(installed().parent_path()); }

    testing::ScratchDir dir;
    testing::UpdateServer server;
    SigningKey key;
    UpdaterSettings settings;
    UpdateTarget target;
};

// Reduces an outcome to one line so that each case can compare its expectation with starts_with; a
// failure gives its message.
std::string describe(Result<CheckOutcome> const& outcome)
{
    if (!outcome.ok())
        return outcome.error().message;
    if (std::holds_alternative<NothingNewer>(*outcome))
        return "nothing newer";
    if (std::holds_alternative<UpdatesSwitchedOff>(*outcome))
        return "switched off";
    auto const& release = std::get<Release>(*outcome);
    return "release " + release.version + " " + release.archive.url + " notes=" + release.notes
        + " date=" + (release.date_ms ? std::to_string(*release.date_ms) : "none");
}

TEST_F(Updater, ChecksTheUpdateServer)
{
    auto const archive = server.url("a.tar.gz");
    struct Case {
        char const* name;
        std::string manifest; // served as latest.json; empty: none
        std::string status;   // served as latest.json.status; empty: none
        std::string expected; // the outcome, or the start of the failure text
    };
    // "v0.5.9" is compared without its "v", and "0.6.0-rc.1" has lower precedence than 0.6.0, so
    // both give nothing newer. A 204 answer means nothing newer, while a missing file (404) and a
    // 503 both give the network text.
    Case const cases[] = {
        { "a newer release", testing::release_json("0.7.0", archive, "sig"), "",
            "release 0.7.0 " + archive + " notes=Faster date=1714557600000" },
        { "the same version", testing::release_json("0.6.0", archive, "sig"), "", "nothing newer" },
        { "an older version", testing::release_json("v0.5.9", archive, "sig"), "", "nothing newer" },
        { "a pre-release of this version", testing::release_json("0.6.0-rc.1", archive, "sig"), "", "nothing newer" },
        { "only target and architecture", testing::release_json("0.7.0", archive, "sig", "linux-" + target.arch), "",
            "release 0.7.0 " + archive + " notes=Faster date=1714557600000" },
        { "no notes and no date", R"({"version":"0.7.0","url":")" + archive + R"(","signature":"s"})", "",
            "release 0.7.0 " + archive + " notes= date=none" },
        { "only other platforms", testing::release_json("0.7.0", archive, "sig", "darwin-aarch64-app"), "",
            thai_no_platform + "None of the fallback platforms `linux-" + target.arch + "-app, linux-" + target.arch + "`" },
        { "no newer release (204)", "", "204", "nothing newer" },
        { "no manifest (404)", "", "", thai_network + "Could not fetch a valid release JSON from the remote)" },
        { "server failure (503)", "{}", "503", thai_network + "Could not fetch a valid release JSON from the remote)" },
        // An answer that is no JSON at all is no release JSON; JSON of the wrong shape is.
        { "not JSON", "<html>", "", thai_network + "Could not fetch a valid release JSON from the remote)" },
        { "JSON but not a manifest", R"({"notes":"no version"})", "", thai_other + "the release JSON is not a valid update manifest" },
    };
    // Both files are removed first so that a case which serves nothing really finds nothing left
    // by the previous case.
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove(server.root() / "latest.json");
        fs::remove(server.root() / "latest.json.status");
        if (!row.manifest.empty())
            testing::write_text(server.root() / "latest.json", row.manifest);
        if (!row.status.empty())
            testing::write_text(server.root() / "latest.json.status", row.status);
        auto text = describe(check_for_update(settings, target));
        EXPECT_TRUE(text.starts_with(row.expected)) << text;
    }
}

TEST_F(Updater, AsksNothingWithoutKeyOrEndpointAndOnlyOverVerifiedHttps)
{
    // latest.json announces 0.7.0 and the placeholder path announces 0.8.0, so the version in the
    // outcome shows which endpoint answered.
    testing::write_text(server.root() / "latest.json", testing::release_json("0.7.0", server.url("a.tar.gz"), "s"));
    // The placeholders of an endpoint are filled in, as written and percent-encoded.
    fs::create_directories(server.root() / "linux" / target.arch);
    // The stored path shows how the placeholders expand: {{target}} to linux, {{arch}} to
    // target.arch, {{current_version}} to 0.6.0 and {{bundle_type}} to app.
    testing::write_text(server.root() / "linux" / target.arch / "0.6.0-app.json", testing::release_json("0.8.0", server.url("b.tar.gz"), "s"));

    struct Case {
        char const* name;
        std::vector<std::string> endpoints;
        std::string pubkey;
        std::string expected;
    };
    auto const pubkey = settings.pubkey;
    auto const http_endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/latest.json";
    // A missing key gives the not-configured text even with an endpoint, while a key without
    // endpoints gives "switched off". Nothing listens on port 1, so that endpoint fails and the
    // next one in the list answers; with no other endpoint the network text remains.
    Case const cases[] = {
        { "no key", { server.url("latest.json") }, "", std::string(updates_not_configured_text) },
        { "no endpoint", {}, pubkey, "switched off" },
        { "http endpoint", { http_endpoint }, pubkey,
            thai_other + "The configured updater endpoint must use a secure protocol like `https`.)" },
        { "placeholders", { server.url("{{target}}/%7B%7Barch%7D%7D/{{current_version}}-{{bundle_type}}.json") }, pubkey,
            "release 0.8.0" },
        { "a dead endpoint first", { "https://127.0.0.1:1/latest.json", server.url("latest.json") }, pubkey, "release 0.7.0" },
        { "nobody listening", { "https://127.0.0.1:1/latest.json" }, pubkey, thai_network },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case builds its own settings, leaving the fixture's settings for the final check.
        UpdaterSettings each { row.endpoints, row.pubkey, true };
        auto text = describe(check_for_update(each, target));
        EXPECT_TRUE(text.starts_with(row.expected)) << text;
    }

    // A server whose certificate no trusted root vouches for is not believed.
    ::unsetenv("SSL_CERT_FILE");
    auto untrusted = describe(check_for_update(settings, target));
    EXPECT_TRUE(untrusted.starts_with(thai_network)) << untrusted;
}

TEST_F(Updater, InstallsASignedArchiveOverTheInstalledFolder)
{
    // Both minisign signature forms must install; the application folder is rebuilt at the start
    // of each pass.
    for (auto form : { SigningKey::Form::Hashed, SigningKey::Form::Legacy }) {
        SCOPED_TRACE(form == SigningKey::Form::Hashed ? "hashed" : "legacy");
        testing::make_application_folder(installed(), "echo old");
        auto archive = publish_archive("velmora-0.7.0.tar.gz");
        // A tag's leading "v" does not make another version.
        auto signature = key.sign(archive, "timestamp:1714557600\tfile:velmora-0.7.0.tar.gz\tversion:v0.7.0", form);

        std::vector<std::string> steps;
        uint64_t received = 0;
        std::optional<uint64_t> announced;
        // Runs of consecutive chunks collapse into one "chunk" step, so the expected steps show
        // that every chunk came before "downloaded".
        InstallProgress progress {
            .on_chunk = [&](size_t chunk, std::optional<uint64_t> total) {
                received += chunk;
                announced = total;
                if (steps.empty() || steps.back() != "chunk")
                    steps.push_back("chunk");
            },
            .on_downloaded = [&] { steps.push_back("downloaded"); },
        };
        auto installed_now = download_and_install(release_of(archive, signature), settings, installation(), progress);
        ASSERT_TRUE(installed_now.ok()) << installed_now.error().message;
        EXPECT_EQ(steps, (std::vector<std::string> { "chunk", "downloaded" }));
        // The chunks add up to the archive size, and the size announced with the last chunk equals
        // it too.
        EXPECT_EQ(received, fs::file_size(archive));
        EXPECT_EQ(announced, fs::file_size(archive));
        EXPECT_EQ(installed_script(), "#!/bin/sh\necho new\n");
        EXPECT_TRUE(fs::exists(installed() / "padding.bin"));
        // Neither the old folder nor the unpacked copy may remain beside the installed one.
        EXPECT_EQ(beside(), (std::vector<std::string> { "velmora" })) << "the old folder and the unpacked one are gone";
    }
}

TEST_F(Updater, LeavesTheInstallationAsItWasWhenAnythingIsWrong)
{
    auto archive = publish_archive("velmora-0.7.0.tar.gz");
    auto good = key.sign(archive, "version:0.7.0");
    auto file = *decode_base64(good);
    // The trusted comment is swapped for a text of the same length inside the decoded signature
    // file; 13 is the length of "version:0.7.0", so the bytes after it stay in place and only the
    // comment changes.
    auto comment_at = file.find("version:0.7.0");
    auto tampered = encode_base64(file.substr(0, comment_at) + "version:0.7.1" + file.substr(comment_at + 13));
    // A second key pair, so that its signatures are well formed but made with a key the settings
    // do not trust.
    SigningKey other(dir.path() / "other");
    auto foreign = other.sign(archive, "version:0.7.0");
    // A signature that is valid under the trusted key but belongs to a different archive.
    auto decoy = publish_archive("decoy.tar.gz", "echo decoy");
    auto decoy_signature = key.sign(decoy, "version:0.7.0");
    // Signed for 0.8.0, but release_of announces 0.7.0 by default.
    auto for_other_version = key.sign(publish_archive("velmora-0.8.0.tar.gz"), "version:0.8.0");
    auto unversioned_archive = publish_archive("unversioned.tar.gz");
    // The trusted comment has no version field at all.
    auto unversioned = key.sign(unversioned_archive, "timestamp:1714557600\tfile:unversioned.tar.gz");
    auto http_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/velmora-0.7.0.tar.gz";

    // An archive without the application, and one that climbs out of its folder.
    auto empty_folder = dir.path() / "build" / "empty" / "velmora";
    fs::create_directories(empty_folder);
    testing::write_text(empty_folder / "readme", "no executable here");
    auto empty_archive = server.root() / "empty.tar.gz";
    testing::make_archive(empty_folder, empty_archive);
    auto climbing_archive = server.root() / "climbing.tar.gz";
    // -P keeps names that leave the folder, and the transform prefixes "../../", so the archive
    // holds the entry ../../velmora.
    testing::run_program({ "tar", "-czPf", climbing_archive.string(), "--transform", "s,^,../../,",
        "-C", (dir.path() / "build" / "empty").string(), "velmora" });

    // A valid signature for an archive that was never published, so the download receives 404.
    auto missing = release_of(server.root() / "missing.tar.gz", good);
    struct Case {
        char const* name;
        Release release;
        std::string expected;
    };
    Case const cases[] = {
        { "signature of another file", release_of(archive, decoy_signature), thai_signature + "the signature does not match the archive)" },
        { "another key", release_of(archive, foreign), thai_signature + "the signature was made with key " },
        { "trusted comment changed", release_of(archive, tampered), thai_signature + "the trusted comment does not match" },
        { "signed for another version", release_of(server.root() / "velmora-0.8.0.tar.gz", for_other_version),
            thai_signature + "The update was signed for version 0.8.0 but the update endpoint announced version 0.7.0." },
        { "signed for no version", release_of(unversioned_archive, unversioned),
            thai_signature + "The update signature does not specify the version it was signed for" },
        { "signature not base64", release_of(archive, "not base64!"), thai_signature + "the signature text is not base64" },
        { "archive over http", { "0.7.0", "0.7.0", "", std::nullopt, { http_url, good } },
            thai_other + "the archive address must use a secure protocol like `https`" },
        { "archive missing", missing, thai_network + "Download request failed with status: 404)" },
        { "no application inside", release_of(empty_archive, key.sign(empty_archive, "version:0.7.0")),
            thai_other + "the archive holds no executable velmora)" },
        { "names climbing out", release_of(climbing_archive, key.sign(climbing_archive, "version:0.7.0")),
            thai_other + "the archive's entry ../../velmora" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        bool downloaded = false;
        auto outcome = download_and_install(row.release, settings, installation(), { .on_chunk = {}, .on_downloaded = [&] { downloaded = true; } });
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.error().message.starts_with(row.expected)) << outcome.error().message;
        // Every failure must leave the old script, nothing beside it, and nothing unpacked into
        // the scratch folder.
        EXPECT_EQ(installed_script(), "#!/bin/sh\necho old\n");
        EXPECT_EQ(beside(), (std::vector<std::string> { "velmora" }));
        EXPECT_FALSE(fs::exists(dir.path() / "velmora")) << "nothing unpacked outside";
    }
}

TEST_F(Updater, FindsOnlyAnInstalledApplicationFolder)
{
    // Found from the executable's path, with the desktop file name expected beside it.
    auto found = find_installation(installed() / "velmora", "dev.velmora.app.desktop");
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found->executable(), installed() / "velmora");

    // Without the desktop entry, the same folder no longer counts as an installed application.
    fs::remove(installed() / "dev.velmora.app.desktop");
    auto build_folder = find_installation(installed() / "velmora", "dev.velmora.app.desktop");
    ASSERT_FALSE(build_folder.ok());
    EXPECT_TRUE(build_folder.error().message.starts_with(thai_other + "Velmora does not run from an installed application folder"))
        << build_folder.error().message;
}

} // namespace
} // namespace velmora
