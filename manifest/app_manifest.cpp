#include "manifest/app_manifest.h"

#include "manifest/main_window_capability.h"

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
    context.identifier = "dev.velmora.app";
    context.product_name = "Velmora";
    context.version = "0.6.0";
    context.windows.push_back(std::move(main));
    context.capabilities = main_window_capability();
    return context;
}

Json updater_settings()
{
    Json settings = Json::object();
    settings["endpoints"] = Json::array({ "https://velmora.dev/updates/latest.json" });
    // A minisign public key file, base64-encoded as a whole.
    settings["pubkey"] = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDgyMDQ5MjNFRUQxNzI2REMKUldUY0poZnRQcElF"
                         "Z3ZkelpBMHZVcHRMSGNndEFXMDJKelZzcEVKUFBhUjJYeTV5bFZJaDFRb24K";
    settings["requireSignedVersion"] = true;
    return settings;
}

} // namespace velmora::manifest
