#include "project/project_runs.h"

#include "base/text.h"
#include "lib/app_state.h"
#include "project/run_output_lines.h"
#include "tools/login_path.h"
#include "workspace/os_error_text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

constexpr size_t read_buffer_bytes = 8192;

constexpr char const* unknown_project_text = "ไม่พบโปรเจกต์";
constexpr char const* no_command_text = "ยังไม่ได้ตั้งคำสั่งรันโปรเจกต์";
constexpr char const* cannot_run_text = "รันไม่ได้: ";

// Everything a run's reader thread owns; the child and its output pipe belong to it alone.
struct RunReader {
    std::shared_ptr<AppState> state;
    std::string team;
    std::string cmd;
    Child child;
    UniqueFd output;
    std::shared_ptr<RunLog> log;
};

void emit_runs(AppState& state) { state.app.emit("runs", project_runs_snapshot(state)); }

// Only the run's reader thread appends to its log, so its `runlog` events leave in log order
// without the log's lock held while emitting.
void append_run_log(AppState& state, RunLog& log, std::string const& team, std::string line)
{
    Json event { { "team", team }, { "line", line } };
    log.append(std::move(line));
    state.app.emit_output("runlog", team, std::move(event));
}

// Removes the project's entry only while it is still this run's: a newer run of the same
// project has its own log and keeps its entry.
void forget_run(AppState& state, std::string const& team, std::shared_ptr<RunLog> const& log)
{
    auto table = state.project_runs.lock();
    auto found = table->find(team);
    if (found != table->end() && found->second.log == log)
        table->erase(found);
}

// A failed spawn carries only the bare system text; checking the folder first words the usual
// failure (a missing or empty folder) like every other system error the owner sees.
Status check_working_folder(std::string const& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) < 0)
        return make_error(system_error_text(errno));
    if (!S_ISDIR(info.st_mode))
        return make_error(system_error_text(ENOTDIR));
    if (::access(folder.c_str(), X_OK) < 0)
        return make_error(system_error_text(errno));
    return Ok {};
}

std::string end_line(Result<ExitStatus> const& status)
{
    return "— จบการทำงาน (" + (status.ok() ? exit_status_text(*status) : std::string()) + ") —";
}

// Reads until every writer has closed the pipe: the shell and anything it left running in the
// background with the pipe still open.
void read_output(RunReader& reader)
{
    RunOutputLines lines([&](std::string line) {
        append_run_log(*reader.state, *reader.log, reader.team, std::move(line));
    });
    char buffer[read_buffer_bytes];
    for (;;) {
        ssize_t got = ::read(reader.output.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // a read error ends the output like its end does
        lines.feed(std::string_view(buffer, static_cast<size_t>(got)));
    }
    lines.finish();
}

void run_output_loop(RunReader reader)
{
    try {
        append_run_log(*reader.state, *reader.log, reader.team, "$ " + reader.cmd);
        read_output(reader);
        reader.output.reset();
        append_run_log(*reader.state, *reader.log, reader.team, end_line(reader.child.wait()));
    } catch (std::exception const& error) {
        // The entry still goes: the page must not show a run nobody reads any more. Dropping
        // the child then ends what is left of its group.
        std::fprintf(stderr, "project run %s: %s\n", reader.team.c_str(), error.what());
    }
    forget_run(*reader.state, reader.team, reader.log);
    emit_runs(*reader.state);
}

} // namespace

Status run_project(std::shared_ptr<AppState> const& state, std::string const& team)
{
    std::string cmd;
    std::string cwd;
    {
        auto config = state->config.lock();
        auto const* found = find_project(*config, team);
        if (!found)
            return make_error(unknown_project_text);
        cmd = trim_unicode_whitespace(found->run_cmd);
        cwd = found->cwd;
    }
    if (cmd.empty())
        return make_error(no_command_text);

    stop_project_run(*state, team);

    if (auto folder = check_working_folder(cwd); !folder.ok())
        return make_error(cannot_run_text + folder.error().message);
    SpawnOptions options;
    // The owner's login shell, so the command finds what their own terminal would (version
    // managers, tool paths set in the profile).
    options.program = login_shell();
    options.args = { "-lc", cmd + " 2>&1" };
    options.working_directory = cwd;
    options.set_env("PATH", state->path_env);
    options.set_env("FORCE_COLOR", "0");
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Pipe;
    // The appended "2>&1" reaches only the last command of a list ("cd web && npm start"):
    // errors of the others, and the shell's own, must reach the log too.
    options.stderr_mode = Stdio::Stdout;
    // One group for the shell and everything it starts, so one stop reaches them all.
    options.grouping = Grouping::NewGroup;
    auto child = spawn(options);
    if (!child.ok())
        return make_error(cannot_run_text + child.error().message);

    auto log = std::make_shared<RunLog>();
    state->project_runs.lock()->insert_or_assign(team, ProjectRun { cmd, child->ref(), log });
    emit_runs(*state);

    RunReader reader { state, team, cmd, std::move(child).value(), {}, log };
    reader.output = std::move(reader.child.stdout_pipe());
    try {
        std::thread(run_output_loop, std::move(reader)).detach();
    } catch (std::system_error const& error) {
        // The reader never started, so its child has already been killed with its group as it
        // was dropped; nobody else would ever take the entry out of the table.
        forget_run(*state, team, log);
        emit_runs(*state);
        return make_error(cannot_run_text + system_error_text(error.code().value()));
    }
    return Ok {};
}

void stop_project_run(AppState& state, std::string const& team)
{
    ChildRef child;
    {
        auto table = state.project_runs.lock();
        auto found = table->find(team);
        if (found == table->end())
            return;
        child = found->second.child;
    }
    // Through the handle, never a bare id: a run whose shell has already been reaped refuses
    // the signal instead of reaching whoever got its id next.
    (void)child.signal_group(SIGTERM);
}

std::vector<std::string> project_run_log(AppState& state, std::string const& team)
{
    std::shared_ptr<RunLog> log;
    {
        auto table = state.project_runs.lock();
        auto found = table->find(team);
        if (found == table->end())
            return {};
        log = found->second.log;
    }
    // Read after the table lock is released: no two locks are held at once.
    return log ? log->lines() : std::vector<std::string> {};
}

Json project_runs_snapshot(AppState& state)
{
    Json runs = Json::object();
    auto table = state.project_runs.lock();
    for (auto const& [team, run] : *table)
        runs[team] = Json { { "pid", run.child.pid() }, { "cmd", run.cmd } };
    return runs;
}

} // namespace velmora
