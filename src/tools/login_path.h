#pragma once

#include <chrono>
#include <string>

namespace velmora {

/// The user's login shell: $SHELL, else the shell of the password database, else /bin/sh.
std::string login_shell();

/// The search path for every child program: the user's login shell's PATH followed by ":" and
/// a fixed fallback list under HOME, or the fallback list alone when the shell prints nothing,
/// cannot start, or has not finished within `timeout` (it is then killed with all it started).
/// The shell is $SHELL, else the user's shell from the password database, else /bin/sh.
std::string capture_login_path(std::chrono::milliseconds timeout);

} // namespace velmora
