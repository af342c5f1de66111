/*
 * Checks how serve_asset answers requests from an AssetTable whose entries are brotli-compressed,
 * as the build tool makes them. PackedTable compresses a map of files into entries and hands out
 * tables built over them. The first test runs a list of requests through the fallback chain and
 * checks each body and content type. The second pins down when the answer becomes 500. The third
 * compares the embedded table with the page build on disk, file by file and script hash by script
 * hash.
 */
#include "desktop/assets/asset_pack.h"
#include "desktop/assets/asset_server.h"
#include "desktop/assets/asset_table.h"
#include "desktop/assets/embedded_assets.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace velmora;
using namespace velmora::desktop;

namespace {

// A table built the way the build tool builds the real one: every file brotli-compressed.
class PackedTable {
public:
    explicit PackedTable(std::map<std::string, std::string> const& files)
    {
        for (auto const& [path, bytes] : files)
            m_compressed.emplace_back(path, brotli_compress(bytes));
        // Entries are made in a second pass, after m_compressed has stopped growing, so no later
        // emplace_back moves the strings they are made from.
        for (auto const& [path, compressed] : m_compressed)
            m_entries.push_back({ path, compressed });
    }

    AssetTable table() const { return AssetTable(m_entries, {}); }

private:
    std::vector<std::pair<std::string, std::string>> m_compressed; // sorted: built from a map
    std::vector<AssetEntry> m_entries;
};

// The explicit length of 8 keeps the NUL bytes, where the const char* constructor would stop at
// the first one; the /picture.bin case expects image/png for these bytes despite the .bin name.
std::string const png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);

} // namespace

TEST(AssetResolver, ServesEachRequestThroughTheFallbackChain)
{
    PackedTable packed({
        { "/index.html", "<!doctype html><title>Velmora</title>" },
        { "/settings.html", "settings page" },
        { "/docs/index.html", "docs page" },
        { "/assets/index-1a2b.js", "console.log('page')" },
        { "/assets/index-1a2b.css", "body{}" },
        { "/favicon.svg", "<svg/>" },
        { "/ไทย.txt", "ข้อความ" },
        { "/picture.bin", png_bytes },
        { "/notes.md", "# notes" },
    });
    auto table = packed.table();

    struct Case {
        std::string request;
        std::string body;
        std::string type;
    };
    std::string const entry = "<!doctype html><title>Velmora</title>";
    // Worked cases: /settings finds settings.html and /docs finds docs/index.html; a trailing
    // slash is dropped; %2D decodes to the dash of the real script name. An unknown page, an
    // unknown hashed script and undecodable escapes such as /%FF%FE or a lone % all get the entry
    // document with status 200 and text/html rather than an error.
    std::vector<Case> const cases {
        { "", entry, "text/html" },
        { "/", entry, "text/html" },
        { "/index.html", entry, "text/html" },
        { "/index.html/", entry, "text/html" },
        { "/settings", "settings page", "text/html" },
        { "/settings/", "settings page", "text/html" },
        { "/docs", "docs page", "text/html" },
        { "/docs/", "docs page", "text/html" },
        { "/settings/unknown", entry, "text/html" },
        { "/assets/index-ffff.js", entry, "text/html" },
        { "/assets/index-1a2b.js", "console.log('page')", "text/javascript" },
        { "/assets/index%2D1a2b.js", "console.log('page')", "text/javascript" },
        { "/assets/index-1a2b.css", "body{}", "text/css" },
        { "/favicon.svg", "<svg/>", "image/svg+xml" },
        { "/%E0%B9%84%E0%B8%97%E0%B8%A2.txt", "ข้อความ", "application/octet-stream" },
        { "/picture.bin", png_bytes, "image/png" },
        { "/notes.md", "# notes", "application/octet-stream" },
        { "/%FF%FE", entry, "text/html" },
        { "/%", entry, "text/html" },
    };
    for (auto const& expected : cases) {
        SCOPED_TRACE("request \"" + expected.request + "\"");
        auto answer = serve_asset(table, expected.request);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, expected.body);
        EXPECT_EQ(answer.content_type, expected.type);
    }
}

TEST(AssetResolver, AnswersFiveHundredOnlyWhenTheEntryDocumentIsMissingToo)
{
    PackedTable packed(std::map<std::string, std::string> { { "/assets/app.js", "js" } });
    auto table = packed.table();

    auto found = serve_asset(table, "/assets/app.js");
    EXPECT_EQ(found.status, 200);

    // The request is decoded and loses its leading and trailing slash, so the message names
    // assets/gone away.js; the answer is 500 only because index.html is absent too.
    auto missing = serve_asset(table, "/assets/gone%20away.js/");
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.content_type, "text/plain");
    EXPECT_EQ(missing.body, "asset not found: assets/gone away.js");
}

TEST(EmbeddedAssets, ServeEveryFileOfThePageBuildUnchangedWithItsScriptHash)
{
    auto files = read_page_files(VELMORA_UI_DIST);
    ASSERT_TRUE(files.ok()) << files.error().message;
    auto const& table = embedded_asset_table();
    // One entry per file of the build, so the embedded table holds neither more nor fewer files
    // than the build.
    ASSERT_EQ(table.entries().size(), files->size());

    size_t scripts = 0;
    for (auto const& file : *files) {
        SCOPED_TRACE(file.path);
        auto answer = serve_asset(table, file.path);
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.body == file.bytes) << "served bytes differ from the page build";
        if (file.path.ends_with(".js")) {
            ++scripts;
            auto hashes = table.script_hashes();
            EXPECT_NE(std::find(hashes.begin(), hashes.end(), script_hash(answer.body)), hashes.end());
        }
    }
    EXPECT_GT(scripts, 0u);
    // Exactly one hash per script: each .js body's hash was found above, and matching the count
    // rules out extra hashes.
    EXPECT_EQ(table.script_hashes().size(), scripts);
    EXPECT_EQ(serve_asset(table, "/").body, serve_asset(table, "/index.html").body);
}
