/*
 * Builds the model choices for the page. Claude's models come from a fixed table, each offered the
 * same five effort levels. Codex's models and defaults are read from the models cache and
 * config.toml under $HOME/.codex. Either file may be missing or unreadable, which gives an empty
 * codex list and empty default texts rather than an error.
 */
#include "accounts/model_list.h"

#include "base/fs.h"
#include "base/json_members.h"
#include "base/text.h"
#include "runner/history.h"

#include <array>

namespace velmora {
namespace {

struct ClaudeModel {
    char const* id;
    char const* label;
    int tier;
};

// The tier ranks the models from 4 down to 1 in table order, and the labels are shown to the page
// as they are.
constexpr std::array<ClaudeModel, 4> claude_models { {
    { "fable", "Fable (ล่าสุด เก่งสุด)", 4 },
    { "opus", "Opus (เก่ง คิดลึก)", 3 },
    { "sonnet", "Sonnet (สมดุล)", 2 },
    { "haiku", "Haiku (เร็ว ถูก)", 1 },
} };

Json claude_model_list()
{
    Json list = Json::array();
    for (auto const& model : claude_models) {
        Json entry = Json::object();
        entry["id"] = model.id;
        entry["label"] = model.label;
        entry["tier"] = model.tier;
        entry["efforts"] = Json::array({ "low", "medium", "high", "xhigh", "max" });
        list.push_back(std::move(entry));
    }
    return list;
}

// The file as UTF-8 text; "" when it cannot be read.
std::string read_text(std::string const& path)
{
    auto bytes = read_file(path);
    // A missing or unreadable file becomes "", which the non-throwing parse turns into a discarded
    // value and find_config_value turns into empty answers.
    return bytes.ok() ? decode_utf8_lossy(*bytes) : std::string();
}

// Strips every leading and trailing double quote, not just one pair: ""x" becomes x.
std::string strip_quotes(std::string text)
{
    while (!text.empty() && text.front() == '"')
        text.erase(0, 1);
    while (!text.empty() && text.back() == '"')
        text.pop_back();
    return text;
}

} // namespace

std::optional<std::string> find_effort_entry(Json const& level)
{
    if (!level.is_object())
        return std::nullopt;
    auto effort = level.find("effort");
    // Skips a level whose effort is "ultra" or is not a text, as well as entries that are not
    // objects.
    if (effort == level.end() || !effort->is_string() || *effort == "ultra")
        return std::nullopt;
    return effort->get<std::string>();
}

Json read_codex_models(Json const& cache)
{
    Json list = Json::array();
    if (!cache.is_object())
        return list;
    auto models = cache.find("models");
    if (models == cache.end() || !models->is_array())
        return list;
    for (auto const& model : *models) {
        // Only models whose visibility is exactly "list" are offered. A model with no visibility
        // field compares null against "list" and is skipped.
        if (!model.is_object() || model.value("visibility", Json()) != "list")
            continue;
        Json efforts = Json::array();
        if (auto levels = model.find("supported_reasoning_levels"); levels != model.end() && levels->is_array()) {
            for (auto const& level : *levels) {
                if (auto effort = find_effort_entry(level))
                    efforts.push_back(*effort);
            }
        }
        Json entry = Json::object();
        entry["id"] = json_member(model, "slug");
        entry["label"] = json_text_member(model, "display_name") + " — " + json_text_member(model, "description");
        entry["efforts"] = std::move(efforts);
        entry["default_effort"] = json_member(model, "default_reasoning_level");
        list.push_back(std::move(entry));
    }
    return list;
}

// Keys are matched as a prefix from the very start of a line, so an indented key is missed. This
// is why list_models passes "model " with a trailing space: otherwise a "model_reasoning_effort"
// line would also match it.
std::string find_config_value(std::string_view text, std::string_view key)
{
    for (auto const& line : next_line(text)) {
        // Only the top-level settings count: they end at the first table header.
        if (trim_unicode_whitespace(line).starts_with('['))
            return "";
        if (!line.starts_with(key))
            continue;
        auto value = trim_unicode_whitespace(std::string_view(line).substr(key.size()));
        // Traces a line model = "gpt" with key "model ". Removing the key and trimming leaves =
        // "gpt"; the leading equals signs are skipped, trimming again gives "gpt", and
        // strip_quotes gives gpt. A value made only of '=' gives "".
        auto equals = value.find_first_not_of('=');
        value = trim_unicode_whitespace(equals == std::string::npos ? std::string_view() : std::string_view(value).substr(equals));
        return strip_quotes(std::move(value));
    }
    return "";
}

Json list_models()
{
    // With HOME unset, both paths become "/.codex/...".
    auto home = env_text("HOME").value_or("");
    auto cache = Json::parse(read_text(home + "/.codex/models_cache.json"), nullptr, false);
    auto config = read_text(home + "/.codex/config.toml");

    Json models = Json::object();
    models["claude"] = claude_model_list();
    models["codex"] = read_codex_models(cache);
    models["codex_default"] = Json {
        { "model", find_config_value(config, "model ") },
        { "effort", find_config_value(config, "model_reasoning_effort") },
    };
    return models;
}

} // namespace velmora
