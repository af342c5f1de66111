#pragma once

#include "base/json.h"
#include "desktop/app.h"
#include "desktop/headless_backend.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::desktop::testing {

/// An application on the headless back end, running on a background thread that plays the
/// main thread, for tests that drive page commands in-process:
///
///     TestApp app({ .handler = command_dispatcher, .setup = my_setup });
///     auto answer = app.invoke("get_state", { { "team", "t1" } });
///     ASSERT_TRUE(answer.ok) << answer.error;
///     EXPECT_EQ(answer.value["paused"], Json::array());
///     auto event = app.wait_event("config"); // or app.events() for all so far
///
/// Commands sent before the setup hook has run wait for it, as with the real back ends.
/// The destructor ends the application (exit code 0) and joins its thread; tasks still running
/// on the task pool keep the application's core alive until they end.
class TestApp {
public:
    /// Identifier "dev.velmora.test" and one visible window "main" titled "Velmora".
    static AppContext default_context();

    struct Options {
        AppCommandHandler handler {}; // (App const&, CommandCall&), e.g. the command dispatcher
        SetupHook setup {};
        RunEventCallback on_run_event {};
        AppContext context = default_context();
    };

    /// What the page received for one command: ok with `value`, or not ok with `error`.
    struct Answer {
        bool ok { false };
        Json value;
        std::string error;
    };

    /// Builds the application and starts its loop; throws std::runtime_error when the build fails.
    explicit TestApp(Options options);
    ~TestApp();
    TestApp(TestApp const&) = delete;
    TestApp& operator=(TestApp const&) = delete;

    /// How long the waits below give up after by default: only a broken run takes that long; a
    /// loaded 2-core machine running sanitizer builds may take tens of seconds for a command that
    /// starts provider tools.
    static constexpr std::chrono::milliseconds patience = std::chrono::seconds(120);

    /// Sends a command and waits for its answer; a missing answer after `timeout` comes back as
    /// not ok with the error "no answer within the time-out". Any thread.
    Answer invoke(std::string_view cmd, Json args = Json::object(),
        std::chrono::milliseconds timeout = patience);

    /// Sends a command without waiting; returns its id for `wait_answer`. Any thread.
    uint64_t send(std::string_view cmd, Json args = Json::object());

    /// Waits for the answer to the command with this id.
    Answer wait_answer(uint64_t id, std::chrono::milliseconds timeout = patience);

    /// Every event message {"event","payload"} the page received so far, in order. Events a
    /// command emitted before answering are there once `invoke` has returned.
    std::vector<Json> events() const;

    /// Waits for the first event named `name` (counting those already received); its payload.
    std::optional<Json> wait_event(std::string_view name, std::chrono::milliseconds timeout = patience) const;

    /// Ends the application with `code` (unless it ended already) and returns run's exit code.
    int stop(int code = 0);

    App& app() { return *m_app; }
    HeadlessBackend& backend() { return *m_backend; }

private:
    HeadlessBackend* m_backend { nullptr };
    std::optional<App> m_app;
    std::thread m_loop;
    int m_exit_code { 0 };
    std::atomic<uint64_t> m_next_id { 1 };
};

} // namespace velmora::desktop::testing
