/*
 * Prepares and runs one member turn for a batch of inbox messages. run_member_turn makes sure the
 * work folder exists, builds the system prompt, and assembles the user prompt from notes, worktree
 * preparation, earlier context and the batch text. It then resets the member's live task list,
 * fills a PreparedTurn and logs it as a "prompt" entry before handing it to launch_member_turn. A
 * fresh session gets context from the log preamble or else from the handoff file; a resumed one
 * gets its last logged plan back. Only a Done outcome leads to the isolated member's auto-commit
 * and a new handoff.
 */
#include "runner/turn/member_turn.h"

#include "base/fs.h"
#include "base/text.h"
#include "lib/app_state.h"
#include "runner/auto_commit.h"
#include "runner/event_log.h"
#include "runner/handoff.h"
#include "runner/history.h"
#include "runner/member_credential.h"
#include "runner/member_paths.h"
#include "runner/preamble.h"
#include "runner/turn/member_launch.h"
#include "runner/turn/prepared_turn.h"
#include "runner/turn/prompt_text.h"
#include "runner/turn/prompt_texts.h"
#include "runner/turn/system_prompt.h"
#include "runner/turn/worktree_prep.h"

#include <algorithm>
#include <cerrno>

namespace velmora {
namespace {

constexpr size_t history_entries = 4000;
constexpr size_t preamble_budget = 14000;

// The member's folder wins, then the project's; a blank value is skipped. With HOME unset the
// result is empty.
std::string work_folder_of(Team const& team, Agent const& member)
{
    if (!is_blank(member.cwd))
        return member.cwd;
    if (!is_blank(team.cwd))
        return team.cwd;
    return env_text("HOME").value_or("");
}

// The project folder with every link resolved; none when it is not configured or missing.
std::optional<std::filesystem::path> resolved_project_dir(Team const& team)
{
    // The error_code overload of canonical fails, and gives none, when the folder does not exist.
    if (team.cwd.empty())
        return std::nullopt;
    std::error_code error;
    auto resolved = std::filesystem::canonical(team.cwd, error);
    if (error)
        return std::nullopt;
    return resolved;
}

// An existing directory succeeds without logging. Otherwise the folder is created with every
// parent and an info entry is logged. If creation reports no error yet the path is still not a
// directory, ENOTDIR's text becomes the reason.
Status ensure_work_folder(AppState& state, Team const& team, Agent const& member, std::string const& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return Ok {};
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        auto reason = error ? error.message() : os_error_text(ENOTDIR);
        return make_error(fill_text(prompt_texts::work_folder_failed, { folder, reason }));
    }
    log_team_event(state, team.id, member.id, "info", fill_text(prompt_texts::work_folder_created, { folder }));
    return Ok {};
}

// Counts UTF-8 characters by skipping continuation bytes: "é" (two bytes) counts as 1, so the
// logged handoff size is in characters.
size_t character_count(std::string_view text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The member's newest plan in the log entries: the items of its latest `todo` entry.
std::optional<Json> latest_plan(std::vector<Json> const& events, std::string const& member)
{
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        if (event->value("kind", "") != "todo" || event->value("agent", "") != member)
            continue;
        auto const& data = (*event)["data"];
        if (data.is_object() && data.contains("items") && data["items"].is_array())
            return data["items"];
        return std::nullopt;
    }
    return std::nullopt;
}

// Empty when there is no handoff path for the member, the file cannot be read, or its bytes are
// not valid UTF-8.
std::string handoff_text(Team const& team, Agent const& member)
{
    auto path = member_memory_file(team.cwd, member.name);
    if (!path)
        return {};
    auto text = read_file(*path);
    if (!text.ok() || !is_valid_utf8(*text))
        return {};
    return std::move(*text);
}

// A fresh session clears the live tasks. A resumed one keeps any tasks held in memory and restores
// the logged plan only into an empty list.
void reset_task_list(AppState& state, Team const& team, Agent const& member, bool resume,
    std::optional<Json> const& plan)
{
    auto runs = state.member_runs.lock();
    auto& tasks = (*runs)[member_key(team.id, member.id)].tasks;
    if (!resume)
        tasks.clear();
    else if (tasks.empty() && plan)
        tasks.assign(plan->begin(), plan->end());
}

std::vector<std::pair<std::string, std::string>> crew_environment(AppState& state, Team const& team,
    Agent const& member)
{
    // The port is read once under its lock; the token is derived from the bridge token, project,
    // member and membership mark.
    uint16_t port = *state.bridge_port.lock();
    return {
        { "VELMORA_PORT", std::to_string(port) },
        { "VELMORA_TOKEN", member_credential(state.bridge_token, team.id, member.id, member.membership.mark) },
        { "VELMORA_TEAM", team.id },
        { "VELMORA_AGENT", member.id },
        { "VELMORA_V", "3" },
    };
}

// Gives the text of the first message marked wake, or empty when none is; it becomes the hint for
// the isolated member's auto-commit.
std::string waking_hint(std::vector<Inbox> const& batch)
{
    auto waking = std::find_if(batch.begin(), batch.end(), [](Inbox const& m) { return m.wake; });
    return waking == batch.end() ? std::string() : waking->text.str();
}

} // namespace

TurnOutcome run_member_turn(AppState& state, Team const& team, Agent const& member,
    std::vector<McpServer> const& servers, std::vector<Inbox> const& batch, std::string const& account, bool resume)
{
    auto folder = work_folder_of(team, member);
    if (auto made = ensure_work_folder(state, team, member, folder); !made.ok()) {
        TurnOutcome outcome;
        outcome.kind = TurnOutcome::Kind::Failed;
        outcome.message = made.error().message;
        return outcome;
    }
    // The settings are copied while the config lock is held by this one expression, so the turn
    // works from a snapshot without keeping the lock.
    Settings settings = clone_settings(state.config.lock()->settings);
    auto project_dir = resolved_project_dir(team);
    // The base branch is looked up only when some member of the project is isolated; otherwise
    // "main" is used.
    auto system_prompt = build_system_prompt(team, member,
        has_isolated_members(team) ? base_branch(state.path_env, project_dir) : std::string("main"));

    std::vector<std::string> pieces;
    // The order of pieces is the order they appear in the prompt: interruption note, worktree
    // note, then context.
    if (std::any_of(batch.begin(), batch.end(), [](Inbox const& m) { return m.resumed; }))
        pieces.emplace_back(prompt_texts::interrupted_turn_note);
    if (member.isolated) {
        if (auto note = prepare_worktree(state.path_env, project_dir, member))
            pieces.push_back(fill_text(prompt_texts::system_piece, { *note }));
    }

    auto history = load_history_tail(state.logs_dir, team.id, history_entries);
    std::optional<Json> plan;
    size_t handoff = 0;
    if (resume) {
        plan = latest_plan(history, member.id);
    } else {
        // The log preamble is preferred, and the handoff file is read only when the preamble is
        // empty; handoff stays 0 when neither gives text.
        auto context = build_context_preamble(history, team.agents, member, preamble_budget);
        if (context.empty())
            context = handoff_text(team, member);
        if (!context.empty()) {
            handoff = character_count(context);
            pieces.push_back(std::move(context));
        }
    }
    // Runs before the launch because the stream sink edits this same task list during the turn.
    reset_task_list(state, team, member, resume, plan);

    PreparedTurn turn;
    turn.provider = member.provider;
    turn.work_folder = folder;
    turn.system_prompt = std::move(system_prompt);
    turn.prompt = join_prompt(pieces, batch_message_text(folder, batch));
    turn.resume = resume;
    turn.session_id = member.session_id;
    turn.account = account;
    turn.model = member.model;
    turn.effort = member.effort;
    turn.permission = member.permission;
    turn.allowed_tools = member.allowed_tools;
    turn.isolated = member.isolated;
    turn.project_folder = team.cwd;
    turn.servers = servers;
    turn.settings = std::move(settings);
    turn.crew_env = crew_environment(state, team, member);

    // One sender per batch message, in batch order, with duplicates kept.
    Json from = Json::array();
    for (auto const& message : batch)
        from.push_back(message.from);
    // Logged before the launch; a false resume flag in this entry is the session boundary that
    // logged_session_cost stops at.
    log_team_event(state, team.id, member.id, "prompt", turn.prompt,
        Json { { "system", turn.system_prompt }, { "provider", provider_name(member.provider) },
            { "model", member.model }, { "effort", member.effort }, { "account", account }, { "resume", resume },
            { "handoff", handoff }, { "from", from }, { "cwd", folder } });

    auto outcome = launch_member_turn(state, team.id, member.id, turn);
    // Any other outcome skips both the commit and the handoff write.
    if (outcome.kind == TurnOutcome::Kind::Done) {
        if (member.isolated)
            auto_commit_member(state, team.id, member, waking_hint(batch));
        write_context_handoff(state, team, member);
    }
    return outcome;
}

} // namespace velmora
