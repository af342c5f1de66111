#pragma once

#include "lib/dispatcher/command_context.h"

namespace velmora {

// Page command handlers of the project's repository and of the GitHub tool.

/// `git_info` {team}: the `GitInfo` object of the project folder.
Result<Json> git_info_command(CommandContext&);

/// `git_action` {team, action, a?, b?}: git's output of the action's last step.
Result<Json> git_action_command(CommandContext&);

/// `git_clone` {url, parent}: the path of the new folder.
Result<Json> git_clone_command(CommandContext&);

/// `gh_status` {}: {installed, logged_in, user} of the GitHub tool.
Result<Json> gh_status_command(CommandContext&);

/// `gh_create` {team, name, private}: gh's output after creating and pushing the repository.
Result<Json> gh_create_command(CommandContext&);

} // namespace velmora
