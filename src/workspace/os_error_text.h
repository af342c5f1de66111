#pragma once

#include <string>

namespace velmora {

/// How the workspace commands word an operating-system failure for the owner: the C library's
/// description of `error_number`, then " (os error <number>)", e.g.
/// "No such file or directory (os error 2)".
std::string system_error_text(int error_number);

} // namespace velmora
