/*
 * Formats an operating-system error number as its description followed by the number.
 */
#include "workspace/os_error_text.h"

#include "base/fs.h"

namespace velmora {

std::string system_error_text(int error_number)
{
    return os_error_text(error_number) + " (os error " + std::to_string(error_number) + ")";
}

} // namespace velmora
