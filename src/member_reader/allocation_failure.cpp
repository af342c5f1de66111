#include "member_reader/allocation_failure.h"

namespace velmora {

bool is_allocation_failure(std::string_view failure)
{
    for (std::string_view phrase : { "out of memory", "cannot allocate memory" }) {
        if (failure.find(phrase) != std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace velmora
