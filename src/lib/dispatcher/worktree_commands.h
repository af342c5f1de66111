#pragma once

#include "lib/dispatcher/command_context.h"

namespace velmora {

// Page command handlers of member worktrees and the merge of member branches.

/// `set_isolated` {team, agent, on}: the Thai text of the member's new work area.
Result<Json> set_isolated_command(CommandContext&);

/// `worktree_status` {team}: the `WorktreeStatus` object, or an empty array for an unknown
/// project.
Result<Json> worktree_status_command(CommandContext&);

/// `worktree_diff` {team, agent}: the member branch's diff against the project's branch.
Result<Json> worktree_diff_command(CommandContext&);

/// `merge_member` {team, agent}: the text of `merge_member_branch`.
Result<Json> merge_member_command(CommandContext&);

} // namespace velmora
