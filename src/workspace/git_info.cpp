/*
 * Builds the project's `GitInfo` JSON by running guarded git commands in its folder, each limited
 * to 15 seconds. `git_info` first asks git for the repository's top folder and hands over to
 * `repository_info` only when the canonical form of that top equals the project folder.
 * `repository_info` runs the branch, remote, upstream, ahead/behind, status, log and identity
 * commands and turns each into one field, with a fallback value when its command fails.
 * `parse_git_log_records` splits log output written in `log_format` back into commit objects.
 */
#include "workspace/git_info.h"

#include "base/text.h"
#include "tools/git_guard.h"
#include "tools/run_git.h"

#include <cctype>
#include <utility>

namespace velmora {
namespace {

// The separator that `log_format` puts between fields and `parse_git_log_records` splits on; the
// two must stay the same character.
constexpr char unit_separator = '\x1f';
// Applies to each run separately, so the nine runs of one `git_info` call can take up to 9 × 15 =
// 135 seconds.
constexpr uint64_t info_timeout_seconds = 15;

// Relative dates ("3 days ago") are the owner's reading; hashes stay short as in a terminal.
std::string const log_format = std::string("--pretty=format:%h") + unit_separator + "%s" + unit_separator + "%an"
    + unit_separator + "%ar";

// An empty text gives no lines, so an empty status counts as 0 dirty; a trailing line feed gives a
// final empty element, e.g. "a\nb\n" → ["a", "b", ""].
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    if (text.empty())
        return lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Any run of whitespace separates words and no empty words are produced, e.g. "2\t5\n" → ["2",
// "5"].
std::vector<std::string_view> split_whitespace(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        if (at > start)
            words.push_back(text.substr(start, at - start));
    }
    return words;
}

// A missing word or one that is not a plain unsigned number counts as 0.
uint64_t count_or_zero(std::vector<std::string_view> const& words, size_t index)
{
    if (index >= words.size())
        return 0;
    return parse_unsigned(words[index]).value_or(0);
}

Json repository_info(std::string const& path_env, std::filesystem::path const& dir)
{
    auto git = [&](std::vector<std::string> const& args) { return run_git_guarded(path_env, dir, args, info_timeout_seconds); };
    // With `--left-right` on "@{u}...HEAD", git prints the upstream-only count first and the
    // HEAD-only count second, e.g. "2\t5" means 2 behind and 5 ahead. Without an upstream the run
    // fails, `words` stays empty and both counts become 0.
    auto counts = git({ "rev-list", "--left-right", "--count", "@{u}...HEAD" });
    auto words = counts.ok ? split_whitespace(counts.out) : std::vector<std::string_view> {};
    auto log = git({ "log", "-8", log_format });

    Json info = Json::object();
    info["repo"] = true;
    info["folder"] = true;
    auto branch = git({ "rev-parse", "--abbrev-ref", "HEAD" });
    info["branch"] = branch.ok ? branch.out : "";
    auto remote = git({ "remote", "get-url", "origin" });
    // Null rather than an empty text when there is no "origin" remote.
    info["remote"] = remote.ok ? Json(remote.out) : Json(nullptr);
    info["upstream"] = git({ "rev-parse", "--abbrev-ref", "@{u}" }).ok;
    info["ahead"] = count_or_zero(words, 1);
    info["behind"] = count_or_zero(words, 0);
    auto status = git({ "status", "--porcelain" });
    // One porcelain line per changed path, so this counts the changed paths; 0 when status fails.
    info["dirty"] = status.ok ? split_lines(status.out).size() : 0;
    info["commits"] = log.ok ? parse_git_log_records(log.out) : Json::array();
    auto name = git({ "config", "user.name" });
    info["name"] = name.ok ? name.out : "";
    auto email = git({ "config", "user.email" });
    info["email"] = email.ok ? email.out : "";
    return info;
}

} // namespace

// Each line gives one record, e.g. "a1b2c3␟Fix␟Ann␟2 days ago" (␟ being U+001F) → {hash "a1b2c3",
// subject "Fix", author "Ann", when "2 days ago"}. A line "a1b2c3" gives the three later parts as
// null, and an empty line gives hash "" with the rest null.
Json parse_git_log_records(std::string_view log)
{
    Json records = Json::array();
    for (auto line : split_lines(log)) {
        Json parts[4] = { nullptr, nullptr, nullptr, nullptr };
        for (size_t index = 0; index < 4; ++index) {
            // The last part keeps any further separators, as a split into at most four does.
            size_t end = index == 3 ? std::string_view::npos : line.find(unit_separator);
            parts[index] = std::string(line.substr(0, end));
            if (end == std::string_view::npos)
                break;
            line.remove_prefix(end + 1);
        }
        records.push_back(Json {
            { "hash", std::move(parts[0]) },
            { "subject", std::move(parts[1]) },
            { "author", std::move(parts[2]) },
            { "when", std::move(parts[3]) },
        });
    }
    return records;
}

Json git_info(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir)
{
    if (!project_dir)
        return Json { { "repo", false }, { "folder", false } };
    // The top is canonicalised so that a path reached through a link still compares equal to the
    // canonical `project_dir`.
    auto top = run_git_guarded(path_env, *project_dir, { "rev-parse", "--show-toplevel" }, info_timeout_seconds);
    std::error_code error;
    auto canonical_top = top.ok ? std::filesystem::canonical(top.out, error) : std::filesystem::path();
    // Failing to find or resolve the top gives "inside" null: the folder exists, but no repository
    // around it is known.
    if (!top.ok || error)
        return Json { { "repo", false }, { "folder", true }, { "inside", nullptr } };
    // path equality compares component by component, so "/p/a/" and "/p/a" are the same folder.
    if (canonical_top != *project_dir)
        return Json { { "repo", false }, { "folder", true }, { "inside", decode_utf8_lossy(canonical_top.string()) } };
    return repository_info(path_env, *project_dir);
}

} // namespace velmora
