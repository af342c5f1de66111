#pragma once

#include <string>
#include <vector>

namespace velmora::manifest {

/// The framework operations the page in window "main" may ask for, and nothing else: reading
/// the application's name and version, listening to framework events, destroying its window,
/// the attention request and the badge, message boxes and open pickers, and opening mailto,
/// tel, http and https links. The updater's own operations are not granted: the page reaches
/// the updater only through the application's commands.
std::vector<std::string> main_window_capability();

} // namespace velmora::manifest
