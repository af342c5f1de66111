#include "bridge/bridge_server.h"

#include "base/text.h"
#include "bridge/bridge_connection.h"
#include "bridge/fs_route.h"
#include "bridge/json_route.h"
#include "bridge/request_end.h"
#include "lib/app_state.h"
#include "workspace/project_dir.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <chrono>
#include <unistd.h>

namespace velmora {

namespace {

// httplib's own bound, behind the routes' bounds: no member route takes more.
constexpr size_t max_body_bytes = size_t(8) << 20;

// The length a request announces for its body; none when it gives none, and the largest size
// when it cannot be read as a size (httplib itself answers a length that is no number).
std::optional<size_t> announced_length(httplib::Request const& request)
{
    if (!request.has_header("Content-Length"))
        return std::nullopt;
    auto text = request.get_header_value("Content-Length");
    size_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error == std::errc::result_out_of_range)
        return SIZE_MAX;
    return error == std::errc() ? length : 0;
}

// A member's body this bridge will not read: past its route's bound, or of a length not given
// up front (chunked), which cannot be bounded before it is read.
bool refuses_body(httplib::Request const& request)
{
    if (request.method == "GET")
        return false;
    if (request.has_header("Transfer-Encoding"))
        return true;
    return announced_length(request).value_or(0) > member_body_limit(request.target);
}

// One thread per connection. httplib's default pool has a fixed number of workers, and every
// request that waits for the owner (an approval) holds one without a time limit: a handful of
// waiting approvals would starve every other member and the page's file loads.
class ThreadPerConnection final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> work) override
    {
        {
            std::lock_guard guard(m_mutex);
            ++m_running;
        }
        // Shared, so the work is still at hand when no thread can be started for it.
        auto task = std::make_shared<std::function<void()>>(std::move(work));
        try {
            std::thread([this, task] {
                (*task)();
                finished();
            }).detach();
        } catch (std::system_error const&) {
            // Serve this connection on the accept thread rather than leaking its socket.
            (*task)();
            finished();
        }
    }

    void shutdown() override
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_running == 0; });
    }

private:
    void finished()
    {
        // Notified under the lock: `shutdown` may destroy this queue as soon as it sees zero.
        std::lock_guard guard(m_mutex);
        --m_running;
        m_idle.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    size_t m_running { 0 };
};

void answer_not_found(httplib::Response& response)
{
    response.status = 404;
    response.body = "not found";
}

void serve_file(AppState& state, httplib::Request const& request, httplib::Response& response)
{
    auto target = parse_fs_target(request.target);
    if (!target || target->token != state.fs_token)
        return answer_not_found(response);
    auto root = resolve_project_dir(state, target->project);
    if (!root)
        return answer_not_found(response);
    auto file = open_project_file(*root, percent_decode(target->path));
    if (!file)
        return answer_not_found(response);

    // Streamed in pieces from the open descriptor: a large file never sits in memory whole.
    auto fd = std::make_shared<UniqueFd>(std::move(file->fd));
    auto size = file->size;
    response.status = 200;
    response.set_header("Cache-Control", "no-store");
    response.set_content_provider(
        size, file->content_type,
        [fd, size](size_t offset, size_t length, httplib::DataSink& sink) {
            char buffer[65536];
            auto want = std::min({ length, sizeof buffer, static_cast<size_t>(size - offset) });
            ssize_t got = ::pread(fd->get(), buffer, want, static_cast<off_t>(offset));
            if (got <= 0)
                return false; // the file shrank or broke: end the connection, not the length promise
            return sink.write(buffer, static_cast<size_t>(got));
        },
        [fd](bool) { fd->reset(); });
}

void serve_json(std::shared_ptr<AppState> const& state, httplib::Request const& request, httplib::Response& response)
{
    // Only the database routes have work on a server to stop, and only a query and an approval
    // wait for the owner, when the member hangs up; the other requests do without the watch's
    // thread and socket search.
    bool watched = request.target == "/db_query" || request.target == "/db_list" || request.target == "/approve";
    RequestEndWatch request_end(watched ? find_connection_socket(request.local_port, request.remote_port) : -1);
    // The body is the handler's from here: httplib reads nothing of it after the handler, and
    // the route lets it go once its fields are read rather than hold it while it works (an
    // approval may wait for hours). The request is httplib's own, handed on as const.
    auto reply = handle_json_request(state, request.target, std::move(const_cast<std::string&>(request.body)),
        &request_end.call_end());
    response.status = 200;
    response.set_content(bridge_reply_json(reply), "text/plain; charset=UTF-8");
}

} // namespace

// httplib 0.11 cannot be handed a socket that is already listening; its protected socket
// member is all `listen_after_bind` needs. Each accepted connection is served through
// `serve_connection`, which reads every request's head within its bound before the library
// parses it.
struct BridgeServer::Http : httplib::Server {
    void adopt(int listening_socket) { svr_sock_ = listening_socket; }

private:
    bool process_and_close_socket(socket_t socket) override
    {
        using std::chrono::seconds, std::chrono::microseconds, std::chrono::duration_cast, std::chrono::milliseconds;
        ConnectionSettings settings {
            .requests = keep_alive_max_count_,
            .keep_alive_wait = seconds(keep_alive_timeout_sec_),
            .read_timeout = duration_cast<milliseconds>(seconds(read_timeout_sec_) + microseconds(read_timeout_usec_)),
            .write_timeout = duration_cast<milliseconds>(seconds(write_timeout_sec_) + microseconds(write_timeout_usec_)),
        };
        serve_connection(socket, settings, refuses_body,
            [this](httplib::Stream& stream, bool close_connection, bool& connection_closed, auto const& head_read) {
                return process_request(stream, close_connection, connection_closed, head_read);
            });
        return true;
    }
};

BridgeServer::BridgeServer(UniqueFd listening_socket)
    : m_http(std::make_unique<Http>())
{
    m_http->adopt(listening_socket.release());
}

BridgeServer::~BridgeServer() = default;

void bridge_accept_loop(std::shared_ptr<BridgeServer> bridge, std::shared_ptr<AppState> state)
{
    auto& server = *bridge->m_http;
    server.new_task_queue = [] { return new ThreadPerConnection; };
    server.set_payload_max_length(max_body_bytes);
    // Runs before httplib reads a body. The member gets its route's "too long" answer, and the
    // connection ends (`serve_connection` asks `refuses_body` too), since the unread body still
    // stands on it.
    server.set_pre_routing_handler([](httplib::Request const& request, httplib::Response& response) {
        if (!refuses_body(request)) {
            // httplib appends the body as it comes, doubling its room as it grows; room for the
            // announced length (already within the route's bound) is taken once instead. The
            // request is httplib's own, handed on as const: the library reads into it next.
            if (request.method != "GET")
                const_cast<httplib::Request&>(request).body.reserve(announced_length(request).value_or(0));
            return httplib::Server::HandlerResponse::Unhandled;
        }
        response.status = 200;
        response.set_header("Connection", "close");
        response.set_content(bridge_reply_json(member_body_too_long(request.target)), "text/plain; charset=UTF-8");
        return httplib::Server::HandlerResponse::Handled;
    });

    auto handle = [state](httplib::Request const& request, httplib::Response& response) {
        // The edge of the request thread: nothing may escape into the HTTP library.
        try {
            if (request.method == "GET")
                serve_file(*state, request, response);
            else
                serve_json(state, request, response);
        } catch (std::exception const& error) {
            std::fprintf(stderr, "bridge: %s\n", error.what());
            response.status = 500;
            response.body.clear();
        }
    };
    // Every path, line feeds included (httplib matches the decoded path, and "." stops at one).
    // HEAD arrives on the GET handlers; like every method but GET it is a member request.
    auto const any_path = "[\\s\\S]*";
    server.Get(any_path, handle);
    server.Post(any_path, handle);
    server.Put(any_path, handle);
    server.Patch(any_path, handle);
    server.Delete(any_path, handle);
    server.Options(any_path, handle);
    // httplib labels every body "text/plain" before this last look; the file route's 404 goes
    // out bare, as the page expects of it.
    server.set_post_routing_handler([](httplib::Request const& request, httplib::Response& response) {
        if (request.method == "GET" && response.status == 404)
            response.headers.erase("Content-Type");
    });
    server.listen_after_bind();
}

} // namespace velmora
