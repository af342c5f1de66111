#include "terminal/terminals.h"

#include "base/text.h"
#include "base/uuid.h"
#include "lib/app_state.h"
#include "terminal/pseudo_terminal.h"
#include "terminal/terminal_reader.h"
#include "tools/login_path.h"
#include "workspace/os_error_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

constexpr uint16_t open_min_cols = 20;
constexpr uint16_t open_min_rows = 4;
constexpr uint16_t resize_min_cols = 10;
constexpr uint16_t resize_min_rows = 2;
constexpr size_t id_chars = 10;
// How long a closed terminal's shell has to exit after the hang-up, waited for on its pidfd;
// a shell still running then is killed.
constexpr std::chrono::milliseconds hang_up_grace { 250 };

constexpr char const* cannot_open_terminal_text = "เปิด terminal ไม่ได้: ";
constexpr char const* closed_text = "terminal นี้ปิดไปแล้ว";

// "zsh" for "/bin/zsh"; "shell" when the path ends in nothing usable.
std::string shell_name(std::string_view shell)
{
    while (shell.size() > 1 && shell.ends_with('/'))
        shell.remove_suffix(1);
    auto slash = shell.rfind('/');
    std::string_view name = slash == std::string_view::npos ? shell : shell.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return "shell";
    return std::string(name);
}

SpawnOptions shell_options(std::string const& shell, std::filesystem::path folder, int terminal)
{
    SpawnOptions options;
    options.program = shell;
    options.args = { "-l" };
    options.working_directory = std::move(folder);
    options.controlling_terminal = terminal;
    options.set_env("TERM", "xterm-256color");
    options.set_env("COLORTERM", "truecolor");
    if (!env_text("LANG"))
        options.set_env("LANG", "en_US.UTF-8");
    // A terminal opened while this application runs under an agent must not make the tools the
    // owner starts in it believe they are nested inside that agent.
    options.unset_env("CLAUDECODE");
    options.unset_env("CLAUDE_CODE_ENTRYPOINT");
    // PATH stays ours: the login shell builds its own from the owner's profile.
    return options;
}

Result<UniqueFd> duplicate(int fd)
{
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!copy)
        return make_error(system_error_text(errno));
    return copy;
}

struct StopPipe {
    UniqueFd read;
    UniqueFd write;
};

Result<StopPipe> make_stop_pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0)
        return make_error(system_error_text(errno));
    return StopPipe { UniqueFd(ends[0]), UniqueFd(ends[1]) };
}

size_t open_terminals_of(AppState& state, std::string const& team)
{
    auto table = state.terminal_sessions.lock();
    return static_cast<size_t>(std::count_if(
        table->begin(), table->end(), [&](auto const& entry) { return entry.second.team == team; }));
}

} // namespace

Result<Json> open_terminal(std::shared_ptr<AppState> const& state, std::string const& team,
    std::optional<std::filesystem::path> const& project_dir, uint16_t cols, uint16_t rows)
{
    std::filesystem::path folder = project_dir ? *project_dir : std::filesystem::path(env_text("HOME").value_or(""));

    auto pair = open_pseudo_terminal(std::max(cols, open_min_cols), std::max(rows, open_min_rows));
    if (!pair.ok())
        return make_error(cannot_open_terminal_text + pair.error().message);

    std::string shell = login_shell();
    auto spawned = spawn(shell_options(shell, folder, pair->terminal.get()));
    // Only the shell may hold its side open: once it (and whatever it started) has gone, our
    // reads end.
    pair->terminal.reset();
    if (!spawned.ok())
        return make_error("เปิด " + shell + " ไม่ได้: " + spawned.error().message);
    Child child = std::move(spawned).value();

    // A failure from here on drops `child`, which kills and reaps the shell.
    UniqueFd output = TRY(duplicate(pair->controlling.get()));
    StopPipe stop = TRY(make_stop_pipe());
    auto input = TRY(TerminalInput::create());
    // Keystrokes must never make the main thread wait for a busy shell; the reader copes with
    // a read that finds nothing.
    if (::fcntl(output.get(), F_SETFL, ::fcntl(output.get(), F_GETFL) | O_NONBLOCK) < 0)
        return make_error(system_error_text(errno));

    std::string id = uuid_v4_hyphenated().substr(0, id_chars);
    std::string title = shell_name(shell) + " " + std::to_string(open_terminals_of(*state, team) + 1);

    auto buffer = std::make_shared<TerminalBuffer>();
    ChildRef shell_ref = child.ref();
    state->terminal_sessions.lock()->insert_or_assign(id,
        TerminalSession { team, title, shell_ref, std::move(pair->controlling), buffer, input, std::move(stop.write) });

    TerminalReader reader { state, id, std::move(child), std::move(output), std::move(stop.read), buffer, input };
    try {
        std::thread(pty_reader_loop, std::move(reader)).detach();
    } catch (std::system_error const& error) {
        // Nobody would ever read or remove this terminal: take it out again. The reader that
        // never started has already dropped (and so killed and reaped) the shell.
        state->terminal_sessions.lock()->erase(id);
        return make_error(system_error_text(error.code().value()));
    }
    return Json { { "id", id }, { "title", title } };
}

Status write_terminal(AppState& state, std::string const& id, std::string_view data)
{
    auto table = state.terminal_sessions.lock();
    auto found = table->find(id);
    if (found == table->end())
        return make_error(closed_text);
    return found->second.input->write(found->second.master.get(), data);
}

void resize_terminal(AppState& state, std::string const& id, uint16_t cols, uint16_t rows)
{
    auto table = state.terminal_sessions.lock();
    auto found = table->find(id);
    if (found == table->end())
        return;
    (void)set_pseudo_terminal_size(
        found->second.master.get(), std::max(cols, resize_min_cols), std::max(rows, resize_min_rows));
}

void close_terminal(AppState& state, std::string const& id)
{
    // The table lock only moves the session out: the wait below must not hold up every other
    // terminal command.
    std::optional<TerminalSession> taken;
    {
        auto table = state.terminal_sessions.lock();
        auto found = table->find(id);
        if (found == table->end())
            return;
        taken.emplace(std::move(found->second));
        table->erase(found);
    }
    TerminalSession& session = *taken;
    // A hang-up is what a shell gets when its terminal goes away: it passes it on to its jobs
    // and exits. Signals go through the handle, so a shell already reaped is never mistaken
    // for a process that reuses its id.
    if (session.child.signal(SIGHUP).ok() && !session.child.exited_within(hang_up_grace))
        (void)session.child.signal(SIGKILL);
}

Json list_terminals(AppState& state, std::string const& team)
{
    std::vector<std::pair<std::string, std::string>> found; // title, id
    {
        auto table = state.terminal_sessions.lock();
        for (auto const& [id, session] : *table) {
            if (session.team == team)
                found.emplace_back(session.title, id);
        }
    }
    // std::string compares byte by byte, a proper prefix first.
    std::sort(found.begin(), found.end());
    Json list = Json::array();
    for (auto const& [title, id] : found)
        list.push_back(Json { { "id", id }, { "title", title } });
    return list;
}

Json terminal_buffer(AppState& state, std::string const& id)
{
    auto table = state.terminal_sessions.lock();
    auto found = table->find(id);
    if (found == table->end() || !found->second.buffer)
        return Json { { "data", "" }, { "end", 0 } };
    auto replay = found->second.buffer->replay();
    return Json { { "data", std::move(replay.data) }, { "end", replay.end } };
}

} // namespace velmora
