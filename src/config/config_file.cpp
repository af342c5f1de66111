#include "config/config_file.h"

#include "base/fs.h"
#include "config/json_output.h"
#include "config/views.h"

#include <cerrno>
#include <sys/stat.h>

namespace velmora {
namespace {

// Like create_directories, but every folder it makes is private to the owner from the start.
Status create_private_folders(std::filesystem::path const& folder)
{
    if (folder.empty())
        return Ok {};
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return Ok {};
        return make_error(os_error_text(ENOTDIR));
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto status = create_private_folders(folder.parent_path()); !status.ok())
            return status;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return make_error(os_error_text(errno));
    return Ok {};
}

} // namespace

std::string config_file_text(Config const& config)
{
    return pretty_json_text(config_to_json(config));
}

Status write_config_file(std::filesystem::path const& config_path, Config const& config)
{
    if (auto status = create_private_folders(config_path.parent_path()); !status.ok())
        return status;
    auto temporary = config_path;
    temporary.replace_extension("json.tmp");
    return write_file_atomic(config_path, config_file_text(config), 0600, temporary);
}

} // namespace velmora
