#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

struct st_mysql;

namespace velmora {

/// A member's MariaDB read as decided on its text and the server's catalogue.
struct MariadbCheckedRead {
    std::optional<std::string> refusal; // why it is no read (a Thai text naming the database); none: it reads
    std::string statement;              // what runs when it reads
};

/// Decides a member's MariaDB read (the text written anew, already held to the members' lists by
/// `mariadb_member_reading`) before the server runs anything of it, on the member's read-only
/// session, which it uses only to read the catalogue (never the text itself):
/// - every dotted name of the text (`mariadb_qualified_names`) whose first part is not the
///   connection's database or information_schema must name no other database of the server
///   (`information_schema.SCHEMATA`, compared as the server compares database names under its
///   `lower_case_table_names`), so an alias spelled like another database is refused too;
/// - every owner's view of the connection's database that the text may name is followed through
///   the definition the server stores for it (`information_schema.VIEWS`, every table written
///   with its database), recursively and within bounds: a view that reads another database, the
///   server's schemas, a stored routine, or whose definition the login may not read is refused;
/// - information_schema's tables of every database are read through derived tables that show
///   other databases' rows as names and shapes only (`mariadb_with_own_schema_rows`), and the
///   text so written is checked again as a whole, the statement that runs.
/// SHOW and DESCRIBE of a table are decided by their own grammar (`mariadb_member_databases.h`)
/// and run as they are.
Result<MariadbCheckedRead> mariadb_checked_read(st_mysql* mysql, std::string_view database, std::string_view statement);

} // namespace velmora
