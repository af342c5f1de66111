/*
 * Builds the desktop application's description and the updater's settings. The description has one
 * resizable, visible main window with size limits and a background colour, the product identity
 * from build settings, a 32 by 32 default icon, and the main window's capabilities. The updater
 * settings require signed versions.
 */
#include "manifest/app_manifest.h"

#include "manifest/build_settings.h"
#include "manifest/main_window_capability.h"
#include "manifest/window_icon_pixels.h"

namespace velmora::manifest {

desktop::AppContext app_context()
{
    desktop::WindowSpec main;
    main.label = "main";
    main.title = "Velmora";
    main.width = 1400;
    main.height = 880;
    main.min_width = 1000;
    main.min_height = 640;
    // The page's own background, so the window shows no flash before the page paints.
    main.background = "#0b0b14";
    main.resizable = true;
    main.visible = true;

    desktop::AppContext context;
    context.identifier = build::identifier;
    context.product_name = "Velmora";
    context.version = build::version;
    context.description = build::description;
    context.authors = build::authors;
    context.default_icon = { 32, 32, window_icon_pixels };
    context.windows.push_back(std::move(main));
    context.capabilities = main_window_capability();
    return context;
}

Json updater_settings()
{
    Json settings = Json::object();
    settings["endpoints"] = Json::array();
    // An empty endpoint text leaves the list empty instead of adding an empty entry.
    if (*build::update_endpoint)
        settings["endpoints"].push_back(build::update_endpoint);
    settings["pubkey"] = build::update_pubkey;
    settings["requireSignedVersion"] = true;
    return settings;
}

} // namespace velmora::manifest
