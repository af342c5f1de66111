/*
 * Chooses the application-data folder from XDG_DATA_HOME or HOME, refusing an empty identifier
 * first.
 */
#include "desktop/app_data_dir.h"

#include "base/text.h"

namespace velmora::desktop {

Result<std::filesystem::path> application_data_dir(std::string_view identifier)
{
    if (identifier.empty())
        return make_error("the application has no identifier for its data folder");
    // An unset or relative XDG_DATA_HOME, the empty value included, falls through to HOME.
    if (auto xdg = env_text("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / identifier;
    if (auto home = env_text("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".local" / "share" / identifier;
    return make_error("no application data folder: neither XDG_DATA_HOME nor HOME is set");
}

} // namespace velmora::desktop
