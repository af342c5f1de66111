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
#include "http_server/http_server.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::desktop {

namespace {

constexpr std::string_view call_path = "/__velmora/call";
constexpr std::string_view stream_path = "/__velmora/stream";
constexpr char const* token_header = "X-Velmora-Token";
constexpr char no_folder_picker_text[]
    = "เปิดหน้าต่างเลือกโฟลเดอร์ไม่ได้เมื่อใช้ Velmora ผ่านเบราว์เซอร์ — พิมพ์ path ของโฟลเดอร์ลงในช่องแทน";
constexpr char no_file_picker_text[]
    = "เปิดหน้าต่างเลือกไฟล์ไม่ได้เมื่อใช้ Velmora ผ่านเบราว์เซอร์ — พิมพ์ path ของไฟล์ลงในช่องแทน";
// What one write to the stream takes from the queue: a slow page holds little beyond it.
constexpr size_t stream_batch_bytes = size_t(1) << 20;
// A call's body: the largest command is an attachment of up to 40 MiB sent as base64 (about
// 54 MiB); the stream's body is an empty object.
constexpr size_t call_body_limit = size_t(64) << 20;
constexpr size_t stream_body_limit = size_t(64) << 10;

HttpAnswer text_answer(unsigned status, std::string text)
{
    return { status, { { "Content-Type", "text/plain; charset=utf-8" } }, std::move(text) };
}

// The page shows the owner why a call of theirs was not taken.
HttpAnswer refusal_text(unsigned status)
{
    if (status == 413)
        return text_answer(status, "คำสั่งนี้ใหญ่เกิน 64 MiB ที่ Velmora รับได้ ลองใช้ไฟล์ที่เล็กลง");
    if (status == 503)
        return text_answer(status, "Velmora รับคำสั่งนี้ไม่ได้ในขณะนี้ ลองอีกครั้งในอีกสักครู่");
    return text_answer(status, "Velmora อ่านคำสั่งนี้ไม่ได้ (HTTP " + std::to_string(status) + ")");
}

volatile std::sig_atomic_t stop_signal = 0;

} // namespace

struct PageHostBackend::Impl {
    AssetTable const& assets;
    AppCore* core { nullptr };
    AppContext const* context { nullptr };
    std::string token { uuid_v4_simple() };
    int port { 0 };
    std::string window_label;

    std::unique_ptr<HttpServer> server;
    std::thread server_thread;
    PageStream stream;

    std::mutex loop_mutex;
    std::condition_variable loop_wake;
    std::deque<std::function<void()>> work;
    bool quit_requested { false };
    int exit_code { 0 };

    Impl(AssetTable const& table, PageQueue::Limits limits)
        : assets(table)
        , stream(limits, stream_batch_bytes)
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
    // address's fragment (a header, which no other site can make a browser send). Judged from
    // the head, so a body from anyone else is never read.
    std::optional<HttpAnswer> channel_refusal(HttpHead const& head) const
    {
        if (head.fields.value("Origin") != "http://" + std::string(head.fields.value("Host")))
            return text_answer(403, "wrong origin");
        if (!same_secret(std::string(head.fields.value(token_header)), token))
            return text_answer(403, "wrong token");
        return std::nullopt;
    }

    // Every request needs the host's own Host; the channel's two routes need the page's
    // origin and token besides, and take a body within their bound. A page file's request
    // takes none.
    HeadVerdict judge_head(HttpHead const& head) const
    {
        if (!own_host(std::string(head.fields.value("Host"))))
            return HeadVerdict::refuse(text_answer(421, "wrong host"));
        auto path = head.path();
        if (head.method == "POST" && (path == call_path || path == stream_path)) {
            if (auto refusal = channel_refusal(head))
                return HeadVerdict::refuse(std::move(*refusal));
            return HeadVerdict::read_proven(path == call_path ? call_body_limit : stream_body_limit, "page");
        }
        if (head.method == "GET" || head.method == "HEAD")
            return head.has_body() ? HeadVerdict::skip() : HeadVerdict::read(0);
        return HeadVerdict::refuse({ 404, {}, {} });
    }

    void handle(HttpRequest request, HttpExchange& exchange)
    {
        auto path = request.head.path();
        if (request.head.method == "POST" && path == call_path)
            return call(std::move(request.body), std::move(request.body_hold), exchange);
        if (request.head.method == "POST" && path == stream_path) {
            // The stream lasts as long as the page: its body's room is given back before it
            // starts, or a call beside it might find none.
            request.body_hold.let_go();
            return open_stream(exchange);
        }
        serve_file(request.head, exchange);
    }

    void post(std::function<void()> item)
    {
        {
            std::lock_guard lock(loop_mutex);
            work.push_back(std::move(item));
        }
        loop_wake.notify_one();
    }

    void serve_file(HttpHead const& head, HttpExchange& exchange)
    {
        auto answer = serve_asset(assets, head.path());
        HttpAnswer sent { static_cast<unsigned>(answer.status), {}, std::move(answer.body) };
        for (auto& header : asset_headers("http://" + std::string(head.fields.value("Host"))))
            sent.headers.push_back(std::move(header));
        sent.headers.emplace_back("Content-Type", answer.content_type);
        exchange.answer(sent);
    }

    // The body is let go, with its room, once it is parsed: the command it carries may be long
    // on its way, and an attachment's is tens of MiB.
    void call(std::string body, BodyHold body_hold, HttpExchange& exchange)
    {
        Json message;
        try {
            message = Json::parse(body);
        } catch (Json::exception const& error) {
            return exchange.answer(text_answer(400, std::string("not JSON: ") + error.what()));
        }
        std::string().swap(body);
        body_hold.let_go();
        auto parsed = parse_page_request(std::move(message));
        if (!parsed)
            return exchange.answer(text_answer(400, parsed.error().message));
        post([this, request = std::move(*parsed)]() mutable {
            if (auto* command = std::get_if<PageCommand>(&request))
                core->handle_command(command->id, std::move(command->cmd), std::move(command->args));
            else
                run_operation(std::get<FrameworkCall>(std::move(request)));
        });
        exchange.answer({ 202, {}, {} });
    }

    // A body without a length, read until the host closes the connection: chunked encoding
    // would only add framing to every write, and a line here may be an answer of many megabytes.
    void open_stream(HttpExchange& exchange)
    {
        uint64_t ticket = stream.attach();
        auto write = [&exchange](std::string_view bytes) { return exchange.write(bytes); };
        if (!exchange.begin(200, { { "Cache-Control", "no-store" }, { "Content-Type", "application/x-ndjson" } }, std::nullopt)
            || !write("{\"stream\":\"open\"}\n"))
            return;
        for (;;) {
            auto batch = stream.wait(ticket, std::chrono::seconds(15));
            if (batch.ended) {
                // Closing the connection is what ends a body without a length.
                write("{\"stream\":\"ended\"}\n");
                return;
            }
            // An empty line when nothing happened: writing is how a reader that went away is
            // noticed.
            if (batch.messages.empty()) {
                if (!write("\n"))
                    return;
                continue;
            }
            size_t written = write_page_lines(batch.messages, write);
            if (written == batch.messages.size())
                continue;
            stream.give_back({ std::make_move_iterator(batch.messages.begin() + long(written)),
                std::make_move_iterator(batch.messages.end()) });
            return;
        }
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

    // The stream's reader ends first, since stopping the server waits for every handler.
    void stop_serving()
    {
        stream.close();
        if (server_thread.joinable()) {
            server->stop();
            server_thread.join();
        }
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

PageHostBackend::PageHostBackend(AssetTable const& assets, PageQueue::Limits limits)
    : m_impl(std::make_unique<Impl>(assets, limits))
{
}

PageHostBackend::~PageHostBackend()
{
    m_impl->stop_serving();
}

Status PageHostBackend::start(AppCore& core, AppContext const& context)
{
    auto& impl = *m_impl;
    impl.core = &core;
    impl.context = &context;
    if (!context.windows.empty())
        impl.window_label = context.windows.front().label;

    int listening = listen_on_loopback(impl.port);
    if (listening < 0)
        return make_error("page host: cannot listen on 127.0.0.1");
    impl.server = std::make_unique<HttpServer>(listening,
        HttpServerSettings {
            .connection_limit = server_connection_limit(),
            // The owner's calls are few and the page's own: each waits its turn for room rather
            // than be turned away unread.
            .proven_callers_wait = true,
            .judge_head = [&impl](HttpHead const& head) { return impl.judge_head(head); },
            .plain_refusal = refusal_text,
            .handle = [&impl](HttpRequest request, HttpExchange& exchange) { impl.handle(std::move(request), exchange); },
        });
    impl.server_thread = std::thread([&impl] { impl.server->run(); });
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
    impl.stop_serving();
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
