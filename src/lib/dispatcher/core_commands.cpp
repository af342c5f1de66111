/*
 * Page commands over the shared configuration and run state, each run inside the call. Handlers
 * take the state, read their arguments, and lock `config` only for the edit itself, persisting
 * after the lock is released. get_state gathers one snapshot from several sources, each locked on
 * its own. import_claude_mcp only reads a file in the home directory and stores nothing. The route
 * table at the end is what the dispatcher searches by name.
 */
#include "lib/dispatcher/core_commands.h"

#include "base/clock.h"
#include "base/fs.h"
#include "base/json_members.h"
#include "base/text.h"
#include "base/uuid.h"
#include "config/native_fields.h"
#include "config/views.h"
#include "lib/app_state.h"
#include "project/project_runs.h"
#include "runner/approvals.h"
#include "runner/event_log.h"
#include "runner/member_names.h"
#include "runner/member_status.h"
#include "runner/member_worker.h"
#include "runner/persist_config.h"
#include "runner/team_commands.h"
#include "runner/usage_limits.h"
#include "secrets/passwords.h"

#include <algorithm>

namespace velmora {
namespace {

std::string config_not_saved(std::string const& reason)
{
    // The persistence failure's reason goes in parentheses inside owner-facing text; by the time
    // this is shown, the edit is already in use.
    return "บันทึกการตั้งค่าลงดิสก์ไม่สำเร็จ (" + reason
        + ") การแก้ไขนี้ยังใช้อยู่ แต่จะหายเมื่อปิดแอป แก้ปัญหาดิสก์แล้วบันทึกอีกครั้ง";
}

Result<Json> get_state(CommandContext& context)
{
    auto state = TRY(context.state());
    // Each source is read under its own lock, released before the next is taken.
    Json snapshot = Json::object();
    // The guard returned by lock() lives to the end of this statement, so the configuration is
    // locked only while it is serialized.
    snapshot["config"] = config_to_json(*state->config.lock());
    snapshot["status"] = status_to_json(member_status_snapshot(*state));
    Json paused = Json::array();
    // copy() gives a snapshot of the paused teams, so the loop runs without their lock.
    for (auto const& team : state->paused_teams.copy())
        paused.push_back(team);
    snapshot["paused"] = std::move(paused);
    snapshot["approvals"] = Json(list_pending_approvals(*state));
    snapshot["limits"] = limits_to_json(snapshot_limits(*state));
    snapshot["runs"] = project_runs_snapshot(*state);
    auto port = state->bridge_port.copy();
    snapshot["fs_base"] = "http://127.0.0.1:" + std::to_string(port) + "/fs/" + state->fs_token;
    // decode_utf8_lossy turns a path with invalid bytes into valid UTF-8 text for the snapshot.
    snapshot["data_dir"] = decode_utf8_lossy(state->data_dir.native());
    auto passwords = password_file(state->data_dir);
    // A missing password file, like an unset VELMORA_UI, is sent as an explicit null rather than
    // left out.
    snapshot["password_file"] = passwords ? Json(decode_utf8_lossy(passwords->native())) : Json(nullptr);
    auto ui_hint = env_text("VELMORA_UI");
    snapshot["ui_hint"] = ui_hint ? Json(*ui_hint) : Json(nullptr);
    return snapshot;
}

Result<Json> save_config(CommandContext& context)
{
    auto state = TRY(context.state());
    // The whole configuration is read and its names are checked before the lock is taken, so a bad
    // one changes nothing.
    auto incoming = TRY(context.args().configuration("config"));
    // Two members whose names slug alike would share a branch, a worktree and a handoff file.
    TRY(check_config_names(incoming));
    {
        auto config = state->config.lock();
        // Runs under the same lock, before the assignment, while both the live and the incoming
        // configuration are at hand.
        carry_native_fields(*config, incoming);
        *config = std::move(incoming);
    }
    // Persisting happens after the lock is released; a failure is held and reported only after
    // both providers are resumed.
    auto saved = try_persist_config(*state);
    // A change of accounts or settings may let queued members run now.
    resume_provider_members(state, "claude");
    resume_provider_members(state, "codex");
    // The change is in use either way; the owner must know it will not survive a restart.
    if (!saved.ok())
        return make_error(config_not_saved(saved.error().message));
    return Json(nullptr);
}

Result<Json> set_active_account(CommandContext& context)
{
    auto state = TRY(context.state());
    auto provider = TRY(context.args().text("provider"));
    auto account = TRY(context.args().text("account"));
    {
        auto config = state->config.lock();
        // Any provider other than "claude" sets the codex account, while resume_provider_members
        // is given the provider as sent.
        if (provider == "claude")
            config->settings.active_claude = account;
        else
            config->settings.active_codex = account;
    }
    persist_config(*state);
    resume_provider_members(state, provider);
    return Json(nullptr);
}

Result<Json> reset_session(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    auto agent = TRY(context.args().text("agent"));
    {
        auto config = state->config.lock();
        // An unknown team or agent changes nothing, yet the configuration is still persisted, the
        // event logged and null answered.
        if (auto* project = find_project(*config, team)) {
            auto& members = project->agents;
            auto member = std::find_if(members.begin(), members.end(), [&](Agent const& each) { return each.id == agent; });
            if (member != members.end()) {
                member->session_id.clear();
                member->session_account.clear();
                // fresh_since records the reset time in epoch milliseconds.
                member->fresh_since = now_epoch_ms();
                // The handoff file would carry the old conversation into the new one.
                delete_member_memory(project->cwd, member->name);
            }
        }
    }
    persist_config(*state);
    log_team_event(*state, team, agent, "info", "เริ่มบทสนทนาใหม่ (ไม่นำประวัติเดิมไปด้วย)", Json::object());
    return Json(nullptr);
}

McpServer server_from_entry(std::string const& name, Json const& entry)
{
    McpServer server;
    // Each imported entry gets a new id, so importing twice offers distinct servers.
    server.id = uuid_v4_hyphenated();
    server.name = name;
    // A non-object entry gives a server with only an id and a name.
    if (!entry.is_object())
        return server;
    server.command = json_text_member(entry, "command");
    if (auto args = entry.find("args"); args != entry.end() && args->is_array()) {
        for (auto const& arg : *args) {
            // Non-string args are dropped; below, a non-string env value keeps its variable with
            // an empty string.
            if (arg.is_string())
                server.args.push_back(arg.get<std::string>());
        }
    }
    if (auto env = entry.find("env"); env != entry.end() && env->is_object()) {
        for (auto const& [variable, value] : env->items())
            server.env[variable] = value.is_string() ? value.get<std::string>() : std::string();
    }
    server.url = json_text_member(entry, "url");
    return server;
}

// The servers the owner configured for the claude tool, offered for adding; nothing is stored.
Result<Json> import_claude_mcp(CommandContext&)
{
    // With HOME unset, the path read is "/.claude.json".
    auto home = env_text("HOME").value_or("");
    auto text = read_file(home + "/.claude.json");
    // A file that cannot be read, invalid UTF-8 or bad JSON all answer an empty list rather than
    // an error.
    if (!text.ok() || !is_valid_utf8(*text))
        return Json::array();
    // With exceptions off, a parse failure gives a discarded value instead of throwing.
    auto document = Json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return Json::array();
    auto entries = document.find("mcpServers");
    if (entries == document.end() || !entries->is_object())
        return Json::array();

    Json servers = Json::array();
    for (auto const& [name, entry] : entries->items())
        servers.push_back(mcp_server_to_json(server_from_entry(name, entry)));
    return servers;
}

// Every core command runs inside the call, on the main thread.
constexpr CommandRoute routes[] = {
    { "get_state", RunsOn::Call, get_state },
    { "save_config", RunsOn::Call, save_config },
    { "set_active_account", RunsOn::Call, set_active_account },
    { "reset_session", RunsOn::Call, reset_session },
    { "import_claude_mcp", RunsOn::Call, import_claude_mcp },
};

} // namespace

std::span<CommandRoute const> core_command_routes()
{
    // The span views a static array, so it stays valid for the whole program.
    return routes;
}

} // namespace velmora
