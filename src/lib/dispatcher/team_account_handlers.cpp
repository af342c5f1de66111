/*
 * Handlers for team control, approvals, provider limits, accounts, auth and the GitHub login. Each
 * gets the shared state, reads its text or boolean arguments, and calls one runner or accounts
 * operation. check_tools, auth_status, list_models, add_account and auth_action return data; the
 * others answer null. set_paused, clear_provider_limit and switch_team_provider receive the state
 * handle itself, while the rest get a dereferenced reference.
 */
#include "lib/dispatcher/team_account_handlers.h"

#include "accounts/accounts.h"
#include "accounts/auth_actions.h"
#include "accounts/auth_overview.h"
#include "accounts/model_list.h"
#include "accounts/tool_check.h"
#include "config/views.h"
#include "lib/app_state.h"
#include "runner/approvals.h"
#include "runner/team_commands.h"
#include "runner/usage_limits.h"

namespace velmora {

Result<Json> stop_agent_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    auto agent = TRY(context.args().text("agent"));
    stop_agent(*state, team, agent);
    return Json(nullptr);
}

Result<Json> set_paused_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    auto paused = TRY(context.args().boolean("paused"));
    set_paused(state, team, paused);
    return Json(nullptr);
}

Result<Json> clear_log_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    clear_log(*state, team);
    return Json(nullptr);
}

Result<Json> resolve_approval_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto id = TRY(context.args().text("id"));
    auto decision = TRY(context.args().text("decision"));
    auto note = TRY(context.args().text("note"));
    // id, decision and note are all required. answer_approval's outcome is not checked, so the
    // page gets null whatever it decided.
    answer_approval(*state, id, decision, note);
    return Json(nullptr);
}

Result<Json> retry_limit_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto provider = TRY(context.args().text("provider"));
    clear_provider_limit(state, provider);
    return Json(nullptr);
}

Result<Json> switch_team_provider_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto team = TRY(context.args().text("team"));
    auto from = TRY(context.args().text("from"));
    auto to = TRY(context.args().text("to"));
    switch_team_provider(state, team, from, to);
    return Json(nullptr);
}

Result<Json> check_tools_command(CommandContext& context)
{
    auto state = TRY(context.state());
    return check_tools(*state);
}

Result<Json> add_account_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto provider = TRY(context.args().text("provider"));
    auto name = TRY(context.args().text("name"));
    auto account = TRY(add_account(*state, provider, name));
    // The account returned by add_account is converted with account_to_json to form the answer.
    return account_to_json(account);
}

Result<Json> remove_account_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto id = TRY(context.args().text("id"));
    remove_account(*state, id);
    return Json(nullptr);
}

Result<Json> auth_status_command(CommandContext& context)
{
    auto state = TRY(context.state());
    return auth_overview(*state);
}

// Reads neither the state nor any argument, so it does not depend on context.state() succeeding.
Result<Json> list_models_command(CommandContext&)
{
    return list_models();
}

Result<Json> auth_action_command(CommandContext& context)
{
    auto state = TRY(context.state());
    auto provider = TRY(context.args().text("provider"));
    auto action = TRY(context.args().text("action"));
    auto account = TRY(context.args().optional_text("account"));
    // A missing account argument becomes an empty string before auth_action sees it.
    auto answer = TRY(auth_action(*state, provider, action, account.value_or("")));
    return Json(std::move(answer));
}

Result<Json> gh_login_command(CommandContext& context)
{
    auto state = TRY(context.state());
    // A login failure returns through TRY; success answers null.
    TRY(gh_login(*state));
    return Json(nullptr);
}

} // namespace velmora
