#include "workspace/github_cli.h"

#include "base/text.h"
#include "tools/run_git.h"
#include "workspace/project_git_run.h"

#include <algorithm>
#include <cctype>

namespace velmora {
namespace {

std::optional<std::string> first_word(std::string_view text)
{
    auto begin = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    auto end = std::find_if(begin, text.end(), [](unsigned char c) { return std::isspace(c); });
    if (begin == end)
        return std::nullopt;
    return std::string(begin, end);
}

// "gh auth status" words its report differently between versions, but every version names the
// login as "... account <user> ..." on one line of its output.
Json account_user(std::string_view out)
{
    constexpr std::string_view marker = "account ";
    while (!out.empty()) {
        auto end = out.find('\n');
        auto line = out.substr(0, end);
        if (auto at = line.find(marker); at != std::string_view::npos)
            return first_word(line.substr(at + marker.size())).value_or("");
        if (end == std::string_view::npos)
            break;
        out.remove_prefix(end + 1);
    }
    return nullptr;
}

// gh reads a name that starts with "-" as one of its flags, so such a name is refused with
// the others, although its characters alone would pass.
bool valid_repository_name(std::string_view name)
{
    if (name.empty() || name.front() == '-')
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '/';
    });
}

} // namespace

Json gh_status(std::string const& path_env)
{
    std::string home = env_text("HOME").value_or("");
    if (!run_git(path_env, home, "gh", { "--version" }, 10).ok)
        return Json { { "installed", false }, { "logged_in", false } };
    auto auth = run_git(path_env, home, "gh", { "auth", "status" }, 15);
    return Json { { "installed", true }, { "logged_in", auth.ok }, { "user", account_user(auth.out) } };
}

Result<std::string> gh_create(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::string const& name, bool is_private)
{
    auto trimmed = trim_unicode_whitespace(name);
    if (!valid_repository_name(trimmed))
        return make_error("ชื่อ repo ใช้ได้เฉพาะ a-z 0-9 - _ .");
    if (!run_git_in_project(path_env, project_dir, { "rev-parse", "HEAD" }, 10).ok())
        return make_error("ต้องมี commit อย่างน้อยหนึ่งครั้งก่อน");
    if (!project_dir)
        return make_error(project_folder_missing_text);
    auto result = run_git(path_env, *project_dir, "gh",
        { "repo", "create", trimmed, is_private ? "--private" : "--public", "--source", ".", "--remote", "origin", "--push" },
        180);
    if (!result.ok)
        return make_error(std::move(result.out));
    return std::move(result.out);
}

} // namespace velmora
