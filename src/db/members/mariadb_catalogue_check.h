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
/// - the names of the text are read as the server's grammar places them
///   (`mariadb_placed_names`): a database written before a table, a three-part column or a
///   qualified call must be the connection's own or information_schema (`mariadb_reached_names`);
///   `.t` and an unqualified table are the own database's, unless a common table expression of
///   that name is in scope; a two-part name in an expression is a table or alias and its column;
/// - every table and view of the own database that the text reads is followed to where its rows
///   come from (`MariadbOwnObjects`): a view through its stored definition, a MERGE table through
///   its UNION list, a table of an engine that does not keep its own rows is refused;
/// - SHOW COLUMNS/FIELDS/INDEX and DESCRIBE of a table are judged as a read of it; SHOW CREATE
///   TABLE of a table whose rows live elsewhere is refused (a view shows its own definition);
///   SHOW TABLE STATUS is refused while the database has a table whose rows live elsewhere;
/// - information_schema's tables of every database are read through derived tables that show
///   other databases' rows, and the own database's objects whose rows come from elsewhere, as
///   names and shapes only (`mariadb_with_own_schema_rows`), and the text so written is checked
///   again as a whole, the statement that runs.
Result<MariadbCheckedRead> mariadb_checked_read(st_mysql* mysql, std::string_view database, std::string_view statement);

} // namespace velmora
