#include "core_app.h"
#include "support/patience.h"
#include "tools/child_process.h"
#include "tools/process_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace velmora {
namespace {

using testing::CoreApp;
using testing::eventually;


// Spawns /bin/sh with the given arguments and grouping, and throws on failure so a test never goes
// on without its child.
Child start(std::vector<std::string> args, Grouping grouping)
{
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = std::move(args);
    options.grouping = grouping;
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(child.error().message);
    return std::move(child).value();
}

TEST(Shutdown, StopsMembersRunsAndTerminalsThroughTheirHandlesAfterSavingPendingMessages)
{
    CoreApp core;
    core.write(core.data_dir() / "config.json", R"({"teams":[{"id":"t","agents":[{"id":"a"},{"id":"b"}]}]})");
    core.start();
    auto state = core.state();

    // The run leaves one sleep in the background, so only a signal to the whole process group, not
    // to the shell alone, ends both.
    Child run = start({ "-c", "sleep 100 & sleep 100" }, Grouping::NewGroup);
    Child member_tool = start({ "-c", "exec sleep 100" }, Grouping::NewGroup);
    Child terminal_shell = start({ "-c", "exec sleep 100" }, Grouping::NewSession);
    // Waits until both sleeps are live in the group, so the later check that the group is empty
    // covers the background one too.
    ASSERT_TRUE(eventually([&] { return test::live_members_of_group(run.pid()) >= 2; })) << "both sleeps";

    state->project_runs.lock()->emplace("t", ProjectRun { "sleep 100", run.ref(), {} });
    {
        auto runs = state->member_runs.lock();
        auto& running = (*runs)["t/a"];
        running.running = true;
        running.child = member_tool.ref();
        // This queued message must be found in pending.json after stop.
        running.queue.push_back(Inbox { "you", "ยังรออยู่", 0, true, false, {} });
        (*runs)["t/b"].running = true; // its tool has not started yet: nothing to stop
    }
    // The write end stands for the session's side of the terminal; the test keeps the read end to
    // see it closed.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    UniqueFd terminal_reader(pipe_ends[0]);
    state->terminal_sessions.lock()->emplace("term1", TerminalSession { "t", "sh", terminal_shell.ref(), UniqueFd(pipe_ends[1]), {}, {} });

    core.app().stop();

    EXPECT_TRUE(state->shutting_down.load());
    auto pending = read_file(core.data_dir() / "pending.json");
    ASSERT_TRUE(pending.ok()) << pending.error().message;
    EXPECT_NE(pending->find("ยังรออยู่"), std::string::npos);

    EXPECT_TRUE(state->member_runs.lock()->at("t/a").stop_requested);
    EXPECT_TRUE(state->member_runs.lock()->at("t/b").stop_requested);
    auto member_end = member_tool.wait();
    ASSERT_TRUE(member_end.ok());
    EXPECT_EQ(member_end->kind, ExitStatus::Kind::Signaled);
    EXPECT_EQ(member_end->code, SIGTERM);

    auto run_end = run.wait();
    ASSERT_TRUE(run_end.ok());
    EXPECT_EQ(run_end->code, SIGTERM);
    EXPECT_TRUE(eventually([&] { return test::live_members_of_group(run.pid()) == 0; })) << "the background sleep ended too";
    EXPECT_EQ(state->project_runs.lock()->count("t"), 1u) << "the run's reader removes its entry";

    EXPECT_TRUE(state->terminal_sessions.lock()->empty());
    auto terminal_end = terminal_shell.wait();
    ASSERT_TRUE(terminal_end.ok());
    EXPECT_EQ(terminal_end->code, SIGHUP) << "closing hangs up the shell";
    char byte;
    // A read of 0 bytes is end of file on the pipe.
    EXPECT_EQ(::read(terminal_reader.get(), &byte, 1), 0) << "the session's end of the terminal was closed";
}

} // namespace
} // namespace velmora
