#pragma once

#include "base/guarded.h"
#include "desktop/app.h"
#include "desktop/backend.h"
#include "desktop/core.h"
#include "desktop/task_pool.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace velmora::desktop {

/// The framework's core behind every `App` handle. Everything that reaches the page, events and
/// command replies alike, goes through one ordered outgoing queue that the back end's loop
/// drains, so the page sees messages in the order they were produced.
class FrameworkCore final : public AppCore {
public:
    struct Hooks {
        AppCommandHandler command_handler;
        SetupHook setup;
        RunEventCallback run_event;
    };

    FrameworkCore(AppContext context, Hooks hooks, std::unique_ptr<Backend> backend);

    void handle_command(uint64_t id, std::string name, Json args) override;
    AppContext const& context() const override { return m_context; }

    /// Starts the back end (window or host) from the context; called once by the builder.
    Status start_backend();

    /// Runs setup, the loop and the exit event on the calling thread; returns the exit code.
    int run();

    /// Serializes the event now and queues it behind everything sent before. Any thread.
    void emit(std::string_view event, Json payload);

    /// `emit` of a payload that is already JSON text, sent as it is, not copied again.
    void emit_text(std::string_view event, JsonText payload);

    /// `emit` of a terminal's or a run's output, marked as such for the way to the page.
    void emit_output(std::string_view event, std::string_view of, Json payload);

    /// Whether the back end has a window with this label. Any thread.
    bool has_window(std::string_view label) const;

    /// Posts a window operation to the loop. Any thread.
    void post_window_op(std::string label, WindowOp op);

    /// Whether the window shows the page in a web view of its own. Any thread.
    bool has_webview(std::string_view label) const;

    /// Posts a script for the window's web view; fails when there is none or the loop has
    /// ended. Any thread.
    Status evaluate_script(std::string label, std::string script);

    /// Registers state of a type; a later registration of the same type is ignored.
    void manage(std::type_index type, std::shared_ptr<void> state);

    /// The registered state of a type, or null.
    std::shared_ptr<void> state(std::type_index type);

    /// Runs a task on the task pool.
    void spawn_task(std::function<void()> task);

    /// Asks the loop to deliver ExitRequested and end with `code`. Any thread.
    void exit(int code);

    /// Ends the loop like `exit(restart_exit_code)` and starts the executable afresh once the
    /// Exit event has run. Any thread.
    void restart();

private:
    void send(OutgoingMessage message);
    void drain();
    void dispatch(uint64_t id, std::string name, Json args);
    void finish_setup();
    void deliver(RunEvent event);
    std::weak_ptr<FrameworkCore> weak_self();

    struct Outbox {
        std::deque<OutgoingMessage> messages;
        bool drain_posted { false };
    };
    struct EarlyCommand {
        uint64_t id;
        std::string name;
        Json args;
    };

    AppContext m_context;
    Hooks m_hooks;
    std::unique_ptr<Backend> m_backend;
    TaskPool m_tasks;
    Guarded<Outbox> m_outbox;
    Guarded<std::unordered_map<std::type_index, std::shared_ptr<void>>> m_states;

    // The executable as it was started; a restart starts whatever is at this path then.
    std::filesystem::path m_executable;
    std::atomic<bool> m_restart_requested { false };
    std::atomic<bool> m_loop_ended { false };

    // Loop thread only: commands that arrived before setup finished wait here.
    bool m_setup_done { false };
    std::vector<EarlyCommand> m_early_commands;
};

} // namespace velmora::desktop
