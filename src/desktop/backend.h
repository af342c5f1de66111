#pragma once

#include "base/result.h"
#include "desktop/outgoing_message.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::desktop {

class AppCore;
struct AppContext;

/// What a window can be asked to do; carried to the main thread by the core.
struct WindowOp {
    enum class Kind { SetTitle, Hide, Show, RequestAttention, SetBadge, EvaluateScript };
    Kind kind;
    std::string text;                 // SetTitle: the title; EvaluateScript: the script
    std::optional<int64_t> count;     // SetBadge
};

/// A platform back end: the event loop, the window (if any) and the channel to the page.
///
/// Messages on the page channel are JSON texts. From the page: {"id":N,"cmd":name,"args":{...}}
/// for a command, which the back end hands to `AppCore::handle_command` on the main thread
/// after checking that it really came from the application's own page. To the page, in the
/// order the core sends them: {"id":N,"ok":true,"value":...} or {"id":N,"ok":false,"error":"..."}
/// for a reply, {"event":name,"payload":...} for an event. Framework operations the page asks
/// for (dialogs, opener, window calls) are the back end's own business.
class Backend {
public:
    virtual ~Backend() = default;

    /// Sets up the window or host from the context. Called once on the main thread, before the
    /// loop runs; the core outlives the back end.
    virtual Status start(AppCore&, AppContext const&) = 0;

    /// Runs the event loop on the calling thread until `quit`; returns the exit code.
    virtual int run_loop() = 0;

    /// Runs `work` on the loop's thread, in the order posted; work posted before the loop runs
    /// waits for it, work posted after it ended may be dropped. Thread-safe; never blocks.
    virtual void post(std::function<void()> work) = 0;

    /// Ends the loop with `code`. Thread-safe.
    virtual void quit(int code) = 0;

    /// Sends one message to the page. Called on the loop's thread only, in order, unless
    /// `sends_from_any_thread`. A message in several pieces is sent as its pieces one after
    /// another where the way to the page allows it, so a large answer is not copied on its way
    /// out.
    virtual void send_to_page(OutgoingMessage message) = 0;

    /// Whether `send_to_page` may be called from any thread, keeping the messages in the order
    /// of the calls itself: the core then sends each message from the thread that has it,
    /// instead of waking the loop to send it.
    virtual bool sends_from_any_thread() const { return false; }

    /// Whether a window with this label exists. Thread-safe.
    virtual bool has_window(std::string_view label) const = 0;

    /// Whether the window with this label shows the page in a web view of its own, in which
    /// scripts can be evaluated (`WindowOp::Kind::EvaluateScript`). A browser tab that stands
    /// for the window is none. Thread-safe.
    virtual bool has_webview(std::string_view) const { return false; }

    /// Applies a window operation. Called on the loop's thread only.
    virtual void apply(std::string_view label, WindowOp const&) = 0;
};

} // namespace velmora::desktop
