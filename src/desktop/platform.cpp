/*
 * Chooses the back end at start: the GTK window when built with window support and a display
 * variable is set, else the loopback page host. Both serve the embedded asset table.
 */
#include "desktop/platform.h"

#include "base/text.h"
#include "desktop/assets/embedded_assets.h"
#include "desktop/page_host/page_host_backend.h"

#ifdef VELMORA_WITH_WINDOW
#include "desktop/gtk/gtk_backend.h"
#endif

namespace velmora::desktop {

std::unique_ptr<Backend> make_platform_backend()
{
#ifdef VELMORA_WITH_WINDOW
    auto display = env_text("DISPLAY");
    auto wayland = env_text("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    if ((display && !display->empty()) || (wayland && !wayland->empty()))
        return std::make_unique<GtkBackend>(embedded_asset_table());
#endif
    return std::make_unique<PageHostBackend>(embedded_asset_table());
}

} // namespace velmora::desktop
