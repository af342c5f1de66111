#pragma once

#include <string>
#include <sys/types.h>

namespace velmora {

/// One open terminal on a pseudo-terminal.
struct TerminalSession {
    std::string team;
    std::string title;
    pid_t pid { 0 };
    int master_fd { -1 };
};

} // namespace velmora
