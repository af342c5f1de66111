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

/// Whether any of those tables has rows whose withheld columns show what a table or view
/// reads (TABLES, COLUMNS, PARTITIONS, STATISTICS: `mariadb_row_table_column`), so that the
/// session's database's objects whose rows come from elsewhere are to be known.
bool mariadb_schema_rows_show_sources(std::vector<std::string> const& tables);

/// The statement with every such table read through a derived table of ours in its place:
/// `information_schema.T` becomes `(SELECT … FROM information_schema.T) AS T` (the member's own
/// alias kept where one follows), `information_schema.T.c` becomes `T.c`. In it every column
/// that is no name or shape (`mariadb_shared_column`, so also one the server adds later) is NULL
/// on the rows of databases other than the session's, and in TABLES, COLUMNS, PARTITIONS and
/// STATISTICS on the rows of the session's database's tables and views named in `elsewhere`
/// (whose rows come from elsewhere, `MariadbOwnObjects::elsewhere`): a member reads its own
/// database's definitions, defaults and counters in full and of the others names and shapes only.
/// The new text is read again and must be the member's tokens with only these pieces put in,
/// else it fails. A table missing from `columns` fails too.
Result<std::string> mariadb_with_own_schema_rows(std::vector<MariadbToken> const& tokens,
    MariadbSchemaColumns const& columns, std::vector<std::string> const& elsewhere);

} // namespace velmora
