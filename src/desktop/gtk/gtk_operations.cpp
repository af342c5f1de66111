/*
 * Carries out the framework operations the page asks for inside the GTK window. `run` first checks
 * the operation against the context's allow-set, then matches its name and answers through the
 * `Send` callback with a reply or a failure carrying the call's id. The message dialog and open
 * picker answer later, from their callbacks, so `run` returns before the page hears back. A count
 * of close-request listeners is kept between calls: `offer_close` reads it and `page_reloaded`
 * resets it, so whether the window closes depends on what the current document registered.
 */
#include "desktop/gtk/gtk_operations.h"

#include "base/own_environment.h"
#include "desktop/app.h"
#include "desktop/gtk/launcher_badge.h"
#include "desktop/gtk/native_dialogs.h"

#include <cstdio>
#include <gtk/gtk.h>

namespace velmora::desktop {

namespace {

// Any text other than "warning" or "error", including an empty or missing kind, falls back to
// Info.
MessageKind message_kind(std::string const& text)
{
    if (text == "warning")
        return MessageKind::Warning;
    if (text == "error")
        return MessageKind::Error;
    return MessageKind::Info;
}

// Unknown or missing button sets fall back to a lone OK button.
MessageButtons message_buttons(std::string const& text)
{
    if (text == "yes_no")
        return MessageButtons::YesNo;
    if (text == "ok_cancel")
        return MessageButtons::OkCancel;
    return MessageButtons::Ok;
}

} // namespace

GtkOperations::GtkOperations(AppContext const& context, GtkWindow* window, LauncherBadge& badge, Send send)
    : m_context(context)
    , m_window(window)
    , m_badge(badge)
    , m_send(std::move(send))
{
}

void GtkOperations::reply(uint64_t id, Json value)
{
    m_send(operation_reply(id, std::move(value)));
}

void GtkOperations::fail(uint64_t id, std::string_view text)
{
    m_send(operation_failure(id, text));
}

void GtkOperations::run(FrameworkCall call)
{
    namespace op = framework_op;
    // Refused before any argument is read.
    if (!operation_allowed(m_context, call.op))
        return fail(call.id, "not allowed: " + call.op);

    auto const& args = call.args;
    auto const id = call.id;
    // A lookup that meets a value of the wrong type, such as a numeric "title", throws; the catch
    // below turns that into a failure reply instead of letting it leave `run`.
    try {
        if (call.op == op::app_name)
            return reply(id, m_context.product_name);
        if (call.op == op::app_version)
            return reply(id, m_context.version);
        if (call.op == op::events_listen || call.op == op::events_unlisten) {
            // Only the close-requested event is counted. Listen adds one, and unlisten subtracts
            // one but never goes below zero, so two listens and three unlistens leave 0. Other
            // events are answered but not tracked.
            if (args.value("event", std::string()) == framework_event::close_requested)
                m_close_listeners += call.op == op::events_listen ? 1 : (m_close_listeners > 0 ? -1 : 0);
            return reply(id, nullptr);
        }
        if (call.op == op::window_destroy) {
            // The reply goes out first, while the window still exists.
            reply(id, nullptr);
            gtk_widget_destroy(GTK_WIDGET(m_window));
            return;
        }
        if (call.op == op::window_request_attention) {
            gtk_window_set_urgency_hint(m_window, TRUE);
            return reply(id, nullptr);
        }
        if (call.op == op::window_set_badge) {
            // A missing count reads as null: 5 shows five, null clears the badge, and 2.5 or "5"
            // is refused.
            auto count = args.value("count", Json());
            if (!count.is_null() && !count.is_number_integer())
                return fail(id, "window.set_badge: count must be an integer or null");
            m_badge.set(count.is_null() ? std::nullopt : std::optional<int64_t>(count.get<int64_t>()));
            return reply(id, nullptr);
        }
        if (call.op == op::dialog_message) {
            // The answer comes later from the dialog's callback, which captures `this`, so this
            // object must outlive the dialog.
            show_message_box(m_window, args.value("title", m_context.product_name), args.value("message", std::string()),
                message_kind(args.value("kind", std::string())), message_buttons(args.value("buttons", std::string())),
                [this, id](bool accepted) { reply(id, accepted); });
            return;
        }
        if (call.op == op::dialog_open) {
            OpenPicker picker;
            picker.title = args.value("title", std::string());
            picker.directory = args.value("directory", false);
            picker.multiple = args.value("multiple", false);
            picker.start_folder = args.value("default_path", std::string());
            // Copied out because the callback runs after `picker` has gone out of scope.
            bool multiple = picker.multiple;
            show_open_picker(m_window, picker, [this, id, multiple](std::vector<std::string> paths) {
                // Cancel gives null. With `multiple` the page gets an array of paths; otherwise it
                // gets only the first path, as a string.
                if (paths.empty())
                    return reply(id, nullptr);
                if (multiple)
                    return reply(id, Json(paths));
                reply(id, paths.front());
            });
            return;
        }
        if (call.op == op::opener_open_url) {
            auto url = args.value("url", std::string());
            // Beyond the operation name, the URL itself is checked against the context's rules for
            // this operation.
            if (!operation_allowed_for(m_context, op::opener_open_url, url))
                return fail(id, "not allowed: " + call.op + " " + url);
            open_uri(url);
            return reply(id, nullptr);
        }
    } catch (Json::exception const& error) {
        return fail(id, "invalid arguments for " + call.op + ": " + error.what());
    }
    // Reached only when no branch matched the operation name.
    fail(id, "unknown operation: " + call.op);
}

bool GtkOperations::offer_close()
{
    // With no listener the page is not asked, and the window closes.
    if (m_close_listeners == 0)
        return false;
    m_send(framework_event_message(framework_event::close_requested, Json::object()));
    return true;
}

void GtkOperations::page_reloaded()
{
    m_close_listeners = 0;
}

void GtkOperations::open_uri(std::string const& uri)
{
    // The browser or mail program is a child of ours; like every other child it starts without
    // the application's own settings.
    GAppLaunchContext* launch = g_app_launch_context_new();
    // Each name is unset only in the launch context, not in this process's own environment.
    for (auto const& name : own_variable_names())
        g_app_launch_context_unsetenv(launch, name.c_str());
    // The launch finishes after `uri` may be gone, so a copy travels as user data for the error
    // message; the callback frees it on both success and failure.
    g_app_info_launch_default_for_uri_async(uri.c_str(), launch, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                std::fprintf(stderr, "window: cannot open %s: %s\n", static_cast<char*>(data), error->message);
                g_error_free(error);
            }
            g_free(data);
        },
        g_strdup(uri.c_str()));
    g_object_unref(launch);
}

} // namespace velmora::desktop
