#pragma once

#include "base/result.h"

#include <string_view>

namespace velmora {

/// Refuses a member's MongoDB command that would leave `database`, the database the connection
/// shares, with a text that names the field: a "$db" at any depth naming another database; a
/// top-level "$" argument other than "$db" and "$readPreference" (they tell the server where
/// and for whom a command runs); a `db` of a {db, coll} namespace in $lookup or $graphLookup
/// `from`, $unionWith, $out, $merge `into` or mapReduce `out`; a "<database>.<collection>"
/// namespace of renameCollection, its `to` or an applyOps operation in another database; and a
/// change stream over the whole cluster. A value that is not a plain text where a name belongs
/// is refused too. Keys are read as the server reads them (escapes decoded); a text that is not
/// JSON is left to the command's own reader, which refuses it.
Status keep_mongo_command_in_database(std::string_view text, std::string_view database);

} // namespace velmora
