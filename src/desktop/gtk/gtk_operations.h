#pragma once

#include "desktop/channel/framework_op.h"

#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace velmora::desktop {

struct AppContext;
class LauncherBadge;

/// The framework operations the page in the window asks for: checked against the window's
/// allow-set, run on the loop and answered through `send` in the shape of a command reply.
class GtkOperations {
public:
    using Send = std::function<void(std::string const& message)>;

    GtkOperations(AppContext const&, GtkWindow*, LauncherBadge&, Send);

    /// Runs one operation from the page; anything outside the allow-set is refused.
    void run(FrameworkCall call);

    /// Offers the window's close request to the page: true when the page listens for it and
    /// was told (the window stays), false when the window should close.
    bool offer_close();

    /// Forgets the page's listeners: a new document registers its own.
    void page_reloaded();

    /// Opens a link in the user's default application; the caller has checked its scheme.
    void open_uri(std::string const& uri);

private:
    void reply(uint64_t id, Json value);
    void fail(uint64_t id, std::string_view text);

    AppContext const& m_context;
    GtkWindow* m_window;
    LauncherBadge& m_badge;
    Send m_send;
    int m_close_listeners { 0 };
};

} // namespace velmora::desktop
