#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/db_target.h"

namespace velmora {

/// Connects to the saved connection and says so in a short Thai text with what it holds: keys
/// for Redis, collections for MongoDB, tables and views for the SQL engines.
Result<Json> test_connection(DbTarget const& target);

/// The connection's tables and views ({"name", "kind"}), or for MongoDB its collections in byte
/// order of their names; Redis has no such list and fails as the SQL open does.
Result<Json> db_objects_body(DbTarget const& target);

} // namespace velmora
