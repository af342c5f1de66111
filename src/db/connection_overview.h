#pragma once

#include "base/json.h"
#include "base/result.h"

#include <string_view>

namespace velmora {

struct AppState;

/// Connects to the saved connection and says so in a short Thai text with what it holds: keys
/// for Redis, collections for MongoDB, tables and views for the SQL engines.
Result<Json> test_connection(AppState& state, std::string_view team, std::string_view conn);

/// The connection's tables and views ({"name", "kind"}), or for MongoDB its collections in byte
/// order of their names; Redis has no such list and fails as the SQL open does.
Result<Json> db_objects_body(AppState& state, std::string_view team, std::string_view conn);

} // namespace velmora
