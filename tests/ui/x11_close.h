#pragma once

namespace velmora::testing {

/// Asks a window to close the way a window manager's close button does (WM_DELETE_WINDOW);
/// false when the display cannot be opened. Xlib lives in its own file: its macros (None,
/// Status, Bool) break GoogleTest's headers.
bool send_close_request(unsigned long window);

/// Clicks the first mouse button at a point of the screen, as the owner does (XTest), then
/// moves the pointer to the screen's far corner; false when the display cannot be opened.
bool click_at(int x, int y);

} // namespace velmora::testing
