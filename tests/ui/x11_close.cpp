/*
 * Drives the X server from tests through Xlib and XTest. Each function opens its own connection to
 * the default display, sends one client message or a run of synthetic input events, then closes
 * the connection. Each returns false only when the display cannot be opened, and true once the
 * events have been sent.
 */
#include "ui/x11_close.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <string>

namespace velmora::testing {

bool send_close_request(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // WM_PROTOCOLS with the WM_DELETE_WINDOW atom in the first data item is the form of a close
    // request that windows subscribe to; format 32 marks the data as 32-bit items.
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, which is the
    // application under test.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Closing the display flushes the queued request, so no separate flush is needed here.
    XCloseDisplay(display);
    return true;
}

bool click_at(int x, int y, int rest_x, int rest_y, int clicks)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    for (int i = 0; i < clicks; ++i) {
        // One press and release per round: with clicks = 2 the two pairs arrive back to back and
        // count as a double click.
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    // Off the clicked control, so no tooltip of the toolkit's shows over the page.
    XTestFakeMotionEvent(display, -1, rest_x, rest_y, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

bool type_text(std::string_view text)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    for (char c : text) {
        // XStringToKeysym takes keysym names; a lower-case letter or digit is its own name, but
        // "/" is named "slash", hence the special case.
        KeySym symbol = c == '/' ? XK_slash : XStringToKeysym(std::string(1, c).c_str());
        // No modifier is pressed, so only the unshifted symbol of a key is typed.
        KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

} // namespace velmora::testing
