/*
 * Turns git status porcelain output into change entries and reports them with the current branch
 * of a project folder. project_changes runs git twice and hands the status text to
 * parse_change_lines.
 */
#include "workspace/project_changes.h"

#include "base/text.h"
#include "workspace/git_in_dir.h"

namespace velmora {

Json parse_change_lines(std::string_view status_output)
{
    auto files = Json::array();
    // The limit counts lines read, short ones that are skipped included, so at most
    // change_line_limit entries result.
    for (size_t read = 0; read < change_line_limit && !status_output.empty(); ++read) {
        auto end = status_output.find('\n');
        auto line = status_output.substr(0, end);
        status_output = end == std::string_view::npos ? std::string_view() : status_output.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // A porcelain line is two status letters, a space, then the path, so a shorter line
        // carries no path.
        if (line.size() < 4)
            continue;
        auto path = line.substr(3);
        while (path.starts_with('"'))
            path.remove_prefix(1);
        while (path.ends_with('"'))
            path.remove_suffix(1);
        files.push_back(Json { { "status", trim_unicode_whitespace(line.substr(0, 2)) }, { "path", std::string(path) } });
    }
    return files;
}

Json project_changes(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir)
{
    auto no_repository = Json { { "repo", false }, { "files", Json::array() } };
    if (!project_dir)
        return no_repository;
    // core.quotepath=false keeps non-ASCII names unescaped, and -uall lists each untracked file
    // rather than its folder.
    auto status = git_in_dir(path_env, *project_dir, { "-c", "core.quotepath=false", "status", "--porcelain=v1", "-uall" });
    if (!status)
        return no_repository;
    // A failed branch lookup still reports the changes, with an empty branch.
    auto branch = git_in_dir(path_env, *project_dir, { "rev-parse", "--abbrev-ref", "HEAD" });
    return Json {
        { "repo", true },
        { "files", parse_change_lines(*status) },
        { "branch", branch ? trim_unicode_whitespace(*branch) : std::string() },
    };
}

} // namespace velmora
