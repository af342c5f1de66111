#pragma once

#include "desktop/backend.h"

#include <memory>

namespace velmora::desktop {

class AssetTable;

/// The desktop window: GTK 3 with one WebKitGTK view showing the page from the asset table
/// through the app's own secure scheme. Commands reach the core through a script message
/// handler and must carry the per-start key that only the page's top frame is given.
class GtkBackend final : public Backend {
public:
    explicit GtkBackend(AssetTable const&);
    ~GtkBackend() override;

    Status start(AppCore&, AppContext const&) override;
    int run_loop() override;
    void post(std::function<void()> work) override;
    void quit(int code) override;
    void send_to_page(OutgoingMessage message) override;
    bool has_window(std::string_view label) const override;
    bool has_webview(std::string_view label) const override;
    void apply(std::string_view label, WindowOp const&) override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace velmora::desktop
