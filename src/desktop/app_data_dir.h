#pragma once

#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace velmora::desktop {

/// The application-data folder for `identifier`: $XDG_DATA_HOME/<identifier> when that variable
/// holds an absolute path (the XDG rule: relative values are ignored), else
/// $HOME/.local/share/<identifier>; an error when neither is available. Creates nothing.
Result<std::filesystem::path> application_data_dir(std::string_view identifier);

} // namespace velmora::desktop
