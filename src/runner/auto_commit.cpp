/*
 * Turns the pending changes in a member's git folder into one commit under the member's own name
 * and reports the outcome to the project's event log. `commit_subject` picks a subject line out of
 * a free-text hint. `auto_commit_member` first makes sure there is a `.git` entry and a non-empty
 * porcelain status. It then stages everything, commits, and reads back the short id and the file
 * stat for the log entry. Every git call goes through `run_git_guarded` with the state's search
 * path and a timeout in the shown units.
 */
#include "runner/auto_commit.h"

#include "base/text.h"
#include "config/records.h"
#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/history.h"
#include "runner/member_paths.h"
#include "tools/git_guard.h"
#include "tools/run_git.h"
#include "tools/slugify.h"

#include <filesystem>

namespace velmora {

namespace {

// Members are not real people with mail addresses; commits only need a stable local author.
constexpr char const* author_mail_domain = "velmora.local";

} // namespace

std::string commit_subject(std::string_view hint)
{
    // `next_line` drops a trailing carriage return, so "[ctx]\r\n\r\n  Fix parser  " gives
    // "[ctx]", "" and "  Fix parser  "; the first two are skipped and "Fix parser" is returned.
    for (auto const& line : next_line(hint)) {
        if (is_blank(line) || line.front() == '[')
            continue;
        return truncate_chars(trim_unicode_whitespace(line), 72);
    }
    return "อัปเดตงาน";
}

void auto_commit_member(AppState& state, std::string const& team, Agent const& member, std::string_view hint)
{
    std::filesystem::path folder = member.cwd;
    std::error_code error;
    // The error_code overload keeps an unreadable folder from throwing; such a folder counts as
    // having no repository.
    if (member.cwd.empty() || !std::filesystem::exists(folder / ".git", error))
        return;
    auto git = [&](std::vector<std::string> args, uint64_t timeout) {
        return run_git_guarded(state.path_env, folder, args, timeout);
    };
    auto status = git({ "status", "--porcelain" }, 15);
    // Porcelain status prints nothing for a clean tree, so there is nothing to commit.
    if (trim_unicode_whitespace(status.out).empty())
        return;

    auto message = member.name + ": " + commit_subject(hint);
    auto slug = slugify(member.name);
    (void)git({ "add", "-A" }, 60);
    // The `-c` settings apply to this one command only and leave the repository's own config
    // unchanged.
    auto commit = git({ "-c", "user.name=" + member.name, "-c", "user.email=" + slug + "@" + author_mail_domain,
                          "commit", "-m", message },
        60);
    if (!commit.ok) {
        log_team_event(state, team, member.id, "info",
            "commit งานของ " + member.name + " ไม่สำเร็จ: " + truncate_chars(commit.out, 200));
        return;
    }
    auto short_id = git({ "rev-parse", "--short", "HEAD" }, 10).out;
    // `--format=` empties the header, so only the file stat remains.
    auto stat = git({ "show", "--stat", "--format=", "HEAD" }, 20).out;
    Json data = Json::object();
    data["commit"] = short_id;
    data["stat"] = truncate_chars(stat, 1500);
    log_team_event(state, team, member.id, "info",
        "บันทึกงานของ " + member.name + " เป็น commit " + short_id + " บน " + member_branch(member.name),
        std::move(data));
}

} // namespace velmora
