#include "runner/turn/member_launch.h"

#include "base/bounded_json.h"
#include "base/fs.h"
#include "lib/app_state.h"
#include "parse/claude_stream.h"
#include "parse/codex_stream.h"
#include "parse/line_splitter.h"
#include "parse/turn_state.h"
#include "runner/member_worker.h"
#include "runner/turn/delta_event.h"
#include "runner/turn/launch_command.h"
#include "runner/turn/member_stream_sink.h"
#include "runner/turn/prepared_turn.h"
#include "runner/turn/process_pipes.h"
#include "runner/turn/turn_end.h"
#include "runner/turn/turn_folder.h"
#include "tools/child_process.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <poll.h>
#include <unistd.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t read_buffer_bytes = 8192;
// After the tool has exited, how long helpers that still hold its output may keep writing
// before they are ended, and how long the standard-error reader may take to reach the end.
constexpr auto exit_grace = std::chrono::seconds(2);

TurnOutcome failed(std::string message)
{
    TurnOutcome outcome;
    outcome.kind = TurnOutcome::Kind::Failed;
    outcome.message = std::move(message);
    return outcome;
}

std::string start_failure(std::string const& program, std::string const& reason)
{
    return "เปิด " + program + " ไม่ได้: " + reason + " (ตั้งค่า path ได้ที่หน้า ตั้งค่า)";
}

SpawnOptions spawn_options(LaunchCommand const& command, PreparedTurn const& turn)
{
    SpawnOptions options;
    options.program = command.program;
    options.args = command.args;
    options.working_directory = turn.work_folder;
    options.environment_changes = command.environment;
    options.stdin_mode = Stdio::Pipe;
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Pipe;
    // The tool's MCP servers and tool commands join its group, so one signal stops them all.
    options.grouping = Grouping::NewGroup;
    // The worker thread waits for the tool, so it outlives it; should the application die, the
    // tool must not run on unseen.
    options.parent_death_signal = SIGTERM;
    return options;
}

/// Reads the tool's standard output to its end, handing every JSON line to the provider's
/// handler, while watching for the tool's exit. Helpers that keep the output open after the
/// tool has exited get `exit_grace`, then the group is ended; output held by something outside
/// the group is given up after another grace period. `on_answered` runs once, right after the
/// line that logged the turn's result, unless the turn has met a usage limit (its batch is
/// then queued again).
void read_output(Child& child, UniqueFd& output, Provider provider, MemberStreamSink& sink, TurnState& turn,
    std::function<void()> const& on_answered)
{
    int fd = output.get();
    LineSplitter splitter;
    bool answered = false;
    auto on_line = [&](std::string_view line) {
        auto value = parse_peer_json(line);
        if (!value)
            return;
        if (provider == Provider::Codex)
            handle_codex_event(sink, turn, *value, Clock::now());
        else
            handle_claude_event(sink, turn, *value, Clock::now());
        if (!answered && turn.result_seen && !turn.limit) {
            answered = true;
            on_answered();
        }
    };
    std::optional<Clock::time_point> deadline;
    bool group_ended = false;
    char buffer[read_buffer_bytes];
    for (;;) {
        int timeout = -1;
        if (deadline)
            timeout = static_cast<int>(std::max<int64_t>(0,
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count()));
        pollfd fds[2] = { { fd, POLLIN, 0 }, { child.pidfd(), POLLIN, 0 } };
        int ready = ::poll(fds, deadline ? 1 : 2, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && fds[0].revents) {
            auto got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                splitter.feed(std::string_view(buffer, static_cast<size_t>(got)), on_line);
                continue;
            }
            if (got == 0 || (errno != EINTR && errno != EAGAIN))
                break;
            continue;
        }
        if (!deadline && ready > 0 && fds[1].revents) {
            deadline = Clock::now() + exit_grace;
            continue;
        }
        if (deadline && Clock::now() >= *deadline) {
            if (group_ended)
                break;
            (void)child.signal_group(SIGKILL);
            group_ended = true;
            deadline = Clock::now() + exit_grace;
        }
    }
    splitter.finish(on_line);
    output.reset();
}

// Blocks until the child has exited, leaving it unreaped so its group can still be signalled.
void wait_exited(Child const& child)
{
    pollfd fd { child.pidfd(), POLLIN, 0 };
    while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
    }
}

void store_process(AppState& state, std::string const& key, Child const& child)
{
    auto runs = state.member_runs.lock();
    auto& run = (*runs)[key];
    run.pid = static_cast<uint32_t>(child.pid());
    run.child = child.ref();
}

} // namespace

TurnOutcome launch_member_turn(AppState& state, std::string const& team, std::string const& member,
    PreparedTurn const& turn)
{
    auto const& program = turn.provider == Provider::Codex ? turn.settings.codex_path : turn.settings.claude_path;
    LaunchPlaces places { state.exe_path, state.path_env, {} };
    std::optional<TurnFolder> folder;
    if (turn.provider == Provider::Claude) {
        auto created = TurnFolder::create(state.data_dir);
        if (!created.ok())
            return failed(start_failure(program, created.error().message));
        folder.emplace(std::move(created.value()));
        places.mcp_config_path = folder->path() / "mcp.json";
    }
    auto command = build_launch_command(turn, places);
    if (!command.ok())
        return failed(command.error().message);
    if (!command->mcp_config.empty()) {
        if (auto written = write_file_atomic(places.mcp_config_path, command->mcp_config, 0600); !written.ok())
            return failed(start_failure(program, written.error().message));
    }
    if (command->account_home)
        (void)create_private_folders(*command->account_home);

    auto spawned = spawn(spawn_options(*command, turn));
    if (!spawned.ok())
        return failed(start_failure(program, spawned.error().message));
    Child child = std::move(spawned.value());
    store_process(state, member_key(team, member), child);

    InputFeeder feeder(std::move(child.stdin_pipe()), std::move(command->input));
    ErrorCollector errors(std::move(child.stderr_pipe()));
    TurnState stream(turn.account, Clock::now());
    MemberStreamSink sink(state, team, member, turn.account);
    read_output(child, child.stdout_pipe(), turn.provider, sink, stream,
        [&] { mark_batch_answered(state, team, member); });
    emit_delta(state, team, member, "end", "");

    // Background commands the member left behind were promised to end with its turn. The group
    // can only be signalled while its leader is not yet reaped.
    wait_exited(child);
    (void)child.signal_group(SIGKILL);
    auto exit = child.wait();
    feeder.stop();
    // Drained and joined before the end is judged: a limit reported only on standard error must
    // not be missed.
    auto error_text = errors.finish(Clock::now() + exit_grace);
    return classify_turn_end(stream, exit, error_text);
}

} // namespace velmora
