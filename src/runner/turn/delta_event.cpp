/*
 * Sends one `delta` page event through state.app, catching any std::exception from the emit so the
 * caller never sees it.
 */
#include "runner/turn/delta_event.h"

#include "lib/app_state.h"

#include <exception>

namespace velmora {

void emit_delta(AppState& state, std::string_view team, std::string_view member, std::string_view kind,
    std::string const& text)
{
    try {
        state.app.emit("delta", Json { { "team", team }, { "agent", member }, { "kind", kind }, { "text", text } });
    } catch (std::exception const&) {
    }
}

} // namespace velmora
