#pragma once

#include "base/result.h"
#include "db/sql/mariadb_tokens.h"

#include <map>
#include <string>
#include <vector>

namespace velmora {

/// The tables of information_schema with rows of every database (`mariadb_describes_databases`)
/// that a statement's tokens name as `information_schema.T` or `information_schema.T.c`, lowered
/// and each once.
std::vector<std::string> mariadb_schema_tables_named(std::vector<MariadbToken> const& tokens);

/// The columns of each such table, lowered table name to the server's column names in their
/// order, as the server lists them.
using MariadbSchemaColumns = std::map<std::string, std::vector<std::string>>;

/// The statement with every such table read through a derived table of ours in its place:
/// `information_schema.T` becomes `(SELECT … FROM information_schema.T) AS T` (the member's own
/// alias kept where one follows), `information_schema.T.c` becomes `T.c`. In it every column
/// that is no name or shape (`mariadb_shared_column`, so also one the server adds later) is NULL
/// on the rows of databases other than the session's: a member reads its own database's
/// definitions, defaults and counters in full and of the others names and shapes only. The new
/// text is read again and must be the member's tokens with only these pieces put in, else it
/// fails. A table missing from `columns` fails too.
Result<std::string> mariadb_with_own_schema_rows(std::vector<MariadbToken> const& tokens,
    MariadbSchemaColumns const& columns);

} // namespace velmora
