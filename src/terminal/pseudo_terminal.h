#pragma once

#include "base/result.h"
#include "tools/unique_fd.h"

#include <cstdint>

namespace velmora {

/// Both sides of a freshly opened pseudo-terminal, each closed on exec.
struct PseudoTerminal {
    UniqueFd controlling; // our side: the shell's output is read here, keystrokes written here
    UniqueFd terminal;    // the shell's side, handed to it as its controlling terminal
};

/// Opens a pseudo-terminal of `cols` by `rows` characters; fails with the system's error text.
Result<PseudoTerminal> open_pseudo_terminal(uint16_t cols, uint16_t rows);

/// Sets the window size of the pseudo-terminal whose controlling side is `controlling`; the
/// shell's foreground job gets SIGWINCH. Fails with the system's error text.
Status set_pseudo_terminal_size(int controlling, uint16_t cols, uint16_t rows);

} // namespace velmora
