/*
 * Drives the real core through its command interface to start, watch, stop and restart shell runs
 * for two projects, t and u, that share one folder. It checks the runlog and runs events sent to
 * the page, the run_log answer and the live process groups. The fixture writes the config before
 * start, lets each test change run commands in the shared config, and on teardown kills any
 * process group still in the run table, then waits for the table to empty. Several runs wait in a
 * loop for a file named release, found through the run's working directory, the project folder.
 */
#include "lib/core_app.h"
#include "support/patience.h"
#include "tools/process_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace velmora {
namespace {

using testing::CoreApp;
using testing::eventually;

// The fixed wording around the status in the last line a run logs when it ends; end_line builds
// that line from a status such as "exit status: 3".
std::string const end_prefix = "— จบการทำงาน (";
std::string const end_suffix = ") —";

std::string end_line(std::string const& status) { return end_prefix + status + end_suffix; }


// The real core with two projects sharing one folder; each test sets the run commands it needs.
class ProjectRunTest : public ::testing::Test {
protected:
    // No run_cmd is written, so u stays without a command unless a test sets one.
    ProjectRunTest()
    {
        std::filesystem::create_directories(project());
        core.write(core.data_dir() / "config.json",
            Json { { "teams",
                       { { { "id", "t" }, { "cwd", project().string() } },
                           { { "id", "u" }, { "cwd", project().string() } } } } }
                .dump());
    }

    ~ProjectRunTest() override
    {
        // Skipped when start was never called.
        if (!m_started)
            return;
        // Nothing a failed test started may outlive it.
        auto state = core.state();
        // Signals each whole process group from a copy of the table, so background children die
        // together with their shell.
        for (auto const& [team, run] : state->project_runs.copy())
            (void)run.child.signal_group(SIGKILL);
        EXPECT_TRUE(eventually([&] { return state->project_runs.lock()->empty(); }));
    }

    void start()
    {
        core.start();
        m_started = true;
    }

    std::filesystem::path project() const { return core.home() / "project"; }

    // Edits the in-memory config directly, and the next run_start for that team picks up the new
    // command, which the second-start test relies on.
    void set_command(std::string const& team, std::string const& command)
    {
        for (auto& candidate : core.state()->config.lock()->teams) {
            if (candidate.id == team)
                candidate.run_cmd = command;
        }
    }

    /// The payloads of every event `name` received so far, in order.
    std::vector<Json> payloads(std::string const& name)
    {
        std::vector<Json> found;
        for (auto const& event : core.app().events()) {
            if (event["event"] == name)
                found.push_back(event["payload"]);
        }
        return found;
    }

    /// Every "runlog" line of `team` received so far, in order.
    std::vector<std::string> runlog(std::string const& team)
    {
        std::vector<std::string> lines;
        for (auto const& payload : payloads("runlog")) {
            if (payload["team"] == team)
                lines.push_back(payload["line"].get<std::string>());
        }
        return lines;
    }

    bool saw_line(std::string const& team, std::string const& line)
    {
        return eventually([&] {
            auto lines = runlog(team);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }

    /// Waits until the run has left the table and the page has been told so.
    bool ended(std::string const& team)
    {
        // Requires both that the table has lost the team and that the latest runs event omits it,
        // so a test does not read the log before the page has seen the end.
        return eventually([&] {
            auto runs = payloads("runs");
            return !core.state()->project_runs.lock()->contains(team) && !runs.empty()
                && !runs.back().contains(team);
        });
    }

    /// The process id the page was given for the team's active run.
    pid_t run_pid(std::string const& team)
    {
        // Reads the pid from get_state, giving 0 when the team has no active run.
        auto runs = core.invoke("get_state").value["runs"];
        return runs.contains(team) ? runs[team]["pid"].get<pid_t>() : 0;
    }

    Json invoke(std::string const& command, std::string const& team)
    {
        auto answer = core.invoke(command, { { "team", team } });
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.value;
    }

    CoreApp core;

private:
    bool m_started { false };
};

TEST_F(ProjectRunTest, LogsTheCleanedOutputWithTheLoginPathAndEndsWithTheExitStatus)
{
    // The login shell captured at start puts this folder on PATH; the run must see it.
    auto tools = core.home() / "tools";
    core.write(tools / "velmora-probe", "#!/bin/sh\necho probe found\n");
    std::filesystem::permissions(tools / "velmora-probe", std::filesystem::perms::owner_all);
    core.write(core.home() / ".profile", "export PATH=\"" + tools.string() + ":$PATH\"\n");
    start();
    // The output covers colour codes, a CR LF ending, an empty line, a lone carriage return inside
    // a line, the FORCE_COLOR value, a program found only through the login PATH, standard error,
    // and a last line without a line feed.
    std::string const command
        = "printf '\\033[32mok\\033[0m\\r\\n\\nprogress 1\\rprogress 2\\n'; echo \"color=$FORCE_COLOR\"; "
          "velmora-probe; echo oops >&2; printf last; exit 3";
    // The surrounding spaces and the trailing line feed must be trimmed, since the $ line and the
    // runs entry both show command without them.
    set_command("t", "  " + command + " \n");

    EXPECT_EQ(invoke("run_start", "t"), nullptr);
    auto first_runs = core.app().wait_event("runs");
    ASSERT_TRUE(first_runs);
    ASSERT_TRUE(first_runs->contains("t"));
    auto const& entry = (*first_runs)["t"];
    // Comparing dumps also checks key order, which Json equality would ignore.
    EXPECT_EQ(entry.dump(), Json({ { "pid", entry["pid"] }, { "cmd", command } }).dump()) << "pid first, then cmd";
    EXPECT_GT(entry["pid"].get<int>(), 0);

    ASSERT_TRUE(ended("t"));
    // Colour codes are removed, CR LF is one line end, the lone carriage return stays, FORCE_COLOR
    // is 0, standard error is merged in order, and the unterminated last text is kept before the
    // end line with exit code 3.
    std::vector<std::string> const expected = {
        "$ " + command, "ok", "", "progress 1\rprogress 2", "color=0", "probe found", "oops", "last",
        end_line("exit status: 3"),
    };
    EXPECT_EQ(runlog("t"), expected);
    EXPECT_EQ(payloads("runs").back(), Json::object());
    EXPECT_EQ(invoke("run_log", "t"), Json::array()) << "an ended run keeps no log";
}

TEST_F(ProjectRunTest, RefusesUnknownProjectsMissingCommandsAndFoldersWithoutStartingAnything)
{
    start();
    // Each added project has a command, so only its folder can cause the refusal.
    auto add_project = [&](std::string id, std::string cwd) {
        Team project;
        project.id = std::move(id);
        project.cwd = std::move(cwd);
        project.run_cmd = "echo hi";
        core.state()->config.lock()->teams.push_back(project);
    };
    add_project("gone", (core.home() / "missing").string());
    // An empty folder path fails the same way as a missing folder.
    add_project("nowhere", "");
    add_project("file", (core.data_dir() / "config.json").string());
    // A command of only white space counts as no command, like u's, which was never set.
    set_command("t", " \n\t ");
    struct Case {
        char const* team;
        std::string failure;
    };
    Case const cases[] = {
        { "nobody", "ไม่พบโปรเจกต์" },
        { "t", "ยังไม่ได้ตั้งคำสั่งรันโปรเจกต์" },
        { "u", "ยังไม่ได้ตั้งคำสั่งรันโปรเจกต์" },
        { "gone", "รันไม่ได้: No such file or directory (os error 2)" },
        { "nowhere", "รันไม่ได้: No such file or directory (os error 2)" },
        { "file", "รันไม่ได้: Not a directory (os error 20)" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.team);
        auto answer = core.invoke("run_start", { { "team", row.team } });
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, row.failure);
    }
    // Without a team key, the command fails argument checking before any project lookup.
    auto missing = core.invoke("run_start", Json::object());
    EXPECT_EQ(missing.error, "invalid args `team` for command `run_start`: command run_start missing required key team");
    // No refusal may leave a table entry or send any event.
    EXPECT_TRUE(core.state()->project_runs.lock()->empty());
    EXPECT_TRUE(payloads("runs").empty());
    EXPECT_TRUE(payloads("runlog").empty());
}

TEST_F(ProjectRunTest, StopEndsTheWholeProcessGroupAndLogsTheSignal)
{
    start();
    set_command("t", "sleep 100 & echo started; wait");
    invoke("run_start", "t");
    ASSERT_TRUE(saw_line("t", "started"));
    // The test treats the pid given to the page as the id of the run's process group.
    pid_t group = run_pid("t");
    ASSERT_GT(group, 0);
    EXPECT_GE(test::live_members_of_group(group), 2) << "the shell and its background sleep";

    EXPECT_EQ(invoke("run_stop", "t"), nullptr);
    ASSERT_TRUE(ended("t"));
    EXPECT_EQ(runlog("t").back(), end_line("signal: 15 (SIGTERM)"));
    EXPECT_TRUE(eventually([&] { return test::live_members_of_group(group) == 0; })) << "the background sleep ended too";

    // Stopping again, or a project that never ran, does nothing at all.
    auto events_before = core.app().events().size();
    EXPECT_EQ(invoke("run_stop", "t"), nullptr);
    EXPECT_EQ(invoke("run_stop", "u"), nullptr);
    EXPECT_EQ(invoke("run_log", "u"), Json::array());
    EXPECT_EQ(core.app().events().size(), events_before);
}

TEST_F(ProjectRunTest, ARunThatIgnoresTermStaysActiveUntilItEndsByItself)
{
    start();
    // The shell notes each TERM and goes on: the note shows the stop has reached it.
    set_command("t", "trap 'echo term' TERM; echo ready; while [ ! -e release ]; do sleep 0.05; done; echo bye");
    invoke("run_start", "t");
    ASSERT_TRUE(saw_line("t", "ready"));

    EXPECT_EQ(invoke("run_stop", "t"), nullptr);
    EXPECT_EQ(invoke("run_stop", "t"), nullptr) << "a stop may be repeated";
    ASSERT_TRUE(saw_line("t", "term"));
    // The stop only delivers TERM, so the entry stays until the shell exits by itself.
    EXPECT_TRUE(core.state()->project_runs.lock()->contains("t"));
    // The log goes on (the shell may also say that TERM ended its sleep), without an end.
    auto log = invoke("run_log", "t");
    ASSERT_GE(log.size(), 3u);
    // log[0] is the $ line with the command, so ready comes second.
    EXPECT_EQ(log[1], "ready");
    for (auto const& line : log)
        EXPECT_FALSE(line.get<std::string>().starts_with(end_prefix)) << line;

    core.write(project() / "release", "");
    ASSERT_TRUE(ended("t"));
    auto lines = runlog("t");
    ASSERT_GE(lines.size(), 2u);
    // The line before the end line is bye, so the end comes only after the shell's last output.
    EXPECT_EQ(lines[lines.size() - 2], "bye");
    EXPECT_EQ(lines.back(), end_line("exit status: 0"));
}

TEST_F(ProjectRunTest, ASecondStartStopsTheFirstRunAndKeepsTheNewEntry)
{
    start();
    // The first run takes its time to end, so its reader finishes only after the second run
    // has taken the table entry.
    set_command("t", "trap 'sleep 0.3; exit 5' TERM; echo first; while :; do sleep 0.05; done");
    invoke("run_start", "t");
    ASSERT_TRUE(saw_line("t", "first"));
    // Kept to show later that the table holds a different process.
    pid_t first = run_pid("t");

    std::string const second = "echo second; while [ ! -e release ]; do sleep 0.05; done";
    set_command("t", second);
    // Starting again while t runs stops the first run and records the second under the same key.
    EXPECT_EQ(invoke("run_start", "t"), nullptr);
    // The first run's reader still reports its end under the same project ...
    ASSERT_TRUE(saw_line("t", "second"));
    ASSERT_TRUE(saw_line("t", end_line("exit status: 5")));
    // ... and leaves the newer entry alone, whose log is the second run's only.
    EXPECT_TRUE(eventually([&] { return payloads("runs").size() >= 3; })) << "first start, second start, first end";
    auto runs = payloads("runs").back();
    ASSERT_TRUE(runs.contains("t"));
    EXPECT_EQ(runs["t"]["cmd"], second);
    EXPECT_NE(runs["t"]["pid"].get<pid_t>(), first);
    // The log was replaced at the second start, so nothing of the first run, not even its end
    // line, is in it.
    EXPECT_EQ(invoke("run_log", "t"), Json({ "$ " + second, "second" }));

    core.write(project() / "release", "");
    ASSERT_TRUE(ended("t"));
    EXPECT_EQ(runlog("t").back(), end_line("exit status: 0"));
}

TEST_F(ProjectRunTest, TheLogKeepsTheLast600Lines)
{
    start();
    set_command("t", "i=1; while [ $i -le 650 ]; do echo line $i; i=$((i+1)); done; "
                     "while [ ! -e release ]; do sleep 0.05; done");
    invoke("run_start", "t");
    ASSERT_TRUE(saw_line("t", "line 650"));

    auto log = invoke("run_log", "t");
    // 651 lines were logged, the $ line and 650 echoes, and keeping the last 600 drops the first
    // 51.
    ASSERT_EQ(log.size(), 600u);
    EXPECT_EQ(log.front(), "line 51") << "the $ line and lines 1 to 50 are gone";
    EXPECT_EQ(log.back(), "line 650");
    EXPECT_EQ(runlog("t").size(), 651u) << "the page got every line";

    core.write(project() / "release", "");
    ASSERT_TRUE(ended("t"));
}

TEST_F(ProjectRunTest, InvalidUtf8AndVeryLongLinesDoNotEndTheReading)
{
    start();
    // \377 is a byte that is invalid in UTF-8, and the 300000 x characters form a single line
    // until echo ends it.
    set_command("t", "printf 'a\\377b\\n'; head -c 300000 /dev/zero | tr '\\0' x; echo; echo after");
    invoke("run_start", "t");
    ASSERT_TRUE(ended("t"));
    auto lines = runlog("t");
    ASSERT_EQ(lines.size(), 6u);
    // The invalid byte arrives as the UTF-8 encoding of U+FFFD, the replacement character.
    EXPECT_EQ(lines[1], "a\xef\xbf\xbd" "b");
    // The long line comes through split into two lines rather than dropped, and the two pieces
    // join back into the whole.
    EXPECT_EQ(lines[2] + lines[3], std::string(300000, 'x'));
    EXPECT_EQ(lines[4], "after");
    EXPECT_EQ(lines[5], end_line("exit status: 0"));
}

TEST_F(ProjectRunTest, ExitStopsEveryActiveRun)
{
    start();
    set_command("t", "sleep 100 & echo started; wait");
    // exec makes sleep replace the shell, so u's group holds a single process, while t's holds a
    // shell with a background child.
    set_command("u", "echo started; exec sleep 100");
    invoke("run_start", "t");
    invoke("run_start", "u");
    ASSERT_TRUE(saw_line("t", "started"));
    ASSERT_TRUE(saw_line("u", "started"));
    pid_t groups[] = { run_pid("t"), run_pid("u") };

    // Stopping the app must end both groups and empty the table without any run_stop.
    core.app().stop();
    for (pid_t group : groups) {
        SCOPED_TRACE(group);
        EXPECT_TRUE(eventually([&] { return test::live_members_of_group(group) == 0; }));
    }
    EXPECT_TRUE(eventually([&] { return core.state()->project_runs.lock()->empty(); }));
}

} // namespace
} // namespace velmora
