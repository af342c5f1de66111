/*
 * Saves and moves the configuration file. config_file_text renders the Config as pretty JSON.
 * write_config_file first makes the private data folder, then replaces the file atomically through
 * a sibling temporary. set_config_aside renames the file to a sibling named after the current
 * epoch second.
 */
#include "config/config_file.h"

#include "base/clock.h"
#include "base/fs.h"
#include "config/json_output.h"
#include "config/views.h"

#include <cerrno>
#include <cstdio>

namespace velmora {

std::string config_file_text(Config const& config)
{
    return pretty_json_text(config_to_json(config));
}

Status write_config_file(std::filesystem::path const& config_path, Config const& config)
{
    if (auto status = create_private_folders(config_path.parent_path()); !status.ok())
        return status;
    auto temporary = config_path;
    // On "config.json" this gives "config.json.tmp": only the last extension is replaced.
    temporary.replace_extension("json.tmp");
    return write_file_atomic(config_path, config_file_text(config), 0600, temporary);
}

Result<std::filesystem::path> set_config_aside(std::filesystem::path const& config_path)
{
    auto aside = config_path.parent_path() / ("config.broken-" + std::to_string(now_epoch_seconds()) + ".json");
    if (std::rename(config_path.c_str(), aside.c_str()) != 0)
        return make_error(os_error_text(errno));
    return aside;
}

} // namespace velmora
