#pragma once

#include "lib/dispatcher/command_context.h"

namespace velmora {

// Page command handlers of the team commands, approvals, provider accounts and terminal jobs.
// Each reads its arguments and calls the runner's or the accounts module's operation.

/// `stop_agent` {team, agent}: null.
Result<Json> stop_agent_command(CommandContext&);

/// `set_paused` {team, paused}: null.
Result<Json> set_paused_command(CommandContext&);

/// `clear_log` {team}: null.
Result<Json> clear_log_command(CommandContext&);

/// `resolve_approval` {id, decision, note}: null, whatever the outcome.
Result<Json> resolve_approval_command(CommandContext&);

/// `retry_limit` {provider}: null.
Result<Json> retry_limit_command(CommandContext&);

/// `switch_team_provider` {team, from, to}: null.
Result<Json> switch_team_provider_command(CommandContext&);

/// `check_tools`: {claude, codex, git}.
Result<Json> check_tools_command(CommandContext&);

/// `add_account` {provider, name}: the new account.
Result<Json> add_account_command(CommandContext&);

/// `remove_account` {id}: null.
Result<Json> remove_account_command(CommandContext&);

/// `auth_status`: {claude, codex, auto_failover}.
Result<Json> auth_status_command(CommandContext&);

/// `list_models`: {claude, codex, codex_default}.
Result<Json> list_models_command(CommandContext&);

/// `auth_action` {provider, action, account?}: the text for the page.
Result<Json> auth_action_command(CommandContext&);

/// `gh_login`: null.
Result<Json> gh_login_command(CommandContext&);

} // namespace velmora
