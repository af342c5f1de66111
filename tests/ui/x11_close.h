#pragma once

#include <string_view>

namespace velmora::testing {

/// Asks a window to close the way a window manager's close button does (WM_DELETE_WINDOW);
/// false when the display cannot be opened. Xlib lives in its own file: its macros (None,
/// Status, Bool) break GoogleTest's headers.
bool send_close_request(unsigned long window);

/// Clicks the first mouse button at a point of the screen, as the owner does (XTest), once or
/// more in a row (2: a double click), then rests the pointer at another point, off any control;
/// false when the display cannot be opened.
bool click_at(int x, int y, int rest_x, int rest_y, int clicks = 1);

/// Types lower-case ASCII letters, digits and "/" into the focused field (XTest) of the window
/// under the pointer (with no window manager the keyboard follows the pointer); false when the
/// display cannot be opened.
bool type_text(std::string_view text);

} // namespace velmora::testing
