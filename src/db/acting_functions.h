#pragma once

#include <string_view>

namespace velmora {

/// Whether `name` (lower-cased) is a stock function that acts outside the database even inside a
/// read-only transaction or session, so that no statement naming it counts as a read. Names, not
/// parts of names: a column "dblink_count" is no such function.
bool is_acting_function(std::string_view name);

} // namespace velmora
