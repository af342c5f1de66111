/*
 * Exercises spawn and the Child it returns with real /bin/sh, cat and sleep children. Each test
 * fills SpawnOptions and spawns, then either collects output with capture_output before a deadline
 * or waits, signals and checks the ExitStatus through exit_status_text. The helpers shell,
 * output_of and read_pid_line build a shell command whose standard output is piped, run it to the
 * end, and read a helper's pid that a script prints. Tests that change this process's environment,
 * signal handling or descriptors put them back after spawning.
 */
#include "tools/capture.h"
#include "tools/child_process.h"
#include "tools/process_probe.h"

#include "base/fs.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// 64 << 20 is 64 MiB, far above any output here; the largest is the 4 MiB cat round trip.
constexpr OutputLimit whole_output { 64u << 20, OutputLimit::Past::Fail };

// Only standard output is piped; standard input, standard error and the environment keep the
// SpawnOptions defaults, so the script sees the inherited variables unless a caller adds changes.
SpawnOptions shell(std::string script)
{
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = { "-c", std::move(script) };
    options.stdout_mode = Stdio::Pipe;
    return options;
}

// A spawn or capture failure becomes a non-fatal expectation and an empty string, so table-driven
// callers go on to their other cases; the status is only required to be present here, not
// successful.
std::string output_of(SpawnOptions const& options)
{
    auto child = spawn(options);
    // The ternary calls error() only on a failed result, since the message is built even when the
    // expectation holds.
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().message);
    if (!child.ok())
        return {};
    auto captured = capture_output(*child, std::chrono::steady_clock::now() + velmora::testing::patience, whole_output);
    EXPECT_TRUE(captured.ok() && captured->status);
    return captured.ok() ? captured->out : std::string();
}

// Reads one line that the child writes on its standard output (the pid of a helper it started).
pid_t read_pid_line(Child& child)
{
    std::string line;
    char c;
    // Reading one byte at a time leaves nothing past the newline taken from the pipe; at end of
    // file the loop also stops, and stol then throws on an empty line instead of returning a wrong
    // pid.
    while (::read(child.stdout_pipe().get(), &c, 1) == 1 && c != '\n')
        line += c;
    return static_cast<pid_t>(std::stol(line));
}

TEST(ChildProcess, FailuresBeforeTheProgramRunsAreFailedSpawnsWithTheSystemText)
{
    test::ScratchDir scratch;
    // Mode 0644 leaves this shebang script without execute permission, which is the EACCES case
    // below.
    auto not_executable = scratch.write("data.txt", "#!/bin/sh\n", 0644);
    struct Case {
        std::string name;
        std::string program;
        std::optional<std::filesystem::path> folder;
        std::string path_env;
        int error_number;
    };
    // The "bare name" case sets PATH to the scratch folder, which holds no sh, so the failure
    // shows that lookup uses the child's PATH and not this process's.
    std::vector<Case> cases = {
        { "bare name missing on the child's PATH", "sh", std::nullopt, scratch.path().string(), ENOENT },
        { "missing absolute program", "/nonexistent/velmora-tool", std::nullopt, "/bin", ENOENT },
        { "missing working folder", "/bin/true", "/nonexistent/folder", "/bin", ENOENT },
        { "empty working folder", "/bin/true", std::filesystem::path(), "/bin", ENOENT },
        { "file without execute permission", not_executable.string(), std::nullopt, "/bin", EACCES },
        { "a folder as program", "/tmp", std::nullopt, "/bin", EACCES },
        { "empty program", "", std::nullopt, "/bin", ENOENT },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnOptions options;
        options.program = c.program;
        options.working_directory = c.folder;
        // Every case sets PATH itself, so no result depends on the test runner's environment.
        options.set_env("PATH", c.path_env);
        auto child = spawn(options);
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error().message, os_error_text(c.error_number));
    }
}

TEST(ChildProcess, EnvironmentChangesApplyInOrderOnTheChosenBase)
{
    // ${NAME-unset} prints "unset" only when the variable is absent, so a removed variable and an
    // empty one print differently.
    std::string probe = R"(printf '%s|%s|%s' "${PROBE_A-unset}" "${PROBE_B-unset}" "${HOME-unset}")";
    ::setenv("PROBE_B", "ours", 1);
    struct Case {
        std::string name;
        BaseEnvironment base;
        std::vector<std::pair<std::string, std::optional<std::string>>> changes;
        std::string expected;
    };
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "unset";
    // "set then unset" shows that changes apply in list order, the later removal winning; "clean"
    // shows that an '=' inside a value survives and that neither PROBE_B nor HOME comes from a
    // clean base.
    std::vector<Case> cases = {
        { "inherited", BaseEnvironment::Inherit, {}, "unset|ours|" + home },
        { "set and override", BaseEnvironment::Inherit, { { "PROBE_A", "1" }, { "PROBE_B", "2" } },
            "1|2|" + home },
        { "unset", BaseEnvironment::Inherit, { { "HOME", std::nullopt }, { "PROBE_B", std::nullopt } },
            "unset|unset|unset" },
        { "set then unset", BaseEnvironment::Inherit, { { "PROBE_A", "1" }, { "PROBE_A", std::nullopt } },
            "unset|ours|" + home },
        { "clean", BaseEnvironment::Clean, { { "PROBE_A", "x=y" } }, "x=y|unset|unset" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = shell(probe);
        options.base_environment = c.base;
        options.environment_changes = c.changes;
        EXPECT_EQ(output_of(options), c.expected);
    }
    ::unsetenv("PROBE_B");
}

// The test expects the two application variables to be dropped from the inherited environment,
// while an ordinary variable passes through and VELMORA_PORT reaches the child when given through
// set_env.
TEST(ChildProcess, NeverInheritsTheApplicationsOwnSettingsButTakesThemWhenGiven)
{
    // The page address file names where the page host's token lies: a member's tool that found
    // it could answer its own approvals.
    ::setenv("VELMORA_PAGE_ADDRESS_FILE", "/tmp/address", 1);
    ::setenv("VELMORA_DATA_DIR", "/tmp/data", 1);
    ::setenv("PROBE_KEPT", "kept", 1);
    auto options = shell(R"(printf '%s|%s|%s|%s' "${VELMORA_PAGE_ADDRESS_FILE-unset}" "${VELMORA_DATA_DIR-unset}" )"
                         R"("${VELMORA_PORT-unset}" "${PROBE_KEPT-unset}")");
    options.set_env("VELMORA_PORT", "4242");
    EXPECT_EQ(output_of(options), "unset|unset|4242|kept");
    ::unsetenv("VELMORA_PAGE_ADDRESS_FILE");
    ::unsetenv("VELMORA_DATA_DIR");
    ::unsetenv("PROBE_KEPT");
}

TEST(ChildProcess, GetsOnlyTheDescriptorsItWasGiven)
{
    // A descriptor opened without O_CLOEXEC (as another thread or library might) must not leak.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // dup2's copy never carries close-on-exec, so a 77 visible in the child could only come from
    // inheritance; the expected "closed" shows that spawn shuts such descriptors itself.
    ASSERT_EQ(::dup2(leaked, 77), 77);
    test::ScratchDir scratch;
    // fd 0 resolving to /dev/null shows that standard input defaults to the null device, and pwd
    // shows that working_directory took effect.
    auto options = shell(R"(readlink /proc/$$/fd/0; [ -e /proc/$$/fd/77 ] && echo open || echo closed; pwd)");
    options.working_directory = scratch.path();
    EXPECT_EQ(output_of(options), "/dev/null\nclosed\n" + scratch.path().string() + "\n");
    ::close(77);
    ::close(leaked);
}

TEST(ChildProcess, StandardInputPipeWrittenFromItsOwnThreadWhileOutputIsRead)
{
    // More than any pipe holds in both directions: writing and reading on one thread would
    // deadlock against `cat`.
    std::string input(4 << 20, 'x');
    // A letter every 4099 bytes makes a dropped or reordered chunk change the content, which a run
    // of 'x' alone would not reveal.
    for (size_t i = 0; i < input.size(); i += 4099)
        input[i] = static_cast<char>('a' + i % 26);
    SpawnOptions options;
    options.program = "cat";
    options.set_env("PATH", "/usr/bin:/bin");
    options.stdin_mode = Stdio::Pipe;
    options.stdout_mode = Stdio::Pipe;
    auto child = spawn(options);
    ASSERT_TRUE(child.ok());
    // The stdin pipe is moved out of the Child into the writer thread, so writing and
    // capture_output's reading go on at once.
    std::thread writer([&, in = std::move(child->stdin_pipe())]() mutable {
        size_t written = 0;
        while (written < input.size()) {
            ssize_t n = ::write(in.get(), input.data() + written, input.size() - written);
            // A failed or zero-length write stops the writer, and the final comparison then shows
            // the shortfall.
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
    });
    auto captured = capture_output(*child, std::chrono::steady_clock::now() + velmora::testing::patience, whole_output);
    writer.join();
    ASSERT_TRUE(captured.ok());
    ASSERT_TRUE(captured->status);
    EXPECT_TRUE(captured->status->success());
    // EXPECT_TRUE on == instead of EXPECT_EQ keeps a mismatch from printing two 4 MiB strings.
    EXPECT_TRUE(captured->out == input);
}

TEST(ChildProcess, StartsWithDefaultSignalHandlingWhateverTheCallerIgnoresOrBlocks)
{
    // An inherited ignored SIGPIPE turns `yes | head` into a write error on standard error; an
    // inherited blocked SIGTERM makes the child deaf to a stop.
    struct sigaction ignore {}, previous {};
    // The ignored SIGPIPE and blocked SIGTERM are in place only around the two spawns, so only the
    // children could carry them over.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t term, old_mask;
    ::sigemptyset(&term);
    ::sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &old_mask);

    // With default SIGPIPE, yes ends quietly once head exits; standard error is piped so that any
    // write-error message would appear in err.
    auto options = shell("yes | head -n 1");
    options.stderr_mode = Stdio::Pipe;
    auto child = spawn(options);
    SpawnOptions sleeper;
    sleeper.program = "/bin/sleep";
    sleeper.args = { "100" };
    // Had this sleeper kept the blocked mask, the SIGTERM sent below would never end it and wait
    // would hang.
    auto deaf = spawn(sleeper);

    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);

    ASSERT_TRUE(child.ok());
    auto captured = capture_output(*child, std::chrono::steady_clock::now() + velmora::testing::patience, whole_output);
    ASSERT_TRUE(captured.ok());
    EXPECT_EQ(captured->out, "y\n");
    EXPECT_EQ(captured->err, "");
    ASSERT_TRUE(deaf.ok());
    ASSERT_TRUE(deaf->signal(SIGTERM).ok());
    EXPECT_EQ(exit_status_text(deaf->wait().value()), "signal: 15 (SIGTERM)");
}

TEST(ChildProcess, EndingHelpersReachTheWholeGroup)
{
    struct Case {
        std::string name;
        std::string script;
        bool terminate; // terminate_and_wait, else kill_and_wait
        ExitStatus expected;
    };
    std::vector<Case> cases = {
        { "terminate", "sleep 100 & echo $!; wait", true, { ExitStatus::Kind::Signaled, SIGTERM, false } },
        // An ignored TERM is inherited by the helper too: only the KILL after the grace ends them.
        { "terminate escalates", "trap '' TERM; sleep 100 & echo $!; wait", true,
            { ExitStatus::Kind::Signaled, SIGKILL, false } },
        { "kill", "sleep 100 & echo $!; wait", false, { ExitStatus::Kind::Signaled, SIGKILL, false } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = shell(c.script);
        // NewGroup puts the shell and its background sleep in one process group, so the ending
        // helpers can reach the sleep, which is not the child itself.
        options.grouping = Grouping::NewGroup;
        auto child = spawn(options);
        ASSERT_TRUE(child.ok());
        // The pid is read before ending the shell; the script prints it before it starts waiting.
        pid_t helper = read_pid_line(*child);
        // The grace is 300 ms; in the escalation case the shell ignores TERM, so the status
        // expected is SIGKILL.
        auto status = c.terminate ? child->terminate_and_wait(300ms) : child->kill_and_wait();
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(exit_status_text(*status), exit_status_text(c.expected));
        // The helper ending shows that the signal went to the group, not only to the shell.
        EXPECT_TRUE(test::wait_until_ended(helper));
    }
}

TEST(ChildProcess, GroupSignalReachesHelpersUntilTheReapAndNothingAfterIt)
{
    auto options = shell("sleep 100 & echo $!");
    options.grouping = Grouping::NewGroup;
    auto child = spawn(options);
    ASSERT_TRUE(child.ok());
    pid_t helper = read_pid_line(*child);
    // The pidfd turns readable when the child exits, so this waits for the exit without reaping
    // it, and the zombie keeps holding the pid and group id.
    pollfd exited { child->pidfd(), POLLIN, 0 };
    ASSERT_EQ(::poll(&exited, 1, static_cast<int>(std::chrono::milliseconds(velmora::testing::patience).count())), 1);

    // The shell has exited but is not reaped: its id is still held, so the group is reachable.
    EXPECT_TRUE(child->signal_group(SIGKILL).ok());
    EXPECT_TRUE(test::wait_until_ended(helper));
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status->success());
    // After wait, try_wait returns the same stored status instead of failing.
    EXPECT_EQ(child->try_wait().value(), status.value());

    // Reaped: the id may belong to someone else by now, so nothing is sent at all.
    EXPECT_FALSE(child->signal_group(SIGKILL).ok());
    EXPECT_FALSE(child->signal(SIGKILL).ok());
}

TEST(ChildProcess, AnotherThreadStopsAChildItsOwnerWaitsFor)
{
    // Declared outside the block so that the reference outlives the Child it came from.
    ChildRef ref;
    {
        SpawnOptions options;
        options.program = "/bin/sleep";
        options.args = { "100" };
        options.grouping = Grouping::NewGroup;
        auto child = spawn(options);
        ASSERT_TRUE(child.ok());
        // try_wait on a running child gives an empty optional, not an error.
        EXPECT_FALSE(child->try_wait().value().has_value());
        ref = child->ref();
        // The copied reference lets another thread signal the group while this thread blocks in
        // wait; the result is SIGTERM whichever of the two comes first.
        std::thread stopper([ref] {
            std::this_thread::sleep_for(100ms);
            EXPECT_TRUE(ref.signal_group(SIGTERM).ok());
        });
        auto status = child->wait();
        stopper.join();
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(exit_status_text(*status), "signal: 15 (SIGTERM)");
    }
    // The reference outlives its child and stays harmless.
    EXPECT_FALSE(ref.signal(SIGKILL).ok());
    EXPECT_FALSE(ref.signal_group(SIGKILL).ok());
}

TEST(ChildProcess, DroppingARunningChildKillsAndReapsIt)
{
    pid_t pid;
    {
        SpawnOptions options;
        options.program = "/bin/sleep";
        options.args = { "100" };
        auto child = spawn(options);
        ASSERT_TRUE(child.ok());
        pid = child->pid();
    }
    // Reaped, not a zombie: the id is gone altogether.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, ParentDeathSignalFiresWhenTheSpawningThreadEnds)
{
    // The result is held outside the thread so that it outlives the spawner.
    std::optional<Result<Child>> child;
    std::thread spawner([&] {
        SpawnOptions options;
        options.program = "/bin/sleep";
        options.args = { "100" };
        // On Linux the parent-death signal is tied to the thread that created the child, so the
        // sleeper is killed when spawner ends even though this process goes on.
        options.parent_death_signal = SIGKILL;
        child.emplace(spawn(options));
    });
    spawner.join();
    ASSERT_TRUE(child->ok());
    auto status = (*child)->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(exit_status_text(*status), "signal: 9 (SIGKILL)");
}

TEST(ChildProcess, ExitStatusTexts)
{
    struct Case {
        std::string script;
        std::string expected;
    };
    std::vector<Case> cases = {
        { "exit 0", "exit status: 0" },
        { "exit 3", "exit status: 3" },
        { "kill -TERM $$", "signal: 15 (SIGTERM)" },
        { "kill -KILL $$", "signal: 9 (SIGKILL)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        auto child = spawn(shell(c.script));
        ASSERT_TRUE(child.ok());
        auto status = child->wait();
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(exit_status_text(*status), c.expected);
    }
    // A status built by hand with the core-dumped flag covers the suffix that no shell case here
    // produces.
    EXPECT_EQ(exit_status_text({ ExitStatus::Kind::Signaled, SIGSEGV, true }), "signal: 11 (SIGSEGV) (core dumped)");
    // Real-time signals have no name.
    EXPECT_EQ(exit_status_text({ ExitStatus::Kind::Signaled, SIGRTMIN + 6, false }),
        "signal: " + std::to_string(SIGRTMIN + 6));
}

} // namespace
} // namespace velmora
