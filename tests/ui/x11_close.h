#pragma once

namespace velmora::testing {

/// Asks a window to close the way a window manager's close button does (WM_DELETE_WINDOW);
/// false when the display cannot be opened. Xlib lives in its own file: its macros (None,
/// Status, Bool) break GoogleTest's headers.
bool send_close_request(unsigned long window);

} // namespace velmora::testing
