/*
 * Runs a self-test script in which each non-blank line of a file is a JSON operation. Each
 * operation is dispatched by its "op" name, either to the same state functions the page commands
 * and runners use or to a script evaluated in the main window's page. Results are written as one
 * JSON line each to "<path>.out", followed by a done line. Operations run one after another on the
 * calling thread, so sleep and wait_idle hold back every later line.
 */
#include "lib/selftest/selftest_ops.h"

#include "accounts/auth_overview.h"
#include "base/fs.h"
#include "base/json_members.h"
#include "base/text.h"
#include "config/views.h"
#include "lib/app_state.h"
#include "lib/selftest/page_script.h"
#include "project/project_runs.h"
#include "runner/delivery.h"
#include "runner/event_log.h"
#include "runner/member_status.h"
#include "runner/member_worker.h"
#include "runner/usage_limits.h"
#include "workspace/file_content.h"
#include "workspace/file_diff.h"
#include "workspace/project_changes.h"
#include "workspace/project_dir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// Default page script: the first 3000 characters of the page's visible text.
constexpr char const default_page_expression[] = "document.body.innerText.slice(0, 3000)";
constexpr uint64_t default_wait_s = 8;
constexpr uint64_t default_sleep_ms = 1000;
constexpr uint64_t default_idle_timeout_s = 120;
// A time-out this long never ends in practice, and the clock cannot hold much more.
constexpr uint64_t longest_timeout_s = uint64_t(100) * 365 * 24 * 3600;

// Only non-negative whole numbers count; a fraction, a negative number or a text is the default.
uint64_t number_member(Json const& op, char const* key, uint64_t fallback)
{
    auto const& value = json_member(op, key);
    return value.is_number_unsigned() ? value.get<uint64_t>() : fallback;
}

// Shapes a result as a one-key object, {"Ok": value} or {"Err": message}, so the harness can tell
// success from failure.
Json ok_or_err(Result<Json> result)
{
    Json answer = Json::object();
    if (result)
        answer["Ok"] = std::move(result).value();
    else
        answer["Err"] = result.error().message;
    return answer;
}

// A project is busy while any of its members is running, or, when draining, while any member still
// has queued messages.
bool project_busy(AppState& state, std::string const& team, bool drain)
{
    // The slash keeps project "ab" from matching a member key such as "abc/x".
    auto prefix = team + "/";
    for (auto const& [key, status] : member_status_snapshot(state)) {
        if (key.starts_with(prefix) && (status.running || (drain && status.queued > 0)))
            return true;
    }
    return false;
}

std::string wait_idle(AppState& state, std::string const& team, uint64_t timeout_s, bool drain)
{
    // The timeout is clamped before it becomes a duration, so a huge timeout_s cannot overflow the
    // clock's time point.
    auto deadline = Clock::now() + std::chrono::seconds(std::min(timeout_s, longest_timeout_s));
    // The first check comes only after 1.5 s, so work queued by an earlier line has that long to
    // show up as running or queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    while (project_busy(state, team, drain)) {
        // The deadline is checked only while the project is busy, and polls are 500 ms apart.
        if (Clock::now() > deadline)
            return "timeout";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return "idle";
}

// Changes a member's provider, model and permission in the live configuration while holding its
// lock. An unknown project or member changes nothing.
void set_provider(AppState& state, Json const& op)
{
    auto team = json_text_member(op, "team");
    auto agent = json_text_member(op, "agent");
    auto config = state.config.lock();
    auto* project = find_project(*config, team);
    if (!project)
        return;
    for (auto& each : project->agents) {
        if (each.id != agent)
            continue;
        // Any provider text other than "codex", including a missing one, selects Claude.
        each.provider = json_text_member(op, "provider") == "codex" ? Provider::Codex : Provider::Claude;
        each.model = json_text_member(op, "model");
        each.permission = json_text_member(op, "permission");
        each.session_id.clear();
        each.session_account.clear();
        return;
    }
}

// Points at the bridge on the loopback address, using the port that setup recorded and the fs
// token, followed by team and path as given.
std::string fs_url(AppState& state, std::string const& team, std::string const& path)
{
    auto port = state.bridge_port.lock();
    return "http://127.0.0.1:" + std::to_string(*port) + "/fs/" + state.fs_token + "/" + team + "/" + path;
}

// Writes one JSON line. Invalid UTF-8 inside strings is replaced instead of throwing, so one odd
// result cannot stop the run.
void append_line(int fd, Json const& line)
{
    // A failed write is ignored: the harness sees a missing line.
    (void)write_all(fd, line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

} // namespace

// The event is logged before the message is queued, so the user event comes before anything the
// woken member logs.
void selftest_send_message(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    std::string text)
{
    Json data = Json::object();
    data["to"] = agent;
    log_team_event(*state, team, agent, "user", text, std::move(data));
    enqueue_message(state, team, agent,
        Inbox { .from = "you", .text = std::move(text), .hop = 0, .wake = true, .resumed = false, .attachments = {} });
}

Json run_selftest_op(std::shared_ptr<AppState> const& state, Json const& op)
{
    // The name and the common arguments are read up front. Operations that do not use team or
    // agent ignore them.
    auto name = json_text_member(op, "op");
    auto team = json_text_member(op, "team");
    auto agent = json_text_member(op, "agent");

    if (name == "send") {
        selftest_send_message(state, team, agent, json_text_member(op, "text"));
        return "sent";
    }
    // A js member that is not a string, including a missing one, falls back to the default page
    // text.
    if (name == "dom") {
        auto const& js = json_member(op, "js");
        return run_page_expression(state->app, js.is_string() ? js.get<std::string>() : default_page_expression,
            number_member(op, "wait_s", default_wait_s));
    }
    // The page command goes through the page's own invoke function, the same path the page's
    // command wrapper uses.
    if (name == "call")
        return run_page_expression(state->app, page_call_expression(json_member(op, "cmd"), json_member(op, "args")),
            number_member(op, "wait_s", default_wait_s));
    if (name == "diff") {
        auto diff = project_file_diff(state->path_env, resolve_project_dir(*state, team), project_read_folders(*state, team),
            json_text_member(op, "path"));
        // The diff value is wrapped in Json here so that ok_or_err receives a Result<Json> in both
        // cases.
        return ok_or_err(diff ? Result<Json>(Json(std::move(diff).value())) : Result<Json>(diff.release_error()));
    }
    if (name == "changes")
        return project_changes(state->path_env, resolve_project_dir(*state, team));
    if (name == "read_file")
        return ok_or_err(read_project_file(project_read_folders(*state, team), json_text_member(op, "path")));
    if (name == "run_start") {
        auto started = run_project(state, team);
        // A started run answers {"Ok": null}. Its output is read later with the run_log operation.
        return ok_or_err(started ? Result<Json>(Json(nullptr)) : Result<Json>(started.release_error()));
    }
    if (name == "run_stop") {
        stop_project_run(*state, team);
        return "ok";
    }
    if (name == "run_log")
        return Json(project_run_log(*state, team));
    if (name == "runs")
        return project_runs_snapshot(*state);
    if (name == "fs_url")
        return fs_url(*state, team, json_text_member(op, "path"));
    if (name == "status")
        return status_to_json(member_status_snapshot(*state));
    if (name == "limits")
        return limits_to_json(snapshot_limits(*state));
    if (name == "config")
        return config_to_json(*state->config.lock());
    if (name == "accounts")
        return auth_overview(*state);
    if (name == "retry_limit") {
        clear_provider_limit(state, json_text_member(op, "provider"));
        return "ok";
    }
    if (name == "set_provider") {
        set_provider(*state, op);
        return "ok";
    }
    if (name == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(number_member(op, "ms", default_sleep_ms)));
        return "ok";
    }
    if (name == "wait_idle")
        return wait_idle(*state, team, number_member(op, "timeout_s", default_idle_timeout_s), json_member(op, "drain") == Json(true));
    // An unknown or missing name is answered as a result rather than an error, and later lines
    // still run.
    return "unknown op " + name;
}

void selftest_exec(std::string const& path, std::shared_ptr<AppState> const& state)
{
    // The file is read once, a second after the thread starts, so later changes to it are not
    // seen.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto text = read_file(path);
    if (!text || !is_valid_utf8(*text))
        return;
    // The results may carry the configuration and project files: readable by the owner only.
    int fd = ::open((path + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Without an output file there is nowhere to report, so no operation runs.
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    // Blank lines produce no result line, and every other line produces exactly one, in file
    // order.
    for (auto line : text_lines(*text)) {
        if (is_blank(line))
            continue;
        // Parsing does not throw. A line that fails to parse is run as null instead of ending the
        // file.
        Json op = Json::parse(line, nullptr, false);
        if (op.is_discarded())
            op = nullptr;
        Json result_line = Json::object();
        result_line["op"] = json_member(op, "op");
        result_line["result"] = run_selftest_op(state, op);
        append_line(fd, result_line);
    }
    // The closing done line tells the harness that every operation has finished.
    Json done = Json::object();
    done["op"] = "done";
    append_line(fd, done);
    ::close(fd);
}

} // namespace velmora
