#pragma once

#include <string_view>

namespace velmora {

/// Whether a MongoDB collection name is a store of the server's accounts: "system.users" or
/// "system.roles", alone or after a database name.
bool is_mongo_credential_collection(std::string_view name);

/// Whether a MongoDB command text reads such a collection: as the command's own collection
/// (also inside explain), or as the collection of a $lookup, $graphLookup or $unionWith stage at
/// any depth ($facet included). A text that is not a JSON object reaches none.
bool mongo_reaches_credential_store(std::string_view text);

} // namespace velmora
