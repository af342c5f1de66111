#pragma once

#include "tools/child_process.h"
#include "tools/unique_fd.h"

#include <string>

namespace velmora {

/// One open terminal on a pseudo-terminal. The terminal's reader owns the `Child`; the session
/// keeps a reference for signalling and owns the master side, so dropping the session closes
/// the pseudo-terminal.
struct TerminalSession {
    std::string team;
    std::string title;
    ChildRef child;
    UniqueFd master;
};

} // namespace velmora
