#pragma once

#include "base/json.h"
#include "base/result.h"
#include "desktop/page_message.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::desktop {

struct AppContext;

/// The framework's own operations the page may ask for by name, beside the application's
/// commands. The window's allow-set (the context's capabilities) names which of them the page
/// really gets; an entry "op:pattern" limits an operation to arguments matching the pattern.
namespace framework_op {
inline constexpr std::string_view app_name = "app.name";                 // -> product name
inline constexpr std::string_view app_version = "app.version";           // -> version text
inline constexpr std::string_view events_listen = "events.listen";       // {event}
inline constexpr std::string_view events_unlisten = "events.unlisten";   // {event}
inline constexpr std::string_view window_destroy = "window.destroy";
inline constexpr std::string_view window_request_attention = "window.request_attention";
inline constexpr std::string_view window_set_badge = "window.set_badge"; // {count: integer | null}
inline constexpr std::string_view dialog_message = "dialog.message";     // {title, message, kind, buttons} -> bool
inline constexpr std::string_view dialog_open = "dialog.open";           // {title, directory, multiple, default_path} -> null | path | [path]
inline constexpr std::string_view opener_open_url = "opener.open_url";   // {url}, scoped by URL pattern
} // namespace framework_op

/// Framework events sent to the page.
namespace framework_event {
inline constexpr std::string_view close_requested = "velmora:close_requested"; // {}
inline constexpr std::string_view drag_drop = "velmora:drag_drop";             // {type: enter | leave | drop, paths}
} // namespace framework_event

/// One framework operation as the page sends it: {"id":N,"op":name,"args":{...}}.
struct FrameworkCall {
    uint64_t id { 0 };
    std::string op;
    Json args; // always an object
};

/// A message from the page: an application command or a framework operation.
using PageRequest = std::variant<PageCommand, FrameworkCall>;

/// Reads a message from the page; an error names what is wrong with it (English).
Result<PageRequest> parse_page_request(Json message);

/// Whether the allow-set grants the operation (for some argument, when it is scoped).
bool operation_allowed(AppContext const&, std::string_view op);

/// Whether the allow-set grants the operation for this argument: an unscoped entry grants every
/// argument, a scoped one ("op:pattern", "*" at the end matching any rest) only those matching.
bool operation_allowed_for(AppContext const&, std::string_view op, std::string_view argument);

/// The reply to a framework operation, in the shape of a command reply.
std::string operation_reply(uint64_t id, Json value);

/// The failure of a framework operation, in the shape of a command failure.
std::string operation_failure(uint64_t id, std::string_view text);

/// A framework event message {"event","payload"}.
std::string framework_event_message(std::string_view event, Json payload);

} // namespace velmora::desktop
