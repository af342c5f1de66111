#pragma once

namespace velmora {

/// Builds the desktop application and runs its event loop on the calling (main) thread; ends
/// the process with the loop's exit code.
[[noreturn]] void app_run();

} // namespace velmora
