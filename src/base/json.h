#pragma once

#include <nlohmann/json.hpp>

namespace velmora {

/// JSON value that keeps object keys in insertion order: every record is written key by key
/// in declaration order, so the order we insert is the order the page and the files see.
using Json = nlohmann::ordered_json;

} // namespace velmora
