#include "desktop/gtk/gtk_backend.h"

#include "base/fs.h"
#include "base/json.h"
#include "base/json_text_writer.h"
#include "base/text.h"
#include "base/uuid.h"
#include "desktop/app.h"
#include "desktop/app_data_dir.h"
#include "desktop/assets/asset_server.h"
#include "desktop/channel/framework_op.h"
#include "desktop/channel/window_message.h"
#include "desktop/core.h"
#include "desktop/gtk/file_drops.h"
#include "desktop/gtk/gtk_operations.h"
#include "desktop/gtk/launcher_badge.h"
#include "desktop/gtk/render_device.h"
#include "desktop/page_queue.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <glib-unix.h>
#include <mutex>
#include <webkit2/webkit2.h>

namespace velmora::desktop {

namespace {

constexpr char const* app_scheme = "velmora";
constexpr std::string_view app_origin = "velmora://localhost";
constexpr char const* start_page = "velmora://localhost/index.html";
constexpr char const* message_handler = "velmora";
// A script handed to WebKit waits in its queue to the page's process until the page has run it,
// and a page that is slow (busy, or its process stalled) would let that queue grow without end:
// at most this many bytes are in flight, the rest waits in a queue bounded as the page host's.
constexpr size_t in_flight_limit = size_t(8) << 20;
constexpr PageQueue::Limits waiting_limits { .bytes = size_t(64) << 20, .messages = 100'000 };
constexpr size_t waiting_batch_bytes = size_t(1) << 20;

bool is_app_uri(std::string_view uri)
{
    return uri.starts_with(app_origin) && (uri.size() == app_origin.size() || uri[app_origin.size()] == '/');
}

// A web address is what the page may frame (a project's preview at any host, the bridge's
// files); the top level never leaves the application (load_started).
bool is_web_uri(std::string_view uri)
{
    return uri.starts_with("http://") || uri.starts_with("https://");
}

// The page's end of the channel, in the top frame only: it adds the key to what the page posts
// and holds messages from the native side until the page's transport attaches.
std::string channel_script(std::string const& key)
{
    return "(() => {\n"
           "  const key = \"" + key + "\";\n"
           "  const pending = [];\n"
           "  let receiver = null;\n"
           "  Object.defineProperty(window, '__VELMORA_IPC__', { value: Object.freeze({\n"
           "    post(message) {\n"
           "      window.webkit.messageHandlers." + message_handler + ".postMessage(JSON.stringify({ ...message, key }));\n"
           "    },\n"
           "    receive(message) { if (receiver) receiver(message); else pending.push(message); },\n"
           "    attach(callback) { receiver = callback; for (const message of pending.splice(0)) callback(message); },\n"
           "  }) });\n"
           "})();\n";
}

Result<std::filesystem::path> website_data_dir(AppContext const& context)
{
    if (auto data_dir = env_text("VELMORA_DATA_DIR"))
        return std::filesystem::path(*data_dir) / "webview";
    return TRY(application_data_dir(context.identifier)) / "webview";
}

GdkRGBA parse_colour(std::string const& text)
{
    GdkRGBA colour { 0, 0, 0, 1 };
    if (!gdk_rgba_parse(&colour, text.c_str()))
        std::fprintf(stderr, "window background %s is not a colour\n", text.c_str());
    return colour;
}

} // namespace

struct GtkBackend::Impl {
    AssetTable const& assets;
    AppCore* core { nullptr };
    AppContext const* context { nullptr };
    WindowSpec spec;
    std::string key { uuid_v4_simple() };

    GtkWidget* window { nullptr };
    WebKitWebView* view { nullptr };
    std::atomic<bool> window_alive { false };
    std::unique_ptr<LauncherBadge> badge;
    std::unique_ptr<GtkOperations> operations;
    // Scripts for the page wait until its document has loaded: one evaluated earlier would run
    // in the blank document that the page replaces.
    bool page_loaded { false };
    std::vector<std::string> waiting_scripts;
    // The channel's messages on their way: the bytes of scripts WebKit has not yet run, and the
    // messages held back meanwhile. Main thread only.
    size_t in_flight { 0 };
    PageQueue waiting { waiting_limits };
    // What an evaluation's callback reaches the back end through, once it has run: the back end
    // may be gone by then.
    std::shared_ptr<Impl*> callback_token { std::make_shared<Impl*>(this) };

    std::mutex loop_mutex;
    std::deque<std::function<void()>> work;
    bool drain_scheduled { false };
    bool loop_running { false };
    std::atomic<int> exit_code { 0 };
    std::vector<guint> signal_sources;

    explicit Impl(AssetTable const& table)
        : assets(table)
    {
    }

    void post(std::function<void()> item);
    void drain();
    Status create_window();
    void serve(WebKitURISchemeRequest* request);
    void receive(std::string text);
    void send(OutgoingMessage message);
    void deliver(OutgoingMessage const& message);
    void send_waiting();
    gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void load_started();
    void load_finished();
    void evaluate(std::string const& script);
    void open_externally(std::string const& uri);
    void window_destroyed();
};

void GtkBackend::Impl::post(std::function<void()> item)
{
    bool schedule = false;
    {
        std::lock_guard lock(loop_mutex);
        work.push_back(std::move(item));
        schedule = !drain_scheduled;
        drain_scheduled = true;
    }
    // One idle source drains the queue in order; g_idle_add is the thread-safe way into the
    // default main context.
    if (schedule) {
        g_idle_add(
            [](gpointer data) -> gboolean {
                static_cast<Impl*>(data)->drain();
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

void GtkBackend::Impl::drain()
{
    std::deque<std::function<void()>> items;
    {
        std::lock_guard lock(loop_mutex);
        items.swap(work);
        drain_scheduled = false;
    }
    for (auto& item : items) {
        try {
            item();
        } catch (std::exception const& error) {
            std::fprintf(stderr, "window: posted work failed: %s\n", error.what());
        }
    }
}

void GtkBackend::Impl::serve(WebKitURISchemeRequest* request)
{
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_app_uri(uri ? uri : "")) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not the application's origin: %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The path as it came, still percent-encoded: the resolver decodes it once.
    std::string_view path(uri + app_origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    auto answer = serve_asset(assets, path);

    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, guint(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto const& [name, value] : asset_headers(app_origin))
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkBackend::Impl::receive(std::string text)
{
    if (!window)
        return;
    auto request = read_window_message(text, key);
    if (!request) {
        std::fprintf(stderr, "window: %s\n", request.error().message.c_str());
        return;
    }
    if (auto* command = std::get_if<PageCommand>(&*request)) {
        core->handle_command(command->id, std::move(command->cmd), std::move(command->args));
        return;
    }
    operations->run(std::get<FrameworkCall>(std::move(*request)));
}

void GtkBackend::Impl::send(OutgoingMessage message)
{
    if (!view)
        return;
    if (in_flight >= in_flight_limit || !waiting.empty()) {
        waiting.push(std::move(message));
        return;
    }
    deliver(message);
}

namespace {

// One evaluation on its way: whose it is and the bytes it holds in flight.
struct Flight {
    std::weak_ptr<GtkBackend::Impl*> owner;
    size_t bytes;
};

} // namespace

void GtkBackend::Impl::send_waiting()
{
    while (view && in_flight < in_flight_limit && !waiting.empty()) {
        for (auto const& message : waiting.take(waiting_batch_bytes))
            deliver(message);
    }
}

void GtkBackend::Impl::deliver(OutgoingMessage const& message)
{
    // The message goes as one JSON string literal, which the page reads with its own reader: as
    // a JavaScript value its integers past 2^53 would be rounded. A bare call of a named function
    // with one JSON value is read by WebKit's JSON reader instead of being compiled as a program,
    // which for a large answer (1,500 events) would cost a compile and keep the source alive;
    // the channel object exists in every document of the application's origin. WebKit takes the
    // script as one text, so the pieces are joined once into a buffer of their final size.
    std::string text;
    text.reserve(message.size());
    for (auto piece : message.pieces())
        text.append(piece);
    constexpr std::string_view open = "window.__VELMORA_IPC__.receive(";
    constexpr std::string_view close = ");";
    std::string script;
    script.reserve(open.size() + text.size() + text.size() / 8 + close.size() + 2);
    script.append(open);
    append_json_string(script, text);
    script.append(close);
    in_flight += script.size();
    auto* flight = new Flight { callback_token, script.size() };
    webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Flight> done(static_cast<Flight*>(data));
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
                g_object_unref(value);
            if (error)
                g_error_free(error);
            auto owner = done->owner.lock();
            if (!owner)
                return;
            (*owner)->in_flight -= done->bytes;
            (*owner)->send_waiting();
        },
        flight);
}

void GtkBackend::Impl::open_externally(std::string const& uri)
{
    if (!operation_allowed_for(*context, framework_op::opener_open_url, uri)) {
        std::fprintf(stderr, "window: not opening %s: only mailto, tel, http and https links leave the page\n", uri.c_str());
        return;
    }
    operations->open_uri(uri);
}

gboolean GtkBackend::Impl::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    // Frames of the page may show the application and web addresses; any other scheme, or a
    // link that asks for a new window, goes to the system's opener instead. A navigation of
    // the top level to a web address is let through here only to be stopped as it starts
    // (load_started), as WebKit does not say here which frame navigates.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
        && (is_app_uri(uri) || is_web_uri(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    open_externally(uri);
    return TRUE;
}

void GtkBackend::Impl::load_started()
{
    // The view's uri is the main frame's; frames never show here. The top level stays on the
    // application's origin, whatever a frame or a script asks for.
    char const* uri = webkit_web_view_get_uri(view);
    if (uri && !is_app_uri(uri)) {
        std::string target = uri;
        webkit_web_view_stop_loading(view);
        open_externally(target);
        return;
    }
    page_loaded = false;
    // A new document registers its own close guard.
    operations->page_reloaded();
}

void GtkBackend::Impl::load_finished()
{
    page_loaded = true;
    auto scripts = std::move(waiting_scripts);
    waiting_scripts.clear();
    for (auto const& script : scripts)
        evaluate(script);
}

void GtkBackend::Impl::evaluate(std::string const& script)
{
    if (!view)
        return;
    if (!page_loaded) {
        waiting_scripts.push_back(script);
        return;
    }
    webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// The manifest's icon for the window's title bar and the task switcher.
void set_default_icon(GtkWindow* window, WindowIcon const& icon)
{
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != size_t(icon.width) * size_t(icon.height) * 4)
        return;
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

} // namespace

void GtkBackend::Impl::window_destroyed()
{
    window_alive = false;
    window = nullptr;
    view = nullptr;
    if (loop_running)
        gtk_main_quit();
}

Status GtkBackend::Impl::create_window()
{
    auto data_dir = TRY(website_data_dir(*context));
    // The window is made before anything else writes, so this is usually what first creates
    // the application's data folder: private, like everything else in it.
    (void)create_private_folders(data_dir);
    auto cache_dir = data_dir / "cache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(
        web_context, app_scheme,
        [](WebKitURISchemeRequest* request, gpointer impl) { static_cast<Impl*>(impl)->serve(request); }, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, (std::string("script-message-received::") + message_handler).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            JSCValue* value = webkit_javascript_result_get_js_value(result);
            if (!jsc_value_is_string(value)) {
                std::fprintf(stderr, "window: dropped a page message that is not text\n");
                return;
            }
            char* text = jsc_value_to_string(value);
            auto* impl = static_cast<Impl*>(data);
            // Handled from the loop, not inside WebKit's signal.
            impl->post([impl, message = std::string(text)]() mutable { impl->receive(std::move(message)); });
            g_free(text);
        }),
        this);
    webkit_user_content_manager_register_script_message_handler(content, message_handler);
    std::string origin_pattern = std::string(app_origin) + "/*";
    char const* allow_list[] = { origin_pattern.c_str(), nullptr };
    WebKitUserScript* script = webkit_user_script_new(channel_script(key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
    g_object_unref(web_context);
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    // Without a GPU, accelerated compositing and GPU painting run on a software GL: the page's
    // process then carries a shader compiler and GPU-style caches (over 100 MB with a project
    // open) to paint slower than the CPU paints directly.
    if (!has_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GdkRGBA background = parse_colour(spec.background);
    webkit_web_view_set_background_color(view, &background);

    g_signal_connect(view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
            return static_cast<Impl*>(data)->decide_policy(decision, type);
        }),
        this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_STARTED)
            static_cast<Impl*>(data)->load_started();
        else if (event == WEBKIT_LOAD_FINISHED)
            static_cast<Impl*>(data)->load_finished();
    }),
        this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        std::fprintf(stderr, "window: the page's process ended\n");
        static_cast<Impl*>(data)->operations->page_reloaded();
    }),
        this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    GdkGeometry geometry {};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    set_default_icon(GTK_WINDOW(window), context->default_icon);

    // The window paints the page's background until the page itself has painted.
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = "window { background-color: " + spec.background + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Answers and framework events take the loop's next turn, behind the messages the core
    // has already posted, so the page sees everything in the order it was sent.
    operations = std::make_unique<GtkOperations>(*context, GTK_WINDOW(window), *badge,
        [this](std::string const& message) { post([this, message = OutgoingMessage { message }] { send(message); }); });

    watch_file_drops(GTK_WIDGET(view),
        [this](std::string const& message) { post([this, message = OutgoingMessage { message }] { send(message); }); });

    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        return static_cast<Impl*>(data)->operations->offer_close();
    }),
        this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        static_cast<Impl*>(data)->window_destroyed();
    }),
        this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget* self, GdkEvent*, gpointer) -> gboolean {
        gtk_window_set_urgency_hint(GTK_WINDOW(self), FALSE);
        return FALSE;
    }),
        nullptr);

    window_alive = true;
    webkit_web_view_load_uri(view, start_page);
    gtk_widget_show(GTK_WIDGET(view));
    if (spec.visible)
        gtk_widget_show(window);
    return Ok {};
}

GtkBackend::GtkBackend(AssetTable const& assets)
    : m_impl(std::make_unique<Impl>(assets))
{
}

GtkBackend::~GtkBackend() = default;

Status GtkBackend::start(AppCore& core, AppContext const& context)
{
    auto& impl = *m_impl;
    impl.core = &core;
    impl.context = &context;
    if (context.windows.empty())
        return make_error("the application has no window to show");
    impl.spec = context.windows.front();
    if (!gtk_init_check(nullptr, nullptr))
        return make_error("cannot open the display");
    impl.badge = std::make_unique<LauncherBadge>(context.identifier + ".desktop");
    // Logging out or Ctrl-C in the terminal ends the application like closing its window,
    // with the exit event, rather than killing it mid-write.
    for (int signal : { SIGINT, SIGTERM }) {
        impl.signal_sources.push_back(g_unix_signal_add(signal, [](gpointer data) -> gboolean {
            static_cast<GtkBackend*>(data)->quit(0);
            return G_SOURCE_CONTINUE;
        },
            this));
    }
    return impl.create_window();
}

int GtkBackend::run_loop()
{
    auto& impl = *m_impl;
    impl.loop_running = true;
    gtk_main();
    impl.loop_running = false;
    for (guint source : impl.signal_sources)
        g_source_remove(source);
    impl.signal_sources.clear();
    if (impl.window) {
        // Nothing may call back into a view whose back end is going away.
        g_signal_handlers_disconnect_by_data(impl.window, &impl);
        g_signal_handlers_disconnect_by_data(impl.view, &impl);
        impl.window_alive = false;
        gtk_widget_destroy(impl.window);
        impl.window = nullptr;
        impl.view = nullptr;
    }
    return impl.exit_code;
}

void GtkBackend::post(std::function<void()> work)
{
    m_impl->post(std::move(work));
}

void GtkBackend::quit(int code)
{
    m_impl->exit_code = code;
    auto* impl = m_impl.get();
    impl->post([impl] {
        if (impl->loop_running)
            gtk_main_quit();
    });
}

void GtkBackend::send_to_page(OutgoingMessage message)
{
    m_impl->send(std::move(message));
}

bool GtkBackend::has_window(std::string_view label) const
{
    return m_impl->window_alive && label == m_impl->spec.label;
}

bool GtkBackend::has_webview(std::string_view label) const
{
    return has_window(label);
}

void GtkBackend::apply(std::string_view label, WindowOp const& op)
{
    auto& impl = *m_impl;
    if (!impl.window || label != impl.spec.label)
        return;
    GtkWindow* window = GTK_WINDOW(impl.window);
    switch (op.kind) {
    case WindowOp::Kind::SetTitle:
        gtk_window_set_title(window, op.text.c_str());
        break;
    case WindowOp::Kind::Hide:
        gtk_widget_hide(impl.window);
        break;
    case WindowOp::Kind::Show:
        gtk_widget_show(impl.window);
        gtk_window_present(window);
        break;
    case WindowOp::Kind::RequestAttention:
        gtk_window_set_urgency_hint(window, TRUE);
        break;
    case WindowOp::Kind::SetBadge:
        impl.badge->set(op.count);
        break;
    case WindowOp::Kind::EvaluateScript:
        impl.evaluate(op.text);
        break;
    }
}

} // namespace velmora::desktop
