#pragma once

#include "base/result.h"
#include "db/sql/mariadb_name_places.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class MariadbCatalogue;

/// What the placed names of a statement reach.
struct MariadbReachedNames {
    std::optional<std::string> refusal; // the first name that reaches past the connection's database
    std::vector<std::string> own;       // the names that may be tables or views of the connection's database
};

/// Judges a statement's placed names (`mariadb_placed_names`) against the connection's
/// database. A table's database, a three-part column's and a qualified call's are databases
/// for certain: any but the connection's own (compared as the server compares database names)
/// and information_schema is refused, named as written. An Unread name's first part may be an
/// alias: it is refused only where it names another database the server lists to this login.
/// In an owner's view's stored definition (`view` its name), where the server writes every
/// table and column with its database, any first part but the own database is refused, a view
/// reading the server's schemas and one calling a qualified routine too. Every table name of the
/// connection's database, and every Unread name that may be one, is in `own`.
Result<MariadbReachedNames> mariadb_reached_names(MariadbCatalogue& catalogue, std::vector<MariadbPlacedName> const& names,
    std::optional<std::string_view> view);

/// The refusal of a read through the owner's view `view`, for the reason `why`.
std::string mariadb_view_text(std::string_view view, std::string_view why);

} // namespace velmora
