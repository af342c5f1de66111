/*
 * Drives a built App through run() with a HeadlessBackend and records the order in which the core
 * calls its setup, command and run-event hooks. The first test ends a run in three ways. It checks
 * the journal, the exit code, the thread that gets the Exit event, and the setup-failure message
 * on stderr, then uses the handle after the loop. The second test checks that window operations
 * and state managed during setup reach the back end and the command handler.
 */
#include "desktop/headless_backend.h"
#include "desktop/testing/test_app.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace velmora::desktop {
namespace {

// What the application did, in order, as seen by its hooks.
class Journal {
public:
    void add(std::string entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    // Returns a copy taken under the lock, so the caller can compare it after the run without
    // holding the mutex.
    std::vector<std::string> entries()
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Gives each RunEvent the text that the expected journals use; the final return covers a value
// outside the listed enumerators.
char const* name_of(RunEvent event)
{
    switch (event) {
    case RunEvent::Ready:
        return "ready";
    case RunEvent::ExitRequested:
        return "exit requested";
    case RunEvent::Exit:
        return "exit";
    }
    return "?";
}

TEST(AppRun, SetupComesBeforeEveryCommandAndTheExitEventComesOnceLastOnTheRunningThread)
{
    enum class Ending { CommandCallsExit, SetupFails, BackEndQuits };
    struct Case {
        char const* name;
        Ending ending;
        std::vector<std::string> journal;
        int exit_code;
    };
    // The journals fix the order: setup comes first, then ready, then the queued commands in send
    // order. app.exit(7) in the second command adds exit requested, followed by a single exit. A
    // failing setup skips ready and the commands and ends with code 1.
    std::vector<Case> const cases {
        { "a command asks to exit", Ending::CommandCallsExit,
            { "setup", "ready", "command first", "command second", "exit requested", "exit" }, 7 },
        { "the setup hook fails", Ending::SetupFails, { "setup", "exit" }, 1 },
        { "the back end ends the loop", Ending::BackEndQuits, { "setup", "ready", "exit" }, 3 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        Journal journal;
        std::thread::id exit_thread;
        // The builder takes ownership of the back end, so a raw pointer is kept for sending
        // commands and for quitting from the hook.
        auto backend_owned = std::make_unique<HeadlessBackend>();
        auto* backend = backend_owned.get();
        Builder builder;
        builder
            .setup([&](App&) -> Status {
                journal.add("setup");
                if (row.ending == Ending::SetupFails)
                    return make_error("no data folder");
                return Ok {};
            })
            .command_handler([&](App const& app, CommandCall& call) {
                journal.add("command " + call.name);
                call.reply.resolve(nullptr);
                if (call.name == "second")
                    app.exit(7);
                return CommandOutcome::Handled;
            })
            .on_run_event([&](App&, RunEvent event) {
                journal.add(name_of(event));
                if (event == RunEvent::Exit)
                    exit_thread = std::this_thread::get_id();
                // Quitting from the back end on Ready ends the loop with code 3 without any exit
                // request, so that journal has no exit requested entry.
                if (event == RunEvent::Ready && row.ending == Ending::BackEndQuits)
                    backend->quit(3);
            });
        auto app = builder.build(testing::TestApp::default_context(), std::move(backend_owned));
        ASSERT_TRUE(app.ok()) << app.error().message;
        // Sent before the loop runs, so they are queued ahead of everything the core posts.
        if (row.ending != Ending::BackEndQuits) {
            backend->send_command(1, "first", Json::object());
            backend->send_command(2, "second", Json::object());
        }

        ::testing::internal::CaptureStderr();
        // stderr is captured only around run(), where a failing setup is reported.
        int code = run(*app);
        std::string errors = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(code, row.exit_code);
        EXPECT_EQ(journal.entries(), row.journal);
        // The Exit event must arrive on the thread that called run(), which is this test's thread.
        EXPECT_EQ(exit_thread, std::this_thread::get_id());
        EXPECT_EQ(errors.find("setup failed: no data folder\n") != std::string::npos, row.ending == Ending::SetupFails)
            << errors;
        // Using the handle after the loop ended must be harmless.
        app->emit("late", 1);
        app->exit(0);
        app->window("main")->set_title("late");
    }
}

TEST(AppRun, WindowOperationsReachTheBackEndAndStateIsSharedWithCommands)
{
    testing::TestApp test({
        .handler = [](App const& app, CommandCall& call) {
            auto counter = app.try_state<int>();
            call.reply.resolve(counter ? Json(*counter) : Json(nullptr));
            return CommandOutcome::Handled;
        },
        .setup = [](App& app) -> Status {
            app.manage(std::make_shared<int>(41));
            app.manage(std::make_shared<int>(99)); // ignored: the first registration stays
            // State of a type never managed and a window never created must both come back empty;
            // either one turns into a setup error here.
            if (app.try_state<double>() || app.window("settings"))
                return make_error("found what was never made");
            auto main = app.window("main");
            if (!main)
                return make_error("no main window");
            main->hide();
            main->set_title("Velmora — TEST COPY");
            main->set_badge(3);
            main->request_attention();
            // The two requests are not merged: the back end is expected to count 2.
            main->request_attention();
            return Ok {};
        },
    });

    // Operations posted during setup are applied before any command is dispatched.
    auto answer = test.invoke("count");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, 41);
    auto main = test.backend().window("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->hidden);
    EXPECT_EQ(main->title, "Velmora — TEST COPY");
    EXPECT_EQ(main->badge, 3);
    EXPECT_EQ(main->attention_requests, 2);
    EXPECT_FALSE(test.backend().window("settings"));
}

} // namespace
} // namespace velmora::desktop
