#pragma once

#include "base/json.h"

#include <cstddef>

namespace velmora {

/// A copy of `value` in which every string (the value itself, array elements and object values
/// at any depth) is cut to `max_chars` characters with `truncate_chars`; keys, key order and
/// every other value stay as they are. Each string is cut on its own; there is no overall budget.
Json truncate_json(Json const& value, size_t max_chars);

} // namespace velmora
