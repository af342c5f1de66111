#pragma once

#include <string>
#include <string_view>

namespace velmora {

struct AppState;

/// Sends the page event `delta` {team, agent, kind, text}: streamed partial text ("text" or
/// "thinking", the whole text of the current block so far) or the end of a member's output
/// ("end", empty text). Never logged; a failure to emit is ignored.
void emit_delta(AppState& state, std::string_view team, std::string_view member, std::string_view kind,
    std::string const& text);

} // namespace velmora
