#pragma once

#include "desktop/backend.h"

#include <memory>

namespace velmora::desktop {

/// The back end for this machine: the GTK window when a display is available, else the
/// loopback page host (its address is printed on standard error).
std::unique_ptr<Backend> make_platform_backend();

} // namespace velmora::desktop
