/*
 * Derives a member's branch name, handoff file and worktree folder from the slug of its name. Any
 * two members whose names slug alike would therefore get the same paths.
 */
#include "runner/member_paths.h"

#include "runner/safe_name.h"
#include "tools/slugify.h"

#include <system_error>

namespace velmora {

std::string member_branch(std::string_view member_name)
{
    return "velmora/" + slugify(member_name);
}

std::optional<std::filesystem::path> member_memory_file(std::filesystem::path const& project_dir,
    std::string_view member_name)
{
    std::error_code error;
    // The error_code overload turns a missing or unreadable folder into "none" instead of an
    // exception.
    if (project_dir.empty() || !std::filesystem::is_directory(project_dir, error))
        return std::nullopt;
    auto slug = slugify(member_name);
    if (slug.empty())
        return std::nullopt;
    return project_dir / ".velmora" / "memory" / (slug + ".md");
}

Result<std::filesystem::path> member_worktree(std::filesystem::path const& data_dir, std::string_view team_id,
    std::string_view member_name)
{
    // The project id becomes a path component here, so it is checked. The slug is only checked for
    // being empty.
    TRY(check_safe_name(team_id));
    auto slug = slugify(member_name);
    if (slug.empty())
        return make_error("สมาชิกต้องมีชื่อก่อนจึงจะมีพื้นที่งานแยกได้");
    return data_dir / "worktrees" / std::string(team_id) / slug;
}

} // namespace velmora
