#pragma once

#include <optional>
#include <string_view>

namespace velmora {

/// Whether `table` (as typed, ASCII letters in any case) is one of information_schema's tables
/// a member may read: those that describe the data and the server's character sets and engines;
/// none holds a statement, a login, a setting or a file of the server.
bool mariadb_described_table(std::string_view table);

/// Whether a described table holds rows of every database (TABLES, COLUMNS, ROUTINES, ...), so
/// that of other databases' rows only its columns of names and shapes may reach a member
/// (`mariadb_shared_column`).
bool mariadb_describes_databases(std::string_view table);

/// The column of a described table of every database that names each row's database
/// (TABLE_SCHEMA, ROUTINE_SCHEMA, SCHEMA_NAME, ...); none for the other tables.
std::optional<std::string_view> mariadb_row_database_column(std::string_view table);

/// The column of TABLES, COLUMNS, PARTITIONS and STATISTICS that names each row's table, whose
/// withheld columns hold what the table reads (a view's column defaults and comments, a table's
/// counts and sizes); none for the other tables.
std::optional<std::string_view> mariadb_row_table_column(std::string_view table);

/// Whether a member may read `column` of the described table `table`: a name, a type, a
/// position or a rule of the shape. A body, expression, default, comment, counter, size, time
/// or account (ROUTINE_DEFINITION, COLUMN_DEFAULT, AUTO_INCREMENT, DEFINER, ...) is not on the
/// list, nor is any column the server adds later.
bool mariadb_shared_column(std::string_view table, std::string_view column);

} // namespace velmora
