/*
 * Builds the runner's rows of the command table: members, messages, approvals, limits and provider
 * accounts. Three handlers are defined here and the rest come from team_account_handlers.
 * runner_command_routes hands the static array out as a span, so the rows outlive every call. Only
 * auth_status runs as a task; every other row runs as a call.
 */
#include "lib/dispatcher/runner_commands.h"

#include "lib/app_state.h"
#include "lib/dispatcher/team_account_handlers.h"
#include "runner/delivery.h"
#include "runner/history.h"
#include "runner/relay.h"

namespace velmora {
namespace {

// Builds the page notice for a message that was delivered but could not be written to disk, with
// the reason set in parentheses.
std::string message_not_saved(std::string const& reason)
{
    return "ข้อความส่งถึงสมาชิกแล้ว แต่บันทึกลงดิสก์ไม่ได้ (" + reason
        + ") ถ้าปิดแอปก่อนสมาชิกทำงานนี้เสร็จ ข้อความจะหายไป";
}

Result<Json> send_user_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto agent = TRY(args.text("agent"));
    auto text = TRY(args.text("text"));
    auto attachments = TRY(args.text_list("attachments"));
    // text and attachments are moved into send_user because they are not used again. A send
    // failure returns here, while a failure to save arrives in the receipt.
    auto receipt = TRY(send_user(state, team, agent, std::move(text), std::move(attachments)));
    if (!receipt.not_saved)
        return Json(nullptr);
    // Not a failure: the member has the message, and sending it again would deliver it twice.
    Json answer = Json::object();
    answer["saved"] = false;
    answer["notice"] = message_not_saved(*receipt.not_saved);
    return answer;
}

Result<Json> release_held_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto const& args = context.args();
    auto team = TRY(args.text("team"));
    auto from = TRY(args.text("from"));
    auto to = TRY(args.text("to"));
    auto text = TRY(args.text("text"));
    TRY(release_held(state, team, from, to, text));
    return Json(nullptr);
}

Result<Json> get_events_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    // limit must be an unsigned integer and is passed as is to get_events, whose result becomes
    // the answer.
    auto limit = TRY(context.args().unsigned_integer("limit"));
    return get_events(*state, team, limit);
}

// Members, messages, approvals, limits and provider accounts.
constexpr CommandRoute routes[] = {
    { "send_user", RunsOn::Call, send_user_command },
    { "release_held", RunsOn::Call, release_held_command },
    { "stop_agent", RunsOn::Call, stop_agent_command },
    { "set_paused", RunsOn::Call, set_paused_command },
    { "get_events", RunsOn::Call, get_events_command },
    { "clear_log", RunsOn::Call, clear_log_command },
    { "resolve_approval", RunsOn::Call, resolve_approval_command },
    { "retry_limit", RunsOn::Call, retry_limit_command },
    { "switch_team_provider", RunsOn::Call, switch_team_provider_command },
    { "check_tools", RunsOn::Call, check_tools_command },
    { "add_account", RunsOn::Call, add_account_command },
    { "remove_account", RunsOn::Call, remove_account_command },
    { "auth_status", RunsOn::Task, auth_status_command },
    { "list_models", RunsOn::Call, list_models_command },
    { "auth_action", RunsOn::Call, auth_action_command },
    { "gh_login", RunsOn::Call, gh_login_command },
};

} // namespace

std::span<CommandRoute const> runner_command_routes()
{
    // Returns the whole array; the span takes its length from the array's fixed size.
    return routes;
}

} // namespace velmora
