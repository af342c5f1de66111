#include "workspace/file_diff.h"

#include "base/text.h"
#include "workspace/git_in_dir.h"
#include "workspace/project_paths.h"

namespace velmora {
namespace {

constexpr char no_project_folder[] = "ไม่พบโฟลเดอร์โปรเจกต์";
constexpr size_t diff_limit = 300'000;

} // namespace

Result<std::string> project_file_diff(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::vector<std::string> const& folders, std::string_view path)
{
    auto file = TRY(resolve_project_file(folders, path));
    if (!project_dir)
        return make_error(no_project_folder);
    // git runs in the accepted folder that holds the file: a file in an isolated member's
    // worktree belongs to that worktree's branch, and git in the project folder would refuse it.
    auto file_text = file.path.string();
    auto diff = git_in_dir(path_env, file.root, { "diff", "HEAD", "--", file_text });
    if (!diff || is_blank(*diff))
        diff = git_in_dir(path_env, file.root, { "diff", "--", file_text });
    return truncate_chars(diff.value_or(std::string()), diff_limit);
}

} // namespace velmora
