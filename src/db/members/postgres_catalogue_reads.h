#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct PostgresRelationName;

/// The Thai refusal for a statement that names a catalogue relation members may not read, or
/// nothing when every relation is the owner's own or on the vetted list. A catalogue relation
/// is one of pg_catalog, information_schema, pg_toast or a temporary schema, named with its
/// schema or unqualified where the server may resolve it there: a name starting "pg_" is
/// pg_catalog's (searched first), and a name information_schema has counts as that schema's
/// too (a search_path may name it). A CTE that takes such a name is taken for the catalogue.
std::optional<std::string> postgres_relation_refusal(std::vector<PostgresRelationName> const& relations);

/// The Thai refusal for a SHOW of `name` (as the parser read it; "all" for SHOW ALL), or nothing
/// when any plain role of the server may read that setting.
std::optional<std::string> postgres_setting_refusal(std::string_view name);

} // namespace velmora
