/*
 * Scans a folder for an entry named renderD… that this process may both read and write, checked
 * with `access`; a missing folder or a read error gives false.
 */
#include "desktop/gtk/render_device.h"

#include <unistd.h>

namespace velmora::desktop {

bool has_render_node(std::filesystem::path const& dri_folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entries(dri_folder, error), end; !error && entries != end;
         entries.increment(error)) {
        if (entries->path().filename().string().starts_with("renderD")
            && ::access(entries->path().c_str(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

} // namespace velmora::desktop
