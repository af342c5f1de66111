#include "terminal/pseudo_terminal.h"

#include "workspace/os_error_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace velmora {

Result<PseudoTerminal> open_pseudo_terminal(uint16_t cols, uint16_t rows)
{
    // posix_openpt rather than openpty: each side is close-on-exec from the very call that
    // opens it (openpty takes no flags), so a child another thread starts meanwhile can never
    // inherit the shell's terminal and keep it open after the shell has gone.
    PseudoTerminal pair;
    pair.controlling = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.controlling)
        return make_error(system_error_text(errno));
    if (::grantpt(pair.controlling.get()) < 0 || ::unlockpt(pair.controlling.get()) < 0)
        return make_error(system_error_text(errno));
    char name[PATH_MAX];
    if (int failed = ::ptsname_r(pair.controlling.get(), name, sizeof name); failed != 0)
        return make_error(system_error_text(failed));
    pair.terminal = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.terminal)
        return make_error(system_error_text(errno));
    TRY(set_pseudo_terminal_size(pair.controlling.get(), cols, rows));
    return pair;
}

Status set_pseudo_terminal_size(int controlling, uint16_t cols, uint16_t rows)
{
    winsize size {};
    size.ws_col = cols;
    size.ws_row = rows;
    if (::ioctl(controlling, TIOCSWINSZ, &size) < 0)
        return make_error(system_error_text(errno));
    return Ok {};
}

} // namespace velmora
