/*
 * Carries out the owner's commands on a project's members: emptying queues, stopping turns,
 * pausing and resuming, clearing a log, deleting a memory file and moving members to another
 * provider. Each command changes the shared state under its lock, releases it, then saves pending
 * messages or the configuration. Signals, approvals and wake-ups come after the locks are
 * released.
 */
#include "runner/team_commands.h"

#include "lib/app_state.h"
#include "runner/approvals.h"
#include "runner/event_log.h"
#include "runner/member_paths.h"
#include "runner/member_worker.h"
#include "runner/pending.h"
#include "runner/persist_config.h"

#include <csignal>
#include <vector>

namespace velmora {

// Does nothing to the queue when the member has no run entry, but still saves, so a restart cannot
// replay what was cleared.
void clear_member_queue(AppState& state, std::string const& team, std::string const& agent)
{
    {
        auto runs = state.member_runs.lock();
        if (auto found = runs->find(member_key(team, agent)); found != runs->end())
            found->second.queue.clear();
    }
    (void)save_pending(state);
}

void stop_member(AppState& state, std::string const& team, std::string const& agent)
{
    std::optional<ChildRef> tool;
    {
        auto runs = state.member_runs.lock();
        // `operator[]` creates an empty run entry when none exists; a stop is requested only for a
        // turn that is running.
        auto& run = (*runs)[member_key(team, agent)];
        run.in_flight.clear();
        run.stop_requested = run.running;
        // The child handle is copied under the lock and signalled after it is released.
        if (run.pid)
            tool = run.child;
    }
    (void)save_pending(state);

    std::vector<std::string> ids;
    {
        auto pending = state.pending_approvals.lock();
        // Approval ids are gathered first and answered after the lock is released.
        for (auto const& [id, approval] : *pending) {
            if (approval.team == team && approval.agent == agent)
                ids.push_back(id);
        }
    }
    for (auto const& id : ids)
        answer_approval(state, id, "deny", "เจ้าของสั่งหยุด");

    // Through the turn's own handle, never a bare process id: by now the turn may have ended
    // and its id may belong to an unrelated process. A reaped tool refuses the signal.
    if (tool)
        (void)tool->signal_group(SIGTERM); // the tool leads a group: its MCP servers and commands end with it
}

void stop_agent(AppState& state, std::string const& team, std::string const& agent)
{
    // Clearing first empties the queue before the stop, so nothing waiting is left to start next.
    clear_member_queue(state, team, agent);
    stop_member(state, team, agent);
}

void delete_member_memory(std::filesystem::path const& project_dir, std::string_view member_name)
{
    // No memory file path means nothing is removed; a failed removal is ignored.
    if (auto file = member_memory_file(project_dir, member_name)) {
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
    }
}

void set_paused(std::shared_ptr<AppState> const& state, std::string const& team, bool paused)
{
    // Pausing only records the project and logs it; resuming wakes every member, with ids copied
    // under the config lock and woken outside it.
    if (paused) {
        state->paused_teams.lock()->insert(team);
        log_team_event(*state, team, "", "info", "หยุดทีมชั่วคราว", Json { { "paused", true } });
        return;
    }
    state->paused_teams.lock()->erase(team);
    std::vector<std::string> members;
    {
        auto config = state->config.lock();
        if (auto const* project = find_project(*config, team)) {
            for (auto const& member : project->agents)
                members.push_back(member.id);
        }
    }
    for (auto const& member : members)
        wake_member(state, team, member);
    log_team_event(*state, team, "", "info", "ทีมทำงานต่อ", Json { { "paused", false } });
}

void clear_log(AppState& state, std::string const& team)
{
    auto path = team_log_path(state.logs_dir, team);
    // An id that gives no log path does nothing, and a failed removal is ignored.
    if (!path.ok())
        return;
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

// Maps a permission to the nearest one of the other provider. Example: "acceptEdits" becomes
// "workspace-write" for Codex and comes back as "acceptEdits"; "plan" becomes "read-only" and
// comes back as "default".
std::string switched_permission(Provider to, std::string_view permission)
{
    if (to == Provider::Codex) {
        if (permission == "plan" || permission == "default")
            return "read-only";
        if (permission == "bypassPermissions")
            return "danger-full-access";
        return "workspace-write";
    }
    if (permission == "danger-full-access")
        return "bypassPermissions";
    if (permission == "read-only")
        return "default";
    return "acceptEdits";
}

void switch_team_provider(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& from,
    std::string const& to)
{
    // Any target other than "claude" means Codex.
    auto target = to == "claude" ? Provider::Claude : Provider::Codex;
    std::vector<std::string> moved;
    {
        auto config = state->config.lock();
        auto* project = find_project(*config, team);
        if (!project)
            return;
        for (auto& member : project->agents) {
            if (provider_name(member.provider) != from)
                continue;
            member.provider = target;
            member.model.clear();
            member.effort.clear();
            // Model, effort, session and account belong to the old provider, so they are cleared.
            member.session_id.clear();
            member.session_account.clear();
            member.permission = switched_permission(target, member.permission);
            moved.push_back(member.name);
        }
    }
    // Persisted after the config lock is released, because `persist_config` takes that lock
    // itself.
    persist_config(*state);
    if (!moved.empty()) {
        std::string names;
        for (auto const& name : moved)
            names += (&name == &moved.front() ? "" : ", ") + name;
        std::string text = "ย้าย " + names + " ไปใช้ " + (to == "claude" ? "Claude" : "ChatGPT")
            + " — งานเดิมจะถูกสรุปส่งต่อให้";
        log_team_event(*state, team, "", "info", std::move(text), Json::object());
    }
    // Runs even when no member moved.
    resume_provider_members(state, to);
}

} // namespace velmora
