/*
 * Builds the default configuration and looks records up in it. `default_settings` finds each
 * provider tool by checking fixed paths in order, and keeps the bare command name when none of
 * them exists. `DbKind` works out its engine from its text once, when it is built. The lookups
 * search the vectors in order and return pointers into the `Config`, which hold only while its
 * vectors are not reallocated or erased from.
 */
#include "config/records.h"

#include "base/text.h"
#include "base/uuid.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <sys/stat.h>

namespace velmora {
namespace {

// Any kind of entry counts, a folder included, and links are followed: the owner may have
// linked the tool's folder, and whether it runs is found out when it is started.
bool path_exists(std::string const& path)
{
    // Zero-initialised only to have a buffer; the call's success is all that is used, and the
    // failure reason is ignored.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Candidates are tried in list order and the first that exists wins; with no match, or an empty
// list, the bare name is returned.
std::string first_existing(std::initializer_list<std::string> candidates, char const* bare_name)
{
    for (auto const& candidate : candidates) {
        if (path_exists(candidate))
            return candidate;
    }
    return bare_name;
}

} // namespace

// The text is kept unchanged even when it matches nothing, so an unknown kind is written back as
// it was read; for example "Postgres" or "postgres " leaves the engine `Unknown`.
DbKind::DbKind(std::string text)
    : m_text(std::move(text))
{
    static constexpr std::pair<std::string_view, DbEngine> engines[] = {
        { "sqlite", DbEngine::Sqlite },
        { "postgres", DbEngine::Postgres },
        { "mysql", DbEngine::Mysql },
        { "redis", DbEngine::Redis },
        { "mongodb", DbEngine::Mongodb },
    };
    // The names are distinct, so at most one matches; the loop does not stop early, but this gives
    // the same result.
    for (auto const& [name, engine] : engines) {
        if (m_text == name)
            m_engine = engine;
    }
}

char const* provider_name(Provider provider)
{
    switch (provider) {
    case Provider::Claude:
        return "claude";
    case Provider::Codex:
        return "codex";
    }
    // Reached only by a value outside both enumerators, which is then written as "claude".
    return "claude";
}

Settings default_settings()
{
    // Without a usable HOME the home candidates start at "/.local", which simply will not exist.
    std::string home = env_text("HOME").value_or("");
    Settings settings;
    // For claude the home install is tried first; for codex it is tried last, after the
    // application bundles and Homebrew.
    settings.claude_path = first_existing(
        { home + "/.local/bin/claude", "/opt/homebrew/bin/claude", "/usr/local/bin/claude" }, "claude");
    settings.codex_path = first_existing({ "/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex",
                                             "/Applications/Codex.app/Contents/Resources/codex",
                                             "/opt/homebrew/bin/codex", home + "/.local/bin/codex" },
        "codex");
    return settings;
}

Agent agent_default()
{
    return Agent {};
}

bool is_css_hex_colour(std::string const& text)
{
    // This also refuses "#" alone and the empty text before `front()` is read.
    if (text.size() < 2 || text.front() != '#')
        return false;
    auto digits = text.size() - 1;
    // For example "#7c8cff" has 6 digits and passes, while "#12345" has 5 and is refused.
    if (digits != 3 && digits != 4 && digits != 6 && digits != 8)
        return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

Config default_config()
{
    Config config;
    config.settings = default_settings();
    return config;
}

Team* find_project(Config& config, std::string_view id)
{
    // The const_cast is sound because `config` itself is non-const here; the search lives in the
    // const overload alone.
    return const_cast<Team*>(find_project(std::as_const(config), id));
}

Team const* find_project(Config const& config, std::string_view id)
{
    auto found = std::find_if(config.teams.begin(), config.teams.end(), [&](Team const& team) { return team.id == id; });
    return found == config.teams.end() ? nullptr : &*found;
}

Agent const* find_project_member(Config const& config, std::string_view team, std::string_view agent)
{
    // An unknown project and an unknown member both give null, so callers cannot tell the two
    // cases apart.
    auto const* project = find_project(config, team);
    if (!project)
        return nullptr;
    auto found = std::find_if(project->agents.begin(), project->agents.end(), [&](Agent const& member) { return member.id == agent; });
    return found == project->agents.end() ? nullptr : &*found;
}

std::string new_membership_mark()
{
    return uuid_v4_simple();
}

// Returned by value, so the caller gets its own accounts vector.
Settings clone_settings(Settings const& settings)
{
    return settings;
}

} // namespace velmora
