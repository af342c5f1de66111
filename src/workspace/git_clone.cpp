#include "workspace/git_clone.h"

#include "base/text.h"
#include "tools/run_git.h"

#include <filesystem>

namespace velmora {

std::string clone_folder_name(std::string_view url)
{
    while (url.ends_with('/'))
        url.remove_suffix(1);
    while (url.ends_with(".git"))
        url.remove_suffix(4);
    auto last = url.find_last_of("/:");
    return std::string(last == std::string_view::npos ? url : url.substr(last + 1));
}

Result<std::string> git_clone(std::string const& path_env, std::string const& url, std::string const& parent)
{
    std::error_code error;
    auto folder = std::filesystem::canonical(parent, error);
    if (error)
        return make_error("ไม่พบโฟลเดอร์ปลายทาง");
    auto name = clone_folder_name(url);
    // An empty name (or "." and "..") points at a folder that exists, so it is refused here.
    auto target = folder / name;
    auto target_text = decode_utf8_lossy(target.string());
    if (std::filesystem::symlink_status(target, error).type() != std::filesystem::file_type::not_found)
        return make_error("มีโฟลเดอร์ " + target_text + " อยู่แล้ว");
    // After "--" an address that starts with "-" is a repository, never an option of git clone.
    auto result = run_git(path_env, folder, "git", { "clone", "--", url, name }, 300);
    if (!result.ok)
        return make_error(std::move(result.out));
    return target_text;
}

} // namespace velmora
