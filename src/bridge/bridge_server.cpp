#include "bridge/bridge_server.h"

#include "base/member_credential_field.h"
#include "base/text.h"
#include "bridge/fs_route.h"
#include "bridge/json_route.h"
#include "bridge/member_call.h"
#include "http_server/http_limits.h"
#include "http_server/http_server.h"
#include "lib/app_state.h"
#include "runner/member_credential.h"
#include "workspace/project_dir.h"

#include <algorithm>
#include <optional>
#include <unistd.h>

namespace velmora {

namespace {

// The head shows no credential (Unproven), that of a current member (Proven, keyed by the
// member), or one that is no current member's (none: the request is refused unread).
struct HeadCaller {
    Caller caller;
    std::string key;
};

std::optional<HeadCaller> caller_of(AppState& state, HttpHead const& head)
{
    auto field = head.fields.find(member_credential_field);
    if (!field)
        return HeadCaller { Caller::Unproven, {} };
    auto member = read_member_credential_field(*field);
    if (!member || !member_credential_holds(*state.config.lock(), state.bridge_token, member->team, member->agent, member->credential))
        return std::nullopt;
    return HeadCaller { Caller::Proven, member_caller_key(member->team, member->agent) };
}

// A member's body is read only within its route's bound, judged from the head: a larger
// announced length, or a length not given up front (chunked), which cannot be bounded before it
// is read, gets the route's "too long" answer at once. A file request's body is never read. A
// current member that shows its credential in the head is read before callers that show none,
// within its own share of the room; the body's own credential is checked all the same.
HeadVerdict judge_head(AppState& state, HttpHead const& head)
{
    if (head.method == "GET")
        return head.has_body() ? HeadVerdict::skip() : HeadVerdict::read(0);
    auto limit = member_body_limit(head.target);
    if (head.chunked || head.content_length.value_or(0) > limit)
        return HeadVerdict::refuse(member_answer(member_body_too_long(head.target)));
    auto caller = caller_of(state, head);
    if (!caller)
        return HeadVerdict::refuse(member_answer(unauthorized()));
    if (caller->caller == Caller::Proven)
        return HeadVerdict::read_proven(limit, std::move(caller->key));
    return HeadVerdict::read(limit);
}

HttpAnswer plain_refusal(unsigned status)
{
    // A head past its bound is told so, like any request past its bound; a request that found
    // no room is told to come again.
    if (status == 431)
        return member_answer(request_too_long(request_head_limit), status);
    if (status == 503)
        return member_answer(bridge_busy(), status);
    return { status, {}, {} };
}

void answer_not_found(HttpExchange& exchange)
{
    // Bare, as the page expects of the file route.
    exchange.answer({ 404, {}, "not found" });
}

void serve_file(AppState& state, HttpHead const& head, HttpExchange& exchange)
{
    auto target = parse_fs_target(head.target);
    if (!target || target->token != state.fs_token)
        return answer_not_found(exchange);
    auto root = resolve_project_dir(state, target->project);
    if (!root)
        return answer_not_found(exchange);
    auto file = open_project_file(*root, percent_decode(target->path));
    if (!file)
        return answer_not_found(exchange);

    // Streamed in pieces from the open descriptor: a large file never sits in memory whole. A
    // file that shrinks or breaks meanwhile ends the connection short of the promised length.
    if (!exchange.begin(200, { { "Cache-Control", "no-store" }, { "Content-Type", file->content_type } }, file->size))
        return;
    char buffer[65536];
    for (uint64_t offset = 0; offset < file->size;) {
        auto want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, file->size - offset));
        ssize_t got = ::pread(file->fd.get(), buffer, want, static_cast<off_t>(offset));
        if (got <= 0 || !exchange.write({ buffer, static_cast<size_t>(got) }))
            return;
        offset += static_cast<uint64_t>(got);
    }
}

void serve_json(std::shared_ptr<AppState> const& state, HttpRequest& request, HttpExchange& exchange)
{
    // Only the database routes have work on a server to stop, and only a query and an approval
    // wait for the owner, when the member hangs up; the other requests need no watch.
    auto const& target = request.head.target;
    bool watched = target == "/db_query" || target == "/db_list" || target == "/approve";
    // The answer is given through the call, by whichever thread decides it; this thread ends
    // with the route's own work, whatever the call then waits for.
    auto call = std::make_shared<MemberCall>(exchange.answer_later(), watched);
    // The body is the handler's from here: the route lets it go once its fields are read rather
    // than hold it while it works.
    handle_json_request(state,
        MemberRequest { .target = target,
            .body = std::move(request.body),
            .body_hold = std::move(request.body_hold),
            .head_caller = std::move(request.caller_key),
            .count_caller = [&exchange](std::string const& caller) { return exchange.count_caller(caller); } },
        call);
}

} // namespace

BridgeServer::BridgeServer(UniqueFd listening_socket)
    : m_listening(std::move(listening_socket))
{
}

void bridge_accept_loop(std::shared_ptr<BridgeServer> bridge, std::shared_ptr<AppState> state)
{
    HttpServerSettings settings {
        .connection_limit = server_connection_limit(),
        .caller_room = member_room,
        .judge_head = [state](HttpHead const& head) { return judge_head(*state, head); },
        .plain_refusal = plain_refusal,
        // HEAD, like every method but GET, is a member request.
        .handle = [state](HttpRequest request, HttpExchange& exchange) {
            if (request.head.method == "GET")
                serve_file(*state, request.head, exchange);
            else
                serve_json(state, request, exchange);
        },
    };
    HttpServer server(bridge->m_listening.release(), std::move(settings));
    server.run();
}

} // namespace velmora
