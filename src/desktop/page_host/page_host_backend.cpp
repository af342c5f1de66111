#include "desktop/page_host/page_host_backend.h"

#include "base/fs.h"
#include "base/text.h"
#include "base/uuid.h"
#include "desktop/app.h"
#include "desktop/assets/asset_server.h"
#include "desktop/channel/framework_op.h"
#include "desktop/channel/same_secret.h"
#include "desktop/core.h"
#include "desktop/page_host/page_lines.h"
#include "desktop/page_host/page_stream.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::desktop {

namespace {

constexpr std::string_view channel_prefix = "/__velmora/";
constexpr char const* token_header = "X-Velmora-Token";
constexpr char no_folder_picker_text[]
    = "เปิดหน้าต่างเลือกโฟลเดอร์ไม่ได้เมื่อใช้ Velmora ผ่านเบราว์เซอร์ — พิมพ์ path ของโฟลเดอร์ลงในช่องแทน";
constexpr char no_file_picker_text[]
    = "เปิดหน้าต่างเลือกไฟล์ไม่ได้เมื่อใช้ Velmora ผ่านเบราว์เซอร์ — พิมพ์ path ของไฟล์ลงในช่องแทน";
// Messages kept for a page that is away; past this the oldest go.
constexpr size_t stream_limit = 100'000;

volatile std::sig_atomic_t stop_signal = 0;

} // namespace

struct PageHostBackend::Impl {
    AssetTable const& assets;
    AppCore* core { nullptr };
    AppContext const* context { nullptr };
    std::string token { uuid_v4_simple() };
    int port { 0 };
    std::string window_label;

    httplib::Server server;
    std::thread server_thread;
    PageStream stream { stream_limit };

    std::mutex loop_mutex;
    std::condition_variable loop_wake;
    std::deque<std::function<void()>> work;
    bool quit_requested { false };
    int exit_code { 0 };

    explicit Impl(AssetTable const& table)
        : assets(table)
    {
    }

    // The page is reached as 127.0.0.1 or localhost at our port; any other Host means a
    // name that was pointed at this machine (DNS rebinding), and is refused.
    bool own_host(std::string const& host) const
    {
        auto suffix = ":" + std::to_string(port);
        return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
    }

    // Only the host's own page may use the channel: its Origin, and the token it got in the
    // address's fragment (a header, which no other site can make a browser send).
    bool channel_allowed(httplib::Request const& request, httplib::Response& response) const
    {
        auto origin = request.get_header_value("Origin");
        if (origin != "http://" + request.get_header_value("Host")) {
            response.status = 403;
            response.set_content("wrong origin", "text/plain");
            return false;
        }
        if (!same_secret(request.get_header_value(token_header), token)) {
            response.status = 403;
            response.set_content("wrong token", "text/plain");
            return false;
        }
        return true;
    }

    void post(std::function<void()> item)
    {
        {
            std::lock_guard lock(loop_mutex);
            work.push_back(std::move(item));
        }
        loop_wake.notify_one();
    }

    void serve_file(httplib::Request const& request, httplib::Response& response)
    {
        std::string_view target = request.target;
        auto answer = serve_asset(assets, target.substr(0, target.find_first_of("?#")));
        response.status = answer.status;
        for (auto const& [name, value] : asset_headers("http://" + request.get_header_value("Host")))
            response.set_header(name.c_str(), value);
        // Sent as it is: the HTTP library would otherwise compress every answer at brotli's
        // slowest setting (half a second for the page's script), which loopback does not need.
        auto body = std::make_shared<std::string>(std::move(answer.body));
        response.set_content_provider(body->size(), answer.content_type.c_str(),
            [body](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(body->data() + offset, length);
            });
    }

    void call(httplib::Request const& request, httplib::Response& response)
    {
        if (!channel_allowed(request, response))
            return;
        Json message;
        try {
            message = Json::parse(request.body);
        } catch (Json::exception const& error) {
            response.status = 400;
            response.set_content(std::string("not JSON: ") + error.what(), "text/plain");
            return;
        }
        auto parsed = parse_page_request(std::move(message));
        if (!parsed) {
            response.status = 400;
            response.set_content(parsed.error().message, "text/plain");
            return;
        }
        post([this, request = std::move(*parsed)]() mutable {
            if (auto* command = std::get_if<PageCommand>(&request))
                core->handle_command(command->id, std::move(command->cmd), std::move(command->args));
            else
                run_operation(std::get<FrameworkCall>(std::move(request)));
        });
        response.status = 202;
    }

    void open_stream(httplib::Request const& request, httplib::Response& response)
    {
        if (!channel_allowed(request, response))
            return;
        uint64_t ticket = stream.attach();
        response.set_header("Cache-Control", "no-store");
        // A body without a length, read until the host closes the connection: the library's
        // chunked encoding would copy every line twice more on its way to the socket, and a
        // line here may be an answer of many megabytes.
        response.set_content_provider("application/x-ndjson", [this, ticket, opened = false](size_t, httplib::DataSink& sink) mutable {
            auto write = [&sink](std::string_view bytes) { return sink.write(bytes.data(), bytes.size()); };
            if (!opened) {
                opened = true;
                return write("{\"stream\":\"open\"}\n");
            }
            auto batch = stream.wait(ticket, std::chrono::seconds(15));
            if (batch.ended) {
                // Closing the connection is what ends a body without a length.
                write("{\"stream\":\"ended\"}\n");
                return false;
            }
            // An empty line when nothing happened: writing is how a reader that went away
            // is noticed.
            if (batch.messages.empty())
                return write("\n");
            size_t written = write_page_lines(batch.messages, write);
            if (written == batch.messages.size())
                return true;
            stream.give_back({ std::make_move_iterator(batch.messages.begin() + long(written)),
                std::make_move_iterator(batch.messages.end()) });
            return false;
        });
    }

    // The core's messages go straight onto the stream too, so this one falls in behind every
    // message sent before it.
    void answer_in_order(std::string message)
    {
        stream.push(OutgoingMessage { std::move(message) });
    }

    // Framework operations without a window: the page itself uses the browser's own dialogs
    // and links, and there is no window to destroy, badge or flash.
    void run_operation(FrameworkCall call)
    {
        namespace op = framework_op;
        if (!operation_allowed(*context, call.op))
            return answer_in_order(operation_failure(call.id, "not allowed: " + call.op));
        if (call.op == op::app_name)
            return answer_in_order(operation_reply(call.id, context->product_name));
        if (call.op == op::app_version)
            return answer_in_order(operation_reply(call.id, context->version));
        if (call.op == op::events_listen || call.op == op::events_unlisten || call.op == op::window_request_attention
            || call.op == op::window_set_badge)
            return answer_in_order(operation_reply(call.id, nullptr));
        // The owner meets the pickers: the page shows this text by the button that asked.
        if (call.op == op::dialog_open) {
            bool folder = call.args.is_object() && call.args.contains("directory") && call.args.at("directory") == true;
            return answer_in_order(operation_failure(call.id, folder ? no_folder_picker_text : no_file_picker_text));
        }
        answer_in_order(operation_failure(call.id, "not available without a window: " + call.op));
    }

    void announce() const
    {
        std::string address = "http://127.0.0.1:" + std::to_string(port) + "/#token=" + token;
        std::fprintf(stderr, "Velmora page: %s\n", address.c_str());
        if (auto file = env_text("VELMORA_PAGE_ADDRESS_FILE")) {
            // The token opens the application to whoever reads it: owner-only.
            auto written = write_file_atomic(*file, address + "\n", 0600);
            if (!written)
                std::fprintf(stderr, "page address file %s: %s\n", file->c_str(), written.error().message.c_str());
        }
    }
};

PageHostBackend::PageHostBackend(AssetTable const& assets)
    : m_impl(std::make_unique<Impl>(assets))
{
}

PageHostBackend::~PageHostBackend()
{
    auto& impl = *m_impl;
    impl.stream.close();
    impl.server.stop();
    if (impl.server_thread.joinable())
        impl.server_thread.join();
}

Status PageHostBackend::start(AppCore& core, AppContext const& context)
{
    auto& impl = *m_impl;
    impl.core = &core;
    impl.context = &context;
    if (!context.windows.empty())
        impl.window_label = context.windows.front().label;

    auto& server = impl.server;
    server.set_payload_max_length(size_t(256) << 20);
    // Stopping the server waits for every connection's thread, and an idle kept-alive one (a
    // browser keeps several) only notices after its keep-alive time: one second keeps Ctrl-C
    // and TERM ending the application within about a second while a page is connected.
    server.set_keep_alive_timeout(1);
    server.set_pre_routing_handler([&impl](httplib::Request const& request, httplib::Response& response) {
        if (impl.own_host(request.get_header_value("Host")))
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 421;
        response.set_content("wrong host", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Post(std::string(channel_prefix) + "call", [&impl](auto const& request, auto& response) { impl.call(request, response); });
    server.Post(std::string(channel_prefix) + "stream", [&impl](auto const& request, auto& response) { impl.open_stream(request, response); });
    server.Get(".*", [&impl](auto const& request, auto& response) { impl.serve_file(request, response); });

    impl.port = server.bind_to_any_port("127.0.0.1");
    if (impl.port <= 0)
        return make_error("page host: cannot listen on 127.0.0.1");
    impl.server_thread = std::thread([&server] { server.listen_after_bind(); });
    impl.announce();
    return Ok {};
}

int PageHostBackend::run_loop()
{
    auto& impl = *m_impl;
    // Without a window, Ctrl-C or a TERM is how the owner ends the application; it ends like a
    // closed window, with the exit event.
    stop_signal = 0;
    auto previous_int = std::signal(SIGINT, [](int) { stop_signal = 1; });
    auto previous_term = std::signal(SIGTERM, [](int) { stop_signal = 1; });

    std::unique_lock lock(impl.loop_mutex);
    for (;;) {
        impl.loop_wake.wait_for(lock, std::chrono::milliseconds(200), [&] { return impl.quit_requested || !impl.work.empty() || stop_signal; });
        if (stop_signal && !impl.quit_requested) {
            impl.quit_requested = true;
            impl.exit_code = 0;
        }
        if (impl.quit_requested)
            break;
        if (impl.work.empty())
            continue;
        auto item = std::move(impl.work.front());
        impl.work.pop_front();
        lock.unlock();
        try {
            item();
        } catch (std::exception const& error) {
            std::fprintf(stderr, "page host: posted work failed: %s\n", error.what());
        }
        lock.lock();
    }
    int code = impl.exit_code;
    lock.unlock();

    std::signal(SIGINT, previous_int);
    std::signal(SIGTERM, previous_term);
    impl.stream.close();
    impl.server.stop();
    if (impl.server_thread.joinable())
        impl.server_thread.join();
    return code;
}

void PageHostBackend::post(std::function<void()> work)
{
    m_impl->post(std::move(work));
}

void PageHostBackend::quit(int code)
{
    auto& impl = *m_impl;
    {
        std::lock_guard lock(impl.loop_mutex);
        if (!impl.quit_requested) {
            impl.quit_requested = true;
            impl.exit_code = code;
        }
    }
    impl.loop_wake.notify_one();
}

void PageHostBackend::send_to_page(OutgoingMessage message)
{
    m_impl->stream.push(std::move(message));
}

bool PageHostBackend::has_window(std::string_view label) const
{
    // The page in the browser stands for the window: operations on it are accepted and change
    // nothing, so start-up code that hides or retitles it works unchanged.
    return !m_impl->window_label.empty() && label == m_impl->window_label;
}

void PageHostBackend::apply(std::string_view, WindowOp const&)
{
}

} // namespace velmora::desktop
