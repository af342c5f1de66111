#pragma once

#include "terminal/terminal_buffer.h"
#include "terminal/terminal_input.h"
#include "tools/child_process.h"
#include "tools/unique_fd.h"

#include <memory>
#include <string>

namespace velmora {

/// One open terminal as the terminal table keeps it. The terminal's reader thread owns the
/// shell's `Child` (it reaps it) and a second descriptor of the controlling side; the session
/// keeps a reference for signalling and the descriptor keystrokes and size changes go through.
/// Dropping the session closes both its descriptors, and with `reader_stop` the reader's loop.
struct TerminalSession {
    std::string team;
    std::string title;
    ChildRef child;
    UniqueFd master;
    std::shared_ptr<TerminalBuffer> buffer;
    std::shared_ptr<TerminalInput> input;
    // The write end of a pipe the reader also polls: the reader must end once the terminal is
    // closed even when something the shell left running still holds the terminal open.
    UniqueFd reader_stop;
};

} // namespace velmora
