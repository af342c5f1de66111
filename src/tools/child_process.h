#pragma once

#include "base/result.h"
#include "tools/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace velmora {

/// Where one standard stream of a child goes.
enum class Stdio {
    Null,    // the null device
    Pipe,    // a pipe whose other end the `Child` holds
    Inherit, // our own stream
    Stdout,  // standard error only: wherever the child's standard output goes
};

/// The environment a child starts from, before `SpawnOptions::environment_changes` apply.
enum class BaseEnvironment {
    Inherit, // ours, without the application's own VELMORA_* settings (base/own_environment.h)
    Clean,
};

/// Which process group a child lives in. A child that leads its own group can be stopped
/// together with everything it started.
enum class Grouping {
    Inherit,    // ours
    NewGroup,   // a new group led by the child (setpgid 0)
    NewSession, // a new session and group led by the child (setsid): no controlling terminal
};

/// Everything that shapes one child process.
struct SpawnOptions {
    /// A path (used as it is), or a bare name looked up on the PATH of the child's own
    /// environment, never on ours; argv[0] is this text.
    std::string program;
    std::vector<std::string> args;
    /// None: our working folder. An empty path fails like any missing folder.
    std::optional<std::filesystem::path> working_directory;
    BaseEnvironment base_environment { BaseEnvironment::Inherit };
    /// Applied in order; no value removes the variable.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment_changes;
    Stdio stdin_mode { Stdio::Null };
    Stdio stdout_mode { Stdio::Inherit };
    Stdio stderr_mode { Stdio::Inherit };
    Grouping grouping { Grouping::Inherit };
    /// The terminal side of a pseudo-terminal, still open in the caller (who closes it after the
    /// spawn): the child leads a new session with it as its controlling terminal and as its
    /// standard input, output and error, in place of the three stdio modes and `grouping`.
    std::optional<int> controlling_terminal;
    /// Sent to the child when the THREAD that spawned it ends (the kernel's rule, not the
    /// process's): ask for it only from a thread that outlives the child.
    std::optional<int> parent_death_signal;

    /// Sets a variable in the child's environment.
    void set_env(std::string name, std::string value);

    /// Removes a variable from the child's environment.
    void unset_env(std::string name);
};

/// How a reaped child ended.
struct ExitStatus {
    enum class Kind { Exited, Signaled };
    Kind kind { Kind::Exited };
    int code { 0 }; // the exit code, or the signal number
    bool core_dumped { false };

    /// Whether it exited normally with status 0.
    bool success() const { return kind == Kind::Exited && code == 0; }

    bool operator==(ExitStatus const&) const = default;
};

/// "exit status: 1", or "signal: 15 (SIGTERM)" with " (core dumped)" when a core was written.
std::string exit_status_text(ExitStatus const& status);

struct ChildShared;

/// A copyable reference through which any thread may signal a child that another thread owns
/// and waits for. It never reaches a process that merely reuses the child's id: signals go
/// through the pidfd, and the group is signalled only while the child is not yet reaped (its
/// id, and so its group's id, cannot be reused before that).
class ChildRef {
public:
    ChildRef() = default;

    /// Sends `signal_number` to the child alone; fails once the child has been reaped.
    Status signal(int signal_number) const;

    /// Sends `signal_number` to the child's whole process group; fails when the child does not
    /// lead a group of its own or has been reaped.
    Status signal_group(int signal_number) const;

    /// Waits up to `timeout` for the child to exit, without reaping it; true once it has exited.
    bool exited_within(std::chrono::milliseconds timeout) const;

    /// The process id, for display; never signal it directly.
    pid_t pid() const;

private:
    friend class Child;
    explicit ChildRef(std::shared_ptr<ChildShared> shared) : m_shared(std::move(shared)) {}

    std::shared_ptr<ChildShared> m_shared;
};

/// Sole owner of one started child process and of our ends of its pipes.
///
/// Dropping a `Child` that has not been reaped kills it with SIGKILL (its whole group when it
/// leads one) and reaps it, blocking until it is gone: no zombie and no orphaned helper
/// outlives its owner. Owners that want a gentler end call `terminate_and_wait` first.
class Child {
public:
    Child(Child&& other) noexcept = default;
    Child& operator=(Child&& other) noexcept;
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;
    ~Child();

    /// The process id, for display; never signal it directly.
    pid_t pid() const;

    /// The pidfd, readable once the child has exited; for poll loops.
    int pidfd() const;

    /// Whether the child leads its own process group.
    bool leads_group() const;

    /// A handle for signalling the child from other threads.
    ChildRef ref() const { return ChildRef(m_shared); }

    /// Our end of the child's standard input pipe (empty unless `Stdio::Pipe` was asked);
    /// closing it gives the child end of input.
    UniqueFd& stdin_pipe() { return m_stdin; }

    /// Our end of the child's standard output pipe (empty unless `Stdio::Pipe` was asked).
    UniqueFd& stdout_pipe() { return m_stdout; }

    /// Our end of the child's standard error pipe (empty unless `Stdio::Pipe` was asked).
    UniqueFd& stderr_pipe() { return m_stderr; }

    /// Sends `signal_number` to the child alone; fails once the child has been reaped.
    Status signal(int signal_number) const { return ref().signal(signal_number); }

    /// Sends `signal_number` to the child's process group while the child is unreaped.
    Status signal_group(int signal_number) const { return ref().signal_group(signal_number); }

    /// Reaps the child if it has exited; none while it still runs.
    Result<std::optional<ExitStatus>> try_wait();

    /// Blocks until the child has exited and reaps it; later calls give the same status.
    Result<ExitStatus> wait();

    /// SIGTERM, up to `grace` for the child to exit, then SIGKILL, then reaps. Each signal
    /// goes to the whole group when the child leads one, so its helpers end with it.
    Result<ExitStatus> terminate_and_wait(std::chrono::milliseconds grace);

    /// SIGKILL (to the whole group when the child leads one), then reaps.
    Result<ExitStatus> kill_and_wait();

private:
    friend Result<Child> spawn(SpawnOptions const& options);
    Child(std::shared_ptr<ChildShared> shared, UniqueFd in, UniqueFd out, UniqueFd err);

    void signal_all(int signal_number) const;
    void end_if_running();

    std::shared_ptr<ChildShared> m_shared;
    UniqueFd m_stdin;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

/// Starts a child process. A missing program or working folder, or any other failure before the
/// program runs, is a failed spawn whose text is the operating system's error text.
Result<Child> spawn(SpawnOptions const& options);

} // namespace velmora
