#include "tools/child_process.h"

#include "base/fs.h"
#include "base/own_environment.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage (fixed in 2.37).
extern "C" {
#include <sys/pidfd.h>
}

namespace velmora {

/// What a `Child` and its `ChildRef`s share. `reaped` and `status` change only under `mutex`,
/// and a group signal checks `reaped` under the same lock: that is what keeps a group signal
/// from racing the reap that would free the id.
struct ChildShared {
    pid_t pid { 0 };
    UniqueFd pidfd;
    bool leads_group { false };
    std::mutex mutex;
    bool reaped { false };            // by us, or (out of our hands) by someone else
    std::optional<ExitStatus> status; // set when we reaped it
};

namespace {

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

ExitStatus status_from(siginfo_t const& info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        return { ExitStatus::Kind::Exited, info.si_status, false };
    case CLD_DUMPED:
        return { ExitStatus::Kind::Signaled, info.si_status, true };
    default:
        return { ExitStatus::Kind::Signaled, info.si_status, false };
    }
}

// Reaps the child if it has exited. Caller holds `shared.mutex`. Returns false when it still
// runs; an error when the kernel no longer counts it as our child (reaped elsewhere).
Result<bool> reap_if_exited(ChildShared& shared)
{
    if (shared.reaped)
        return true;
    for (;;) {
        siginfo_t info {};
        if (::waitid(P_PIDFD, static_cast<id_t>(shared.pidfd.get()), &info, WEXITED | WNOHANG) == 0) {
            if (info.si_pid == 0)
                return false;
            shared.reaped = true;
            shared.status = status_from(info);
            return true;
        }
        if (errno == EINTR)
            continue;
        int saved = errno;
        if (saved == ECHILD)
            shared.reaped = true;
        return os_error(saved);
    }
}

// Waits up to `timeout` for the child to exit, without reaping it; true once it has exited.
bool wait_exit_for(ChildShared& shared, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry { shared.pidfd.get(), POLLIN, 0 };
        int wait_ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
        int ready = ::poll(&entry, 1, wait_ms);
        if (ready > 0)
            return true;
        if (ready == 0 && left.count() <= 0)
            return false;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Descriptors 0 to 2 are the child's targets; a source that sits there could be overwritten
// by an earlier dup2 in the child, so every descriptor we hand over is moved to 3 or above.
Result<UniqueFd> above_stdio(UniqueFd fd)
{
    if (fd.get() > 2)
        return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        return os_error(errno);
    return UniqueFd(moved);
}

struct PipeEnds {
    UniqueFd read;
    UniqueFd write;
};

Result<PipeEnds> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0)
        return os_error(errno);
    PipeEnds ends { UniqueFd(fds[0]), UniqueFd(fds[1]) };
    ends.read = TRY(above_stdio(std::move(ends.read)));
    ends.write = TRY(above_stdio(std::move(ends.write)));
    return ends;
}

std::vector<std::string> child_environment(SpawnOptions const& options)
{
    std::vector<std::string> entries;
    if (options.base_environment == BaseEnvironment::Inherit) {
        for (char** entry = environ; entry && *entry; ++entry) {
            if (!is_own_variable(*entry))
                entries.emplace_back(*entry);
        }
    }
    for (auto const& [name, value] : options.environment_changes) {
        std::string prefix = name + "=";
        std::erase_if(entries, [&](std::string const& entry) { return entry.starts_with(prefix); });
        if (value)
            entries.push_back(prefix + *value);
    }
    return entries;
}

// The paths execve tries, in order, the way execvp searches: a name with a "/" is used as it
// is; otherwise each PATH entry is tried, an empty entry meaning the working folder.
std::vector<std::string> program_candidates(std::string const& program, std::vector<std::string> const& environment)
{
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return { program };
    std::string search = "/bin:/usr/bin";
    for (auto const& entry : environment) {
        if (entry.starts_with("PATH="))
            search = entry.substr(5);
    }
    std::vector<std::string> candidates;
    size_t start = 0;
    for (;;) {
        size_t end = search.find(':', start);
        std::string directory = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
        candidates.push_back(directory.empty() ? program : directory + "/" + program);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return candidates;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Everything the child needs, prepared before vfork: after it only async-signal-safe calls
// may run, so nothing below allocates.
struct ChildPlan {
    char* const* argv;
    char* const* envp;
    char* const* candidates;
    size_t candidate_count;
    char const* working_directory; // null: stay where we are
    int stdio_sources[3];          // -1: inherit
    Grouping grouping;
    int controlling_terminal; // -1: none
    int parent_death_signal;  // 0: none
    pid_t parent_pid;
    int report_fd;
};

[[noreturn]] void fail_in_child(int report_fd, int error_number)
{
    ssize_t ignored = ::write(report_fd, &error_number, sizeof error_number);
    (void)ignored;
    ::_exit(127);
}

[[noreturn]] void run_child(ChildPlan const& plan)
{
    // Handlers and ignored signals are ours, not the program's (an ignored SIGPIPE would make
    // `git log | head` style tools misbehave); reset them before unblocking anything.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr);
    sigset_t empty;
    ::sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);

    if (plan.grouping == Grouping::NewSession && ::setsid() < 0)
        fail_in_child(plan.report_fd, errno);
    if (plan.grouping == Grouping::NewGroup && ::setpgid(0, 0) < 0)
        fail_in_child(plan.report_fd, errno);
    // Only a session leader without a terminal may acquire one, hence after setsid.
    if (plan.controlling_terminal >= 0 && ::ioctl(plan.controlling_terminal, TIOCSCTTY, 0) < 0)
        fail_in_child(plan.report_fd, errno);
    if (plan.parent_death_signal != 0) {
        if (::prctl(PR_SET_PDEATHSIG, plan.parent_death_signal) < 0)
            fail_in_child(plan.report_fd, errno);
        if (::getppid() != plan.parent_pid)
            ::_exit(127); // the parent is already gone; nobody reads a report
    }
    for (int target = 0; target < 3; ++target) {
        int source = plan.stdio_sources[target];
        if (source >= 0 && ::dup2(source, target) < 0)
            fail_in_child(plan.report_fd, errno);
    }
    // Descriptors other threads opened without O_CLOEXEC must not leak into the program.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) < 0)
        fail_in_child(plan.report_fd, errno);
    if (plan.working_directory && ::chdir(plan.working_directory) < 0)
        fail_in_child(plan.report_fd, errno);

    int error_number = ENOENT;
    bool denied = false;
    for (size_t i = 0; i < plan.candidate_count; ++i) {
        ::execve(plan.candidates[i], plan.argv, plan.envp);
        error_number = errno;
        if (error_number == EACCES) {
            denied = true;
            continue;
        }
        if (error_number != ENOENT && error_number != ENOTDIR && error_number != ESTALE && error_number != ENODEV
            && error_number != ETIMEDOUT && error_number != ELOOP && error_number != ENAMETOOLONG)
            fail_in_child(plan.report_fd, error_number);
    }
    fail_in_child(plan.report_fd, denied ? EACCES : ENOENT);
}

// In a frame of its own, which holds nothing the caller needs after the child has run in it.
[[gnu::noinline]] pid_t start_child(ChildPlan const& plan)
{
    pid_t pid = ::vfork();
    if (pid == 0)
        run_child(plan);
    return pid;
}

} // namespace

void SpawnOptions::set_env(std::string name, std::string value)
{
    environment_changes.emplace_back(std::move(name), std::move(value));
}

void SpawnOptions::unset_env(std::string name)
{
    environment_changes.emplace_back(std::move(name), std::nullopt);
}

std::string exit_status_text(ExitStatus const& status)
{
    if (status.kind == ExitStatus::Kind::Exited)
        return "exit status: " + std::to_string(status.code);
    std::string text = "signal: " + std::to_string(status.code);
    if (char const* name = ::sigabbrev_np(status.code)) {
        text += " (SIG";
        text += name;
        text += ")";
    }
    if (status.core_dumped)
        text += " (core dumped)";
    return text;
}

Status ChildRef::signal(int signal_number) const
{
    if (!m_shared)
        return os_error(ESRCH);
    if (::pidfd_send_signal(m_shared->pidfd.get(), signal_number, nullptr, 0) < 0)
        return os_error(errno);
    return Ok {};
}

Status ChildRef::signal_group(int signal_number) const
{
    if (!m_shared)
        return os_error(ESRCH);
    if (!m_shared->leads_group)
        return make_error("the child does not lead a process group");
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->reaped)
        return os_error(ESRCH);
    // Someone else may have reaped it behind our back (a stray waitpid(-1)); then the id is
    // free for reuse and must not be signalled.
    siginfo_t info {};
    if (::waitid(P_PIDFD, static_cast<id_t>(m_shared->pidfd.get()), &info, WEXITED | WNOHANG | WNOWAIT) < 0
        && errno == ECHILD) {
        m_shared->reaped = true;
        return os_error(ESRCH);
    }
    if (::kill(-m_shared->pid, signal_number) < 0)
        return os_error(errno);
    return Ok {};
}

bool ChildRef::exited_within(std::chrono::milliseconds timeout) const
{
    return m_shared && wait_exit_for(*m_shared, timeout);
}

pid_t ChildRef::pid() const { return m_shared ? m_shared->pid : 0; }

Child::Child(std::shared_ptr<ChildShared> shared, UniqueFd in, UniqueFd out, UniqueFd err)
    : m_shared(std::move(shared))
    , m_stdin(std::move(in))
    , m_stdout(std::move(out))
    , m_stderr(std::move(err))
{
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        end_if_running();
        m_shared = std::move(other.m_shared);
        m_stdin = std::move(other.m_stdin);
        m_stdout = std::move(other.m_stdout);
        m_stderr = std::move(other.m_stderr);
    }
    return *this;
}

Child::~Child() { end_if_running(); }

void Child::end_if_running()
{
    if (!m_shared)
        return;
    bool reaped;
    {
        std::lock_guard lock(m_shared->mutex);
        reaped = m_shared->reaped;
    }
    if (!reaped)
        (void)kill_and_wait();
}

pid_t Child::pid() const { return m_shared->pid; }

int Child::pidfd() const { return m_shared->pidfd.get(); }

bool Child::leads_group() const { return m_shared->leads_group; }

Result<std::optional<ExitStatus>> Child::try_wait()
{
    std::lock_guard lock(m_shared->mutex);
    bool exited = TRY(reap_if_exited(*m_shared));
    if (!exited)
        return std::optional<ExitStatus> {};
    if (!m_shared->status)
        return os_error(ECHILD);
    return m_shared->status;
}

Result<ExitStatus> Child::wait()
{
    for (;;) {
        // Wait without reaping, outside the lock, so group signals from other threads stay
        // possible (and safe) until the reap below.
        siginfo_t info {};
        if (::waitid(P_PIDFD, static_cast<id_t>(m_shared->pidfd.get()), &info, WEXITED | WNOWAIT) < 0) {
            if (errno == EINTR)
                continue;
            if (errno != ECHILD)
                return os_error(errno);
        }
        auto exited = TRY(try_wait());
        if (exited)
            return *exited;
    }
}

void Child::signal_all(int signal_number) const
{
    if (leads_group() && signal_group(signal_number).ok())
        return;
    (void)signal(signal_number);
}

Result<ExitStatus> Child::terminate_and_wait(std::chrono::milliseconds grace)
{
    signal_all(SIGTERM);
    wait_exit_for(*m_shared, grace);
    // Even when the child went in time, helpers in its group may linger; it is not reaped
    // yet, so the group can still be reached safely.
    signal_all(SIGKILL);
    return wait();
}

Result<ExitStatus> Child::kill_and_wait()
{
    signal_all(SIGKILL);
    return wait();
}

Result<Child> spawn(SpawnOptions const& options)
{
    std::vector<std::string> environment = child_environment(options);
    std::vector<std::string> candidates = program_candidates(options.program, environment);
    std::vector<std::string> arguments;
    arguments.reserve(options.args.size() + 1);
    arguments.push_back(options.program);
    arguments.insert(arguments.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<char*> envp = pointers_to(environment);
    std::vector<char*> candidate_paths = pointers_to(candidates);

    UniqueFd null_device;
    if (options.stdin_mode == Stdio::Null || options.stdout_mode == Stdio::Null
        || options.stderr_mode == Stdio::Null) {
        null_device = UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null_device)
            return os_error(errno);
        null_device = TRY(above_stdio(std::move(null_device)));
    }
    Stdio const modes[3] = { options.stdin_mode, options.stdout_mode, options.stderr_mode };
    UniqueFd ours[3];   // our ends of the pipes
    UniqueFd theirs[3]; // the child's ends, closed here after the fork
    int sources[3] = { -1, -1, -1 };
    UniqueFd terminal;  // a copy of the caller's terminal side, above the standard streams
    Grouping grouping = options.grouping;
    if (options.controlling_terminal) {
        terminal = UniqueFd(::fcntl(*options.controlling_terminal, F_DUPFD_CLOEXEC, 3));
        if (!terminal)
            return os_error(errno);
        grouping = Grouping::NewSession;
    }
    for (int target = 0; target < 3; ++target) {
        if (terminal) {
            sources[target] = terminal.get();
        } else if (modes[target] == Stdio::Null) {
            sources[target] = null_device.get();
        } else if (modes[target] == Stdio::Pipe) {
            PipeEnds ends = TRY(make_pipe());
            bool child_reads = target == 0;
            ours[target] = std::move(child_reads ? ends.write : ends.read);
            theirs[target] = std::move(child_reads ? ends.read : ends.write);
            sources[target] = theirs[target].get();
        } else if (modes[target] == Stdio::Stdout) {
            // The child sets up its streams in order, so fd 1 is already in place by then.
            sources[target] = STDOUT_FILENO;
        }
    }
    PipeEnds report = TRY(make_pipe());

    ChildPlan plan {
        argv.data(),
        envp.data(),
        candidate_paths.data(),
        candidates.size(),
        options.working_directory ? options.working_directory->c_str() : nullptr,
        { sources[0], sources[1], sources[2] },
        grouping,
        terminal ? terminal.get() : -1,
        options.parent_death_signal.value_or(0),
        ::getpid(),
        report.write.get(),
    };

    // vfork: the child borrows our memory until it runs the program, so a start costs the same
    // whatever our size (fork first copies our page tables: tens of milliseconds for a desktop
    // of a gigabyte, on every member's database query). Every signal stays blocked meanwhile,
    // so no handler of ours runs in the child on our memory; the child resets them all before
    // it unblocks any.
    sigset_t all_signals;
    sigset_t our_mask;
    ::sigfillset(&all_signals);
    ::pthread_sigmask(SIG_SETMASK, &all_signals, &our_mask);
    pid_t pid = start_child(plan);
    int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &our_mask, nullptr);
    if (pid < 0)
        return os_error(fork_error);

    report.write.reset();
    for (auto& end : theirs)
        end.reset();
    null_device.reset();
    terminal.reset();

    auto shared = std::make_shared<ChildShared>();
    shared->pid = pid;
    shared->leads_group = grouping != Grouping::Inherit;
    shared->pidfd = UniqueFd(::pidfd_open(pid, 0));
    if (!shared->pidfd) {
        // Still our unreaped child, so its id cannot have been reused yet.
        int saved = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return os_error(saved);
    }
    Child child(std::move(shared), std::move(ours[0]), std::move(ours[1]), std::move(ours[2]));

    // The report pipe closes on a successful exec; otherwise it carries the child's errno.
    int error_number = 0;
    ssize_t got;
    do {
        got = ::read(report.read.get(), &error_number, sizeof error_number);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return child;
    if (got < 0)
        error_number = errno;
    else if (got != sizeof error_number)
        error_number = EIO;
    (void)child.kill_and_wait();
    return os_error(error_number);
}

} // namespace velmora
