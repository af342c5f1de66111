#pragma once

#include "base/result.h"
#include "desktop/channel/framework_op.h"

#include <string_view>

namespace velmora::desktop {

/// Reads a message the window's script message handler received: JSON text of a command or a
/// framework operation with the page's per-start "key". Every frame of the page can reach the
/// handler, a project's preview included, and only the application's own top frame was given
/// the key, so a message without it (or with another) is refused.
Result<PageRequest> read_window_message(std::string_view text, std::string_view key);

} // namespace velmora::desktop
