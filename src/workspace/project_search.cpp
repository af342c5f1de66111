#include "workspace/project_search.h"

#include "base/text.h"
#include "tools/run_git.h"

#include <charconv>

namespace velmora {
namespace {

constexpr char no_project_folder[] = "ไม่พบโฟลเดอร์โปรเจกต์";
constexpr size_t hit_text_limit = 220;
constexpr uint64_t search_timeout_seconds = 30;

// A line number as the tools print it: digits, an optional leading "+", nothing else.
std::optional<uint64_t> line_number(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    uint64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

} // namespace

Json parse_search_hits(std::string_view output)
{
    auto hits = Json::array();
    while (!output.empty() && hits.size() < search_hit_limit) {
        auto end = output.find('\n');
        auto line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);

        auto first = line.find(':');
        if (first == std::string_view::npos)
            continue;
        auto second = line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        auto number = line_number(line.substr(first + 1, second - first - 1));
        if (!number)
            continue;
        auto path = line.substr(0, first);
        if (path.starts_with("./"))
            path.remove_prefix(2);
        hits.push_back(Json {
            { "path", std::string(path) },
            { "line", *number },
            { "text", truncate_chars(trim_unicode_whitespace(line.substr(second + 1)), hit_text_limit) },
        });
    }
    return hits;
}

Result<Json> search_project(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::string const& query)
{
    if (!project_dir)
        return make_error(no_project_folder);
    // A line never holds a line break, and both tools would read one in the query as a list
    // of patterns (an empty one matching every line): such a query can match nothing.
    if (is_blank(query) || query.find_first_of(std::string_view("\n\0", 2)) != std::string::npos)
        return Json::array();

    // "-e" keeps a query that starts with "-" from reading as an option; "-F" makes it plain text.
    auto in_work_tree = run_git(path_env, *project_dir, "git", { "rev-parse", "--is-inside-work-tree" }, 10);
    auto search = in_work_tree.ok
        ? run_git(path_env, *project_dir, "git",
              { "-c", "core.quotepath=false", "grep", "-n", "-I", "-i", "-F", "--untracked", "-e", query, "--", ".",
                  ":!.velmora/history.jsonl" },
              search_timeout_seconds)
        : run_git(path_env, *project_dir, "grep",
              { "-rnIiF", "--exclude-dir=.git", "--exclude-dir=node_modules", "--exclude-dir=target",
                  "--exclude-dir=dist", "--exclude-dir=build", "--exclude-dir=.next", "-e", query, "." },
              search_timeout_seconds);
    // Both tools exit with 1 and print nothing when nothing matched; a failure with text but no
    // "path:line:" in it is the tool's own error (or our time-out) for the owner to read.
    if (!search.ok && !search.out.empty() && search.out.find(':') == std::string::npos)
        return make_error(search.out);
    return parse_search_hits(search.out);
}

} // namespace velmora
