#pragma once

#include "terminal/terminal_buffer.h"
#include "terminal/terminal_input.h"
#include "tools/child_process.h"
#include "tools/unique_fd.h"

#include <memory>
#include <string>

namespace velmora {

struct AppState;

/// Everything one terminal's reader thread owns.
struct TerminalReader {
    std::shared_ptr<AppState> state;
    std::string id;
    Child shell;
    UniqueFd output; // a descriptor of the controlling side of its own
    UniqueFd stop;   // the read end of the session's `reader_stop` pipe
    std::shared_ptr<TerminalBuffer> buffer;
    std::shared_ptr<TerminalInput> input; // keystrokes the terminal had no room for yet
};

/// The body of a terminal's reader thread: keeps the replay buffer, sends the output gathered
/// over a few milliseconds as one "term" event and hands waiting keystrokes to the terminal as
/// it makes room, until the terminal's output ends or the terminal is closed, then removes the
/// session if it is still there, reaps the shell and sends what was still gathered and
/// "term_exit".
void pty_reader_loop(TerminalReader reader);

} // namespace velmora
