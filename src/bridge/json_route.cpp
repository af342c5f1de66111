#include "bridge/json_route.h"

#include "base/json_member_picker.h"
#include "base/member_query_limit.h"
#include "base/text.h"
#include "bridge/app_state_db_host.h"
#include "bridge/member_call.h"
#include "db/members/member_db_list.h"
#include "db/members/member_db_query.h"
#include "lib/app_state.h"
#include "runner/approvals.h"
#include "runner/event_log.h"
#include "runner/member_credential.h"
#include "runner/persist_config.h"
#include "runner/relay.h"
#include "runner/roster.h"
#include "workspace/member_merge.h"
#include "workspace/project_dir.h"

#include <array>
#include <optional>
#include <semaphore>

namespace velmora {
namespace {

// What each route's body may hold at most, decided by its fields: the member's identity (its
// credential of 64 hexadecimal digits, the team's and the member's ids) and the route's own
// fields as JSON strings, with room for escapes. A larger body is refused from its announced
// length, before it is read; an unauthenticated caller costs no more than one such body.
constexpr size_t identity_body_bytes = size_t(64) << 10;

struct MemberRoute {
    std::string_view target;
    size_t body_bytes;
};

constexpr std::array member_routes {
    // A message to teammates, which each of them reads in the next turn.
    MemberRoute { "/send", size_t(2) << 20 },
    MemberRoute { "/team", identity_body_bytes },
    // A member's id or name.
    MemberRoute { "/merge", identity_body_bytes },
    // A tool call's input; a file that a member's tool writes is the largest.
    MemberRoute { "/approve", size_t(2) << 20 },
    // A run command and an address or a path.
    MemberRoute { "/preview", size_t(256) << 10 },
    MemberRoute { "/db_list", identity_body_bytes },
    // A command text within `member_query_text_limit`, every byte escaped as \u00XX at worst.
    MemberRoute { "/db_query", 6 * member_query_text_limit + identity_body_bytes },
};

// An approval's input becomes a tree that the owner's page is shown; a tool call's input holds a
// few fields, an edit list at most some hundreds of values. Each value of the tree costs tens of
// bytes for a byte or two of text, so the count is bounded beside the body.
constexpr size_t approval_input_values = 16384;

// Reading a large body's fields costs a few times its size for a moment (the parser gathers
// each string whole before it is moved on), and so does a message's way to its queues, its log
// line and the saved queues. A few large bodies at a time are read and handled; the rest wait
// for a moment, each already held by the connection, rather than all cost it at once. No slot
// is held while a request waits for the owner or a database.
constexpr size_t large_body_bytes = size_t(64) << 10;
std::counting_semaphore<> large_bodies_at_once { 4 };

class LargeBodySlot {
public:
    LargeBodySlot(size_t body_bytes, BodyHold body_hold)
        : m_body_hold(std::move(body_hold))
        , m_held(body_bytes > large_body_bytes)
    {
        if (m_held)
            large_bodies_at_once.acquire();
    }
    ~LargeBodySlot() { release(); }
    LargeBodySlot(LargeBodySlot const&) = delete;
    LargeBodySlot& operator=(LargeBodySlot const&) = delete;

    // The body is let go: so is its share of the server's room for bodies.
    void release()
    {
        m_body_hold.let_go();
        if (std::exchange(m_held, false))
            large_bodies_at_once.release();
    }

private:
    BodyHold m_body_hold;
    bool m_held;
};

std::string size_text(size_t bytes)
{
    if (bytes % (size_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes >> 10) + " KiB";
}

std::string text_or(Json const& value, std::string_view fallback = {})
{
    return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// Takes a text field's value out of its JSON value rather than copying it.
std::string take_text(Json& value, std::string_view fallback = {})
{
    return value.is_string() ? std::move(value.get_ref<std::string&>()) : std::string(fallback);
}

// Frees the body's bytes: the route's fields are read out of it, and its work may take long.
void let_go(std::string& body)
{
    std::string().swap(body);
}

// Text picks of a body whose identity was read already (always picked); the body is let go.
std::vector<Json> pick(std::string& body, std::initializer_list<JsonMemberPick> picks)
{
    auto values = pick_json_members(body, std::span(picks.begin(), picks.size())).values;
    let_go(body);
    return values;
}

BridgeReply preview(AppState& state, std::string const& team, std::string const& agent, std::string& body)
{
    auto fields = pick(body, { { "command", PickedAs::Text }, { "url", PickedAs::Text } });
    auto command = trim_unicode_whitespace(text_or(fields.at(0)));
    auto url = trim_unicode_whitespace(text_or(fields.at(1)));
    {
        auto config = state.config.lock();
        if (auto* project = find_project(*config, team)) {
            if (!command.empty())
                project->run_cmd = command;
            if (!url.empty())
                project->preview_url = url;
        }
    }
    persist_config(state);
    log_team_event(state, team, agent, "preview", url, Json { { "command", command }, { "url", url } });
    return { true, "ตั้งค่า Preview แล้ว เจ้าของจะกดรันและเปิดดูเองจากแอป (อย่ารันค้างไว้เอง)" };
}

// Merging decides what reaches the project's branch, so it is the boss's call alone; the
// member's credential has already proven who `agent` is.
BridgeReply merge(AppState& state, std::string const& team, std::string const& agent, std::string& body)
{
    auto member = take_text(pick(body, { { "member", PickedAs::Text } }).at(0));
    bool allowed = false;
    {
        auto config = state.config.lock();
        auto const* project = find_project(*config, team);
        allowed = project && project->boss_id == agent;
    }
    if (!allowed)
        return { false, "เฉพาะ boss เท่านั้นที่รวมงานได้ แจ้ง boss แทน" };
    auto merged = merge_member_branch(state, resolve_project_dir(state, team), team, member);
    if (!merged)
        return { false, merged.error().message };
    return { true, *merged };
}

} // namespace

size_t member_body_limit(std::string_view target)
{
    for (auto const& route : member_routes) {
        if (route.target == target)
            return route.body_bytes;
    }
    return identity_body_bytes;
}

BridgeReply unauthorized()
{
    return { false, "unauthorized" };
}

BridgeReply bridge_busy()
{
    return { false, "Velmora มีคำขออื่นรออยู่มากในขณะนี้ ลองส่งใหม่อีกครั้งในอีกสักครู่" };
}

BridgeReply request_too_long(size_t limit_bytes)
{
    return { false, "คำขอนี้ยาวเกิน " + size_text(limit_bytes) + " ที่ Velmora รับได้ ย่อข้อความหรือข้อมูลที่ส่งแล้วลองใหม่" };
}

BridgeReply member_body_too_long(std::string_view target)
{
    if (target == "/db_query")
        return { false, member_query_too_long_text };
    return request_too_long(member_body_limit(target));
}

std::string bridge_reply_json(BridgeReply const& reply)
{
    return Json { { "ok", reply.ok }, { "text", reply.text } }.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string member_caller_key(std::string_view team, std::string_view agent)
{
    std::string key(team);
    key += '\n';
    key += agent;
    return key;
}

namespace {

// The route's reply when it has one now; none when the call is answered later (or was answered
// already, busy).
std::optional<BridgeReply> route(std::shared_ptr<AppState> const& state, MemberRequest& request, std::shared_ptr<MemberCall> const& call)
{
    auto const& target = request.target;
    auto& body = request.body;
    if (body.size() > member_body_limit(target))
        return member_body_too_long(target);
    LargeBodySlot slot(body.size(), std::move(request.body_hold));
    if (!is_valid_utf8(body))
        return unauthorized();
    // Only the identity is read before the credential is checked: whatever else a caller sends
    // is skipped unbuilt, so one without a credential costs no more than its body.
    auto identity = pick_json_members(body, std::array { JsonMemberPick { "token", PickedAs::Text },
                                                JsonMemberPick { "team", PickedAs::Text }, JsonMemberPick { "agent", PickedAs::Text } });
    if (identity.outcome != PickedMembers::Outcome::Picked || !identity.values.at(0).is_string())
        return unauthorized();
    auto team = text_or(identity.values.at(1));
    auto agent = text_or(identity.values.at(2));
    // Each member holds only its own credential, so the claimed team and agent are proven, not
    // trusted: no member can speak as another one, or as the boss. A credential is honoured only
    // for its own membership, while it lasts, judged now, since the configuration may have
    // changed since the head was read.
    if (!member_credential_holds(*state->config.lock(), state->bridge_token, team, agent,
            identity.values.at(0).get_ref<std::string const&>()))
        return unauthorized();
    // A head that proved one member carries no other's body.
    auto caller = member_caller_key(team, agent);
    if (!request.head_caller.empty() && request.head_caller != caller)
        return unauthorized();
    // Every call counts among its member's until it is answered, however long it waits: past
    // the member's bound it is told at once that the bridge is busy.
    if (request.head_caller.empty() && request.count_caller && !request.count_caller(caller)) {
        call->answer(bridge_busy(), 503);
        return std::nullopt;
    }

    if (target == "/send") {
        auto fields = pick(body, { { "to", PickedAs::Text }, { "text", PickedAs::Text } });
        // The message is moved along, never copied, from the body's field to the queues.
        auto result = send_team_message(state, team, agent, take_text(fields.at(0)), take_text(fields.at(1)));
        if (!result)
            return BridgeReply { false, result.error().message };
        return BridgeReply { true, *result };
    }
    if (target == "/team") {
        let_go(body);
        slot.release();
        return BridgeReply { true, team_roster_text(*state, team, agent) };
    }
    if (target == "/approve") {
        auto fields = pick_json_members(body,
            std::array { JsonMemberPick { "tool", PickedAs::Text }, JsonMemberPick { "input", PickedAs::Value } },
            approval_input_values);
        let_go(body);
        slot.release();
        if (fields.outcome == PickedMembers::Outcome::TooManyValues)
            return member_body_too_long(target);
        // The call waits for the owner holding no thread; the input goes along, so that only what
        // the owner is shown of it is kept meanwhile.
        auto id = ask_approval(*state, team, agent, take_text(fields.values.at(0), "tool"), std::move(fields.values.at(1)),
            StandingRules::Apply, [call](ApprovalAnswer answer) { call->answer({ answer.allowed, answer.note }); });
        // A member that hangs up first withdraws its request. The pending approval lives in the
        // state, so the state outlives it.
        if (!id.empty())
            call->keep(call->end().on_end([state = state.get(), id] { withdraw_approval(*state, id); }));
        return std::nullopt;
    }
    if (target == "/preview")
        return preview(*state, team, agent, body);
    if (target == "/merge")
        return merge(*state, team, agent, body);
    if (target == "/db_list") {
        let_go(body);
        slot.release();
        AppStateDbHost databases(*state);
        return BridgeReply { true, member_db_list(databases, team, &call->end()) };
    }
    if (target == "/db_query") {
        auto fields = pick(body, { { "database", PickedAs::Text }, { "query", PickedAs::Text } });
        slot.release();
        // A write on an "ask" connection waits for the owner, like "/approve", holding no thread.
        AppStateDbHost databases(*state);
        member_db_query(databases, team, agent, take_text(fields.at(0)), take_text(fields.at(1)), &call->end(),
            [call](Result<std::string> result) {
                call->answer(result ? BridgeReply { true, std::move(*result) } : BridgeReply { false, std::move(result.error().message) });
            });
        return std::nullopt;
    }
    return BridgeReply { false, "not found" };
}

} // namespace

void handle_json_request(std::shared_ptr<AppState> const& state, MemberRequest request, std::shared_ptr<MemberCall> const& call)
{
    if (auto reply = route(state, request, call))
        call->answer(*reply);
}

} // namespace velmora
