#pragma once

namespace velmora {

/// The name of the function the desktop module exports: it builds and runs the desktop
/// application and never returns.
inline constexpr char desktop_module_entry[] = "velmora_desktop_main";

/// Opens the desktop module (everything of the desktop mode: the window, WebKit, the state and
/// every service) from its place beside this executable, and runs the desktop application in
/// it. Ends the process: with the event loop's exit code, or with status 1 and a line on
/// standard error when the module cannot be opened.
[[noreturn]] void run_desktop_module();

} // namespace velmora
