#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct Agent;

/// The e-mail of the author "Velmora" of every merge the program makes; a local address, not a
/// mailbox, given with "-c" so no repository's own configuration is changed.
inline constexpr std::string_view merge_author_email = "velmora@velmora.local";

/// The project's current branch (`git rev-parse --abbrev-ref HEAD` in the project folder); "main"
/// when the folder is unknown or git fails or prints nothing.
std::string base_branch(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir);

/// Gets an isolated member's worktree ready for a turn: recreates it on its branch when its
/// `.git` entry is missing, and merges the base branch into a clean worktree. Returns the note
/// the member must read first: the worktree could not be made, or the merge ran into conflicts
/// (the merge is then aborted). Never stops the turn.
std::optional<std::string> prepare_worktree(std::string const& path_env,
    std::optional<std::filesystem::path> const& project_dir, Agent const& member);

} // namespace velmora
