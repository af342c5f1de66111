#pragma once

#include "desktop/outgoing_message.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace velmora::desktop {

/// Writes bytes to the page's stream; false when the page can no longer be reached.
using WriteBytes = std::function<bool(std::string_view bytes)>;

/// Messages at least this long go out from their own buffers; shorter ones are gathered into one
/// write, so a burst of small events costs a few writes instead of one each.
inline constexpr size_t gathered_message_limit = 64 * 1024;

/// Writes messages as JSON lines (each message followed by "\n"), in order. A long message's
/// pieces are written from where they lie, never copied into a line. Returns how many messages
/// were written whole; when a write fails, the messages from there on may have reached the page
/// only in part and are to be sent again on the next stream.
size_t write_page_lines(std::vector<OutgoingMessage> const& messages, WriteBytes const& write);

} // namespace velmora::desktop
