/*
 * Implements the public application handles by forwarding each call to the FrameworkCore that
 * every handle holds. Window and App keep a shared AppCore, and checked verifies at construction
 * that it is a FrameworkCore, which lets framework downcast with static_cast afterwards. Window
 * operations are posted by label rather than performed here. Builder only collects the command
 * handler, setup hook and run-event callback. build hands them to a new core, starts its back end
 * and wraps the core in an App, and run enters that core's loop.
 */
#include "desktop/app.h"

#include "desktop/app_data_dir.h"
#include "desktop/backend.h"
#include "desktop/framework_core.h"

#include <cstdio>
#include <cstdlib>

namespace velmora::desktop {
namespace {

// Handles are only ever made from the framework's own core; anything else is a programming
// error that would otherwise surface later as a bad cast.
std::shared_ptr<AppCore> checked(std::shared_ptr<AppCore> core)
{
    // A null core also fails this test, because dynamic_cast of null yields null.
    if (!dynamic_cast<FrameworkCore*>(core.get())) {
        std::fprintf(stderr, "desktop: an application handle needs the framework's own core\n");
        std::abort();
    }
    return core;
}

FrameworkCore& framework(std::shared_ptr<AppCore> const& core)
{
    // The unchecked cast relies on every App and Window constructor having passed its core through
    // checked.
    return static_cast<FrameworkCore&>(*core);
}

} // namespace

Window::Window(std::shared_ptr<AppCore> core, std::string label)
    : m_core(checked(std::move(core)))
    , m_label(std::move(label))
{
}

void Window::set_title(std::string title) const
{
    // The third field is the badge count, left empty for every operation but SetBadge.
    framework(m_core).post_window_op(m_label, { WindowOp::Kind::SetTitle, std::move(title), {} });
}

void Window::hide() const
{
    framework(m_core).post_window_op(m_label, { WindowOp::Kind::Hide, {}, {} });
}

void Window::show() const
{
    framework(m_core).post_window_op(m_label, { WindowOp::Kind::Show, {}, {} });
}

void Window::request_attention() const
{
    framework(m_core).post_window_op(m_label, { WindowOp::Kind::RequestAttention, {}, {} });
}

void Window::set_badge(std::optional<int64_t> count) const
{
    framework(m_core).post_window_op(m_label, { WindowOp::Kind::SetBadge, {}, count });
}

bool Window::has_webview() const
{
    return framework(m_core).has_webview(m_label);
}

Status Window::evaluate_script(std::string script) const
{
    return framework(m_core).evaluate_script(m_label, std::move(script));
}

App::App(std::shared_ptr<AppCore> core)
    : m_core(checked(std::move(core)))
{
}

void App::emit(std::string_view event, Json payload) const
{
    framework(m_core).emit(event, std::move(payload));
}

void App::emit_text(std::string_view event, JsonText payload) const
{
    framework(m_core).emit_text(event, std::move(payload));
}

void App::emit_output(std::string_view event, std::string_view of, Json payload) const
{
    framework(m_core).emit_output(event, of, std::move(payload));
}

std::optional<Window> App::window(std::string_view label) const
{
    // No Window is made for an unknown label, so callers get nullopt instead of a handle posting
    // to nothing.
    if (!framework(m_core).has_window(label))
        return std::nullopt;
    return Window(m_core, std::string(label));
}

Result<std::filesystem::path> App::app_data_dir() const
{
    // Reads the identifier from the core's context; application_data_dir rejects an empty one.
    return application_data_dir(m_core->context().identifier);
}

void App::spawn_task(std::function<void()> task) const
{
    framework(m_core).spawn_task(std::move(task));
}

void App::exit(int code) const
{
    framework(m_core).exit(code);
}

void App::restart() const
{
    framework(m_core).restart();
}

void App::manage_erased(std::type_index type, std::shared_ptr<void> state) const
{
    framework(m_core).manage(type, std::move(state));
}

std::shared_ptr<void> App::state_erased(std::type_index type) const
{
    return framework(m_core).state(type);
}

Builder& Builder::command_handler(CommandHandler handler)
{
    // Adapts a handler that ignores the App to the two-argument form, so the core stores one
    // handler type.
    m_handler = [handler = std::move(handler)](App const&, CommandCall& call) { return handler(call); };
    return *this;
}

Builder& Builder::command_handler(AppCommandHandler handler)
{
    // Each command_handler call replaces the previous one; only the last handler set is used.
    m_handler = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::on_run_event(RunEventCallback callback)
{
    m_run_event = std::move(callback);
    return *this;
}

Result<App> Builder::build(AppContext context, std::unique_ptr<Backend> backend)
{
    // A null back end is refused before any core is made.
    if (!backend)
        return make_error("no back end to build the application on");
    auto core = std::make_shared<FrameworkCore>(std::move(context),
        FrameworkCore::Hooks { m_handler, m_setup, m_run_event }, std::move(backend));
    // If the back end fails to start, its error is returned and the new core is dropped, so no App
    // holds an unstarted core.
    TRY(core->start_backend());
    return App(core);
}

int run(App& app)
{
    return framework(app.core()).run();
}

} // namespace velmora::desktop
