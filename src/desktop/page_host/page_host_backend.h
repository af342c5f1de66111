#pragma once

#include "desktop/backend.h"
#include "desktop/page_queue.h"

#include <memory>

namespace velmora::desktop {

class AssetTable;

/// The page without a window: an HTTP server on 127.0.0.1 at a system-chosen port that serves
/// the asset table and carries the page channel, for machines without a display and for tests
/// in a browser. Calls come as POST /__velmora/call; replies and events go, in order, down the
/// one streamed response of POST /__velmora/stream (one JSON message a line). Both need the
/// per-start token in the X-Velmora-Token header and the host's own Origin; every request needs
/// the host's own Host. The address, token in the fragment, goes to standard error and to the
/// file named by VELMORA_PAGE_ADDRESS_FILE.
///
/// While no stream is open, or it is read slowly, what waits for the page stays within `limits`
/// (see `PageQueue`).
class PageHostBackend final : public Backend {
public:
    /// What is kept for a page that is away: past either bound the oldest terminal and run
    /// output goes. A message's record counts in its bytes, so many small ones stay within the
    /// bytes too.
    static constexpr PageQueue::Limits default_limits { .bytes = size_t(64) << 20, .messages = 100'000 };

    explicit PageHostBackend(AssetTable const&, PageQueue::Limits limits = default_limits);
    ~PageHostBackend() override;

    Status start(AppCore&, AppContext const&) override;
    int run_loop() override;
    void post(std::function<void()> work) override;
    void quit(int code) override;
    void send_to_page(OutgoingMessage message) override;
    bool sends_from_any_thread() const override { return true; }
    bool has_window(std::string_view label) const override;
    void apply(std::string_view label, WindowOp const&) override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace velmora::desktop
