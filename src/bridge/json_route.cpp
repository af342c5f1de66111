#include "bridge/json_route.h"

#include "base/bounded_json.h"
#include "base/json_members.h"
#include "base/text.h"
#include "bridge/app_state_db_host.h"
#include "db/call_end_token.h"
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

namespace velmora {
namespace {

BridgeReply preview(AppState& state, std::string const& team, std::string const& agent, Json const& request)
{
    auto command = trim_unicode_whitespace(json_text_member(request, "command"));
    auto url = trim_unicode_whitespace(json_text_member(request, "url"));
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
BridgeReply merge(AppState& state, std::string const& team, std::string const& agent, Json const& request)
{
    bool allowed = false;
    {
        auto config = state.config.lock();
        auto const* project = find_project(*config, team);
        allowed = project && project->boss_id == agent;
    }
    if (!allowed)
        return { false, "เฉพาะ boss เท่านั้นที่รวมงานได้ แจ้ง boss แทน" };
    auto merged = merge_member_branch(state, resolve_project_dir(state, team), team, json_text_member(request, "member"));
    if (!merged)
        return { false, merged.error().message };
    return { true, *merged };
}

} // namespace

std::string bridge_reply_json(BridgeReply const& reply)
{
    return Json { { "ok", reply.ok }, { "text", reply.text } }.dump(-1, ' ', false, Json::error_handler_t::replace);
}

BridgeReply handle_json_request(std::shared_ptr<AppState> const& state, std::string_view target, std::string_view body,
    CallEnd* request_end)
{
    static BridgeReply const unauthorized { false, "unauthorized" };
    auto request = is_valid_utf8(body) ? parse_peer_json(body).value_or(nullptr) : Json(nullptr);
    if (!request.is_object())
        return unauthorized;
    auto token = request.find("token");
    if (token == request.end() || !token->is_string())
        return unauthorized;
    auto team = json_text_member(request, "team");
    auto agent = json_text_member(request, "agent");
    // Each member holds only its own credential, so the claimed team and agent are proven,
    // not trusted: no member can speak as another one, or as the boss.
    if (!credential_matches(state->bridge_token, team, agent, token->get_ref<std::string const&>()))
        return unauthorized;

    if (target == "/send") {
        auto result = send_team_message(state, team, agent, json_text_member(request, "to"), json_text_member(request, "text"));
        if (!result)
            return { false, result.error().message };
        return { true, *result };
    }
    if (target == "/team")
        return { true, team_roster_text(*state, team, agent) };
    if (target == "/approve") {
        // Waits here, on this connection's own thread, for as long as the owner takes.
        auto input = request.contains("input") ? request["input"] : Json(nullptr);
        // A member that hangs up first withdraws its request.
        CallEndToken call_ended(request_end);
        auto answer = request_approval(*state, team, agent, json_text_member(request, "tool", "tool"), input,
            StandingRules::Apply, call_ended.token());
        return { answer.allowed, answer.note };
    }
    if (target == "/preview")
        return preview(*state, team, agent, request);
    if (target == "/merge")
        return merge(*state, team, agent, request);
    if (target == "/db_list") {
        AppStateDbHost databases(*state);
        return { true, member_db_list(databases, team, request_end) };
    }
    if (target == "/db_query") {
        // A write on an "ask" connection waits here for the owner, like "/approve".
        AppStateDbHost databases(*state);
        auto result = member_db_query(databases, team, agent, json_text_member(request, "database"), json_text_member(request, "query"),
            request_end);
        if (!result)
            return { false, result.error().message };
        return { true, *result };
    }
    return { false, "not found" };
}

} // namespace velmora
