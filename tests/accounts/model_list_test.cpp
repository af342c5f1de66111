/*
 * Checks how the Codex model choices are read from files under HOME/.codex. find_config_value
 * picks one top-level key out of config.toml text. list_models joins the cached model list, the
 * configured default and a fixed Claude list into one JSON answer. Each test first points HOME at
 * a fresh temporary folder, and list_models then reads from there.
 */
#include "account_fixtures.h"
#include "accounts/model_list.h"
#include "runner_harness.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::put_file;
using testing::TempDir;

// The key "model " keeps its trailing space so that it does not match model_reasoning_effort. A
// line that is indented, or that comes after a [section] header, is not read. Leading equals
// signs, spaces and quotes are stripped from the value, and so is a trailing \r. The first
// matching line ends the search even when its value is empty.
TEST(CodexConfiguration, OnlyTopLevelLinesThatStartWithTheKeyCount)
{
    struct Case {
        char const* text;
        char const* key;
        char const* value;
    } const cases[] = {
        { "model = \"gpt-x\"\n", "model ", "gpt-x" },
        { "model = gpt-x", "model ", "gpt-x" },
        { "model_reasoning_effort = \"low\"\nmodel = \"m\"\n", "model ", "m" },
        { "[profiles]\nmodel = gpt-x\n", "model ", "" },
        { "  [profiles]\nmodel = gpt-x\n", "model ", "" },
        { " model = gpt-x\n", "model ", "" },
        { "model=gpt-x\n", "model ", "" },
        { "model = \r\nmodel = later\n", "model ", "" }, // the first match ends the walk
        { "model = a\r\nmodel = b\r\n", "model ", "a" },
        { "model_reasoning_effort=high", "model_reasoning_effort", "high" },
        { "model_reasoning_effort ==  \"xhigh\" ", "model_reasoning_effort", "xhigh" },
        { "", "model ", "" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(find_config_value(row.text, row.key), row.value);
    }
}

TEST(ModelList, TheCodexModelsComeFromItsCacheAndItsDefaultsFromItsConfiguration)
{
    TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    // The cache mixes one full listed model, a hidden one, a listed entry with no slug and a
    // non-string name, and a bare string. Among gpt-5's efforts, "ultra", the number 5 and the
    // bare "x" are expected to be dropped.
    put_file(home.path() / ".codex/models_cache.json", R"({"fetched_at":"x","models":[
        {"slug":"gpt-5","display_name":"GPT-5","description":"ฉลาด","visibility":"list",
         "supported_reasoning_levels":[{"effort":"low"},{"effort":"ultra"},{"effort":"high"},{"effort":5},"x"],
         "default_reasoning_level":"medium"},
        {"slug":"secret","display_name":"S","visibility":"hidden"},
        {"display_name":7,"visibility":"list"},
        "not a model"]})");
    // The o3 model sits under a [profiles.x] header, so the default stays gpt-5.
    put_file(home.path() / ".codex/config.toml", "model = \"gpt-5\"\nmodel_reasoning_effort = \"high\"\n[profiles.x]\nmodel = \"o3\"\n");

    auto models = list_models();

    // The hidden model and the non-object entry are left out. The listed entry without a slug is
    // still kept, with a null id, no efforts and a label made only of the separator.
    EXPECT_EQ(models["codex"].dump(),
        Json::parse(R"([{"id":"gpt-5","label":"GPT-5 — ฉลาด","efforts":["low","high"],"default_effort":"medium"},
                        {"id":null,"label":" — ","efforts":[],"default_effort":null}])")
            .dump());
    EXPECT_EQ(models["codex_default"].dump(), R"({"model":"gpt-5","effort":"high"})");
    // The Claude list does not come from any file; it is checked as four models, ordered from tier
    // 4 down to tier 1.
    ASSERT_EQ(models["claude"].size(), 4u);
    EXPECT_EQ(models["claude"][0].dump(),
        R"j({"id":"fable","label":"Fable (ล่าสุด เก่งสุด)","tier":4,"efforts":["low","medium","high","xhigh","max"]})j");
    std::vector<std::string> ids;
    for (auto const& model : models["claude"])
        ids.push_back(model["id"].get<std::string>() + "/" + std::to_string(model["tier"].get<int>()));
    EXPECT_EQ(ids, (std::vector<std::string> { "fable/4", "opus/3", "sonnet/2", "haiku/1" }));
}

TEST(ModelList, ABrokenCacheAndAMissingConfigurationGiveEmptyAnswers)
{
    TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    // The cut-off JSON cannot be parsed, so codex answers an empty array. The absent config.toml
    // makes the default's model and effort empty strings, not nulls.
    put_file(home.path() / ".codex/models_cache.json", "{\"models\": [");
    auto models = list_models();
    EXPECT_EQ(models["codex"], Json::array());
    EXPECT_EQ(models["codex_default"].dump(), R"({"model":"","effort":""})");
}

} // namespace
} // namespace velmora
