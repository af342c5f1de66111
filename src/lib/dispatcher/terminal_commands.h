#pragma once

#include "lib/dispatcher/command_context.h"

namespace velmora {

// Page command handlers of the project's terminals.

/// `term_open` {team, cols, rows}: {id, title} of the new terminal, or why it could not open.
Result<Json> term_open_command(CommandContext&);

/// `term_write` {id, data}: null once the keys are written, or why they could not be.
Result<Json> term_write_command(CommandContext&);

/// `term_resize` {id, cols, rows}: null, also for an unknown id.
Result<Json> term_resize_command(CommandContext&);

/// `term_close` {id}: null, also for an unknown id.
Result<Json> term_close_command(CommandContext&);

/// `term_list` {team}: [{id, title}] of the project's open terminals, sorted by title.
Result<Json> term_list_command(CommandContext&);

/// `term_buffer` {id}: {data, end}, the replay buffer in base64 and its running count.
Result<Json> term_buffer_command(CommandContext&);

} // namespace velmora
