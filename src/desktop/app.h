#pragma once

#include "base/json.h"
#include "base/json_text_writer.h"
#include "base/result.h"

#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

namespace velmora::desktop {

class AppCore;
class Backend;

/// What a command answers with: a value, or a value already written as JSON text, which goes
/// into the reply as it is, neither parsed nor copied again.
using AnswerValue = std::variant<Json, JsonText>;

/// Answers one page command exactly once: the first call of `resolve` or `reject` wins, later
/// ones are ignored. Copies share the answer, so a reply can move into a task on another thread.
/// When the last copy goes away unanswered, the reply rejects itself with `unanswered_text`, so
/// the page never waits forever. The sink may be called on any thread.
class Reply {
public:
    using Sink = std::function<void(bool ok, AnswerValue value)>;
    explicit Reply(Sink sink, std::string unanswered_text = "The command ended without an answer");

    void resolve(Json value) const;
    /// Resolves with a value already written as text, which must be one whole JSON value. (A
    /// template only so that a braced list such as `{ { "key", 1 } }` still means a Json.)
    template<std::same_as<JsonText> Text>
    void resolve(Text text) const { resolve_text(std::move(text)); }
    void reject(std::string message) const;
    bool answered() const;

private:
    void resolve_text(JsonText text) const;

    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

/// One page command as the page sent it.
struct CommandCall {
    std::string name;
    Json args; // always an object; keys the command does not read are ignored
    Reply reply;
};

enum class CommandOutcome {
    Handled,    // answered, or a task that will answer it was started
    NotHandled, // unknown name: the framework answers "Command <name> not found"
};

/// Run events delivered to the run-event callback on the main thread.
enum class RunEvent {
    Ready,         // the setup hook succeeded; commands are dispatched from now on
    ExitRequested, // `App::exit` was called; the loop ends right after this event
    Exit,          // delivered once, last, after the loop ended and before `run` returns
};

/// A window of the application, looked up by label. Calls are posted to the main thread; they
/// never block the caller.
class Window {
public:
    Window(std::shared_ptr<AppCore> core, std::string label);
    std::string const& label() const { return m_label; }
    void set_title(std::string title) const;
    void hide() const;
    void show() const;
    void request_attention() const;
    void set_badge(std::optional<int64_t> count) const;

    /// Whether the window shows the page in a web view of its own.
    bool has_webview() const;

    /// Evaluates a script in the window's page, once the page has loaded; its value is dropped.
    /// Fails when the window has no web view or the event loop has ended.
    Status evaluate_script(std::string script) const;

private:
    std::shared_ptr<AppCore> m_core;
    std::string m_label;
};

/// The application handle: cheap to copy, usable from any thread.
class App {
public:
    explicit App(std::shared_ptr<AppCore> core);

    /// Sends a named event to the page. Thread-safe and non-blocking; events (and command
    /// replies) reach the page in the order they were emitted.
    void emit(std::string_view event, Json payload) const;

    /// `emit` of a payload that is already JSON text (a large one need not be built again).
    void emit_text(std::string_view event, JsonText payload) const;

    /// `emit` of output of a terminal or a run (`of` names which) that the page can read again
    /// later: while the page is away, the oldest such events may give way, replaced by one
    /// "output_dropped" event that names whose output is missing.
    void emit_output(std::string_view event, std::string_view of, Json payload) const;

    /// The window with this label, if the application has one.
    std::optional<Window> window(std::string_view label) const;

    /// The platform's application-data folder for the application's identifier
    /// ($XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>).
    Result<std::filesystem::path> app_data_dir() const;

    /// Registers shared state for command handlers and the exit callback to find; a second
    /// registration of the same type is ignored.
    template<typename T>
    void manage(std::shared_ptr<T> state) const { manage_erased(typeid(T), std::move(state)); }

    /// The registered state of type T, or null when none is registered yet.
    template<typename T>
    std::shared_ptr<T> try_state() const { return std::static_pointer_cast<T>(state_erased(typeid(T))); }

    /// Runs `task` on the async task pool. Tasks may block (they wait on tools, databases and
    /// the owner); the pool grows rather than letting one waiting task starve the others.
    /// An exception escaping a task is printed to standard error.
    void spawn_task(std::function<void()> task) const;

    /// Asks the event loop to end with `code`: ExitRequested is delivered on the loop, then the
    /// loop ends and the Exit event follows. Thread-safe.
    void exit(int code) const;

    /// Ends the application like `exit` with `restart_exit_code`, then starts the executable
    /// again from the path it was started from (where an update has put the new one), with the
    /// same arguments and environment. Thread-safe.
    void restart() const;

    std::shared_ptr<AppCore> const& core() const { return m_core; }

private:
    void manage_erased(std::type_index, std::shared_ptr<void>) const;
    std::shared_ptr<void> state_erased(std::type_index) const;

    std::shared_ptr<AppCore> m_core;
};

/// The window the manifest describes.
struct WindowSpec {
    std::string label { "main" };
    std::string title;
    int width { 0 };
    int height { 0 };
    int min_width { 0 };
    int min_height { 0 };
    std::string background { "#000000" };
    bool resizable { true };
    bool visible { true };
};

/// An image for a window's title bar and task switcher: 8-bit RGBA pixels, row by row.
struct WindowIcon {
    int width { 0 };
    int height { 0 };
    std::span<unsigned char const> rgba;
};

/// What the application is built from: identity, package information, the window and the
/// page's assets.
struct AppContext {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::string description;
    std::string authors;
    /// The icon of every window that does not set its own; none when empty.
    WindowIcon default_icon;
    std::vector<WindowSpec> windows;
    /// Operations the page may ask of the framework (dialogs, opener, window calls).
    std::vector<std::string> capabilities;
};

/// The exit code with which the event loop ends for a restart.
inline constexpr int restart_exit_code = 2147483647;

using CommandHandler = std::function<CommandOutcome(CommandCall&)>;
/// A command handler that also receives the application handle, to reach managed state, emit
/// events and spawn tasks.
using AppCommandHandler = std::function<CommandOutcome(App const&, CommandCall&)>;
using SetupHook = std::function<Status(App&)>;
using RunEventCallback = std::function<void(App&, RunEvent)>;

/// Assembles the application and runs its event loop on the calling thread.
class Builder {
public:
    Builder& command_handler(CommandHandler);
    Builder& command_handler(AppCommandHandler);
    Builder& setup(SetupHook);
    Builder& on_run_event(RunEventCallback);

    /// Builds the application on the given back end (window, page host or headless) and starts
    /// the back end; call it on the thread that will call `run`.
    Result<App> build(AppContext, std::unique_ptr<Backend>);

private:
    AppCommandHandler m_handler;
    SetupHook m_setup;
    RunEventCallback m_run_event;
};

/// Runs the event loop of a built application until it exits; returns the exit code.
/// The setup hook runs first, inside the loop (commands that arrive earlier wait for it), then
/// Ready, then commands and run events are dispatched. When the setup hook fails, "setup
/// failed: <error>" goes to standard error and the loop ends with code 1. The Exit event comes
/// last, on the calling thread, after the loop has ended. After a `restart` it does not return
/// unless the new start fails (code 1).
int run(App&);

} // namespace velmora::desktop
