#include "db/members/mariadb_described_tables.h"

#include "base/unicode_case.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

namespace velmora {
namespace {

// Tables of the server's own character sets, collations, engines and words: every column is
// the same for every client.
constexpr auto server_tables = std::to_array<std::string_view>({
    "character_sets", "collation_character_set_applicability", "collations", "engines", "keywords",
    "spatial_ref_sys", "sql_functions",
});

struct SharedColumns {
    std::string_view table;
    std::string_view schema; // the column that names each row's database
    std::span<std::string_view const> columns;
    // The column that names each row's table, where a row's withheld columns hold what the table
    // reads (a view's column defaults and comments, a table's counts and sizes): a table whose
    // rows live elsewhere shows those as another database's.
    std::string_view table_column {};
};

constexpr std::string_view check_constraints[] { "constraint_catalog", "constraint_schema", "table_name",
    "constraint_name", "level" };
constexpr std::string_view columns[] { "table_catalog", "table_schema", "table_name", "column_name", "ordinal_position",
    "is_nullable", "data_type", "character_maximum_length", "character_octet_length", "numeric_precision",
    "numeric_scale", "datetime_precision", "character_set_name", "collation_name", "column_type", "column_key", "extra",
    "is_generated" };
constexpr std::string_view geometry_columns[] { "f_table_catalog", "f_table_schema", "f_table_name",
    "f_geometry_column", "g_table_catalog", "g_table_schema", "g_table_name", "g_geometry_column", "storage_type",
    "geometry_type", "coord_dimension", "max_ppr", "srid" };
constexpr std::string_view events[] { "event_catalog", "event_schema", "event_name", "event_body", "event_type",
    "character_set_client", "collation_connection", "database_collation" };
constexpr std::string_view key_column_usage[] { "constraint_catalog", "constraint_schema", "constraint_name",
    "table_catalog", "table_schema", "table_name", "column_name", "ordinal_position", "position_in_unique_constraint",
    "referenced_table_schema", "referenced_table_name", "referenced_column_name" };
constexpr std::string_view parameters[] { "specific_catalog", "specific_schema", "specific_name", "ordinal_position",
    "parameter_mode", "parameter_name", "data_type", "character_maximum_length", "character_octet_length",
    "numeric_precision", "numeric_scale", "datetime_precision", "character_set_name", "collation_name",
    "dtd_identifier", "routine_type" };
constexpr std::string_view partitions[] { "table_catalog", "table_schema", "table_name", "partition_name",
    "subpartition_name", "partition_ordinal_position", "subpartition_ordinal_position", "partition_method",
    "subpartition_method", "nodegroup", "tablespace_name" };
constexpr std::string_view referential_constraints[] { "constraint_catalog", "constraint_schema", "constraint_name",
    "unique_constraint_catalog", "unique_constraint_schema", "unique_constraint_name", "match_option", "update_rule",
    "delete_rule", "table_name", "referenced_table_name" };
constexpr std::string_view routines[] { "specific_name", "routine_catalog", "routine_schema", "routine_name",
    "routine_type", "data_type", "character_maximum_length", "character_octet_length", "numeric_precision",
    "numeric_scale", "datetime_precision", "character_set_name", "collation_name", "dtd_identifier", "routine_body",
    "external_language", "parameter_style", "is_deterministic", "sql_data_access", "security_type" };
constexpr std::string_view schemata[] { "catalog_name", "schema_name", "default_character_set_name",
    "default_collation_name" };
constexpr std::string_view statistics[] { "table_catalog", "table_schema", "table_name", "non_unique", "index_schema",
    "index_name", "seq_in_index", "column_name", "collation", "sub_part", "packed", "nullable", "index_type",
    "ignored" };
constexpr std::string_view table_constraints[] { "constraint_catalog", "constraint_schema", "constraint_name",
    "table_schema", "table_name", "constraint_type" };
constexpr std::string_view tables[] { "table_catalog", "table_schema", "table_name", "table_type", "engine", "version",
    "row_format", "table_collation", "create_options", "temporary" };
constexpr std::string_view triggers[] { "trigger_catalog", "trigger_schema", "trigger_name", "event_manipulation",
    "event_object_catalog", "event_object_schema", "event_object_table", "action_order", "action_orientation",
    "action_timing", "action_reference_old_table", "action_reference_new_table", "action_reference_old_row",
    "action_reference_new_row", "character_set_client", "collation_connection", "database_collation" };
constexpr std::string_view views[] { "table_catalog", "table_schema", "table_name", "check_option", "is_updatable",
    "security_type", "character_set_client", "collation_connection", "algorithm" };

// The tables with rows of every database, and the columns of names and shapes of each.
constexpr SharedColumns database_tables[] {
    { "check_constraints", "CONSTRAINT_SCHEMA", check_constraints }, { "columns", "TABLE_SCHEMA", columns, "TABLE_NAME" },
    { "events", "EVENT_SCHEMA", events }, { "geometry_columns", "F_TABLE_SCHEMA", geometry_columns },
    { "key_column_usage", "TABLE_SCHEMA", key_column_usage }, { "parameters", "SPECIFIC_SCHEMA", parameters },
    { "partitions", "TABLE_SCHEMA", partitions, "TABLE_NAME" },
    { "referential_constraints", "CONSTRAINT_SCHEMA", referential_constraints },
    { "routines", "ROUTINE_SCHEMA", routines }, { "schemata", "SCHEMA_NAME", schemata },
    { "statistics", "TABLE_SCHEMA", statistics, "TABLE_NAME" }, { "table_constraints", "TABLE_SCHEMA", table_constraints },
    { "tables", "TABLE_SCHEMA", tables, "TABLE_NAME" }, { "triggers", "TRIGGER_SCHEMA", triggers },
    { "views", "TABLE_SCHEMA", views },
};

// The server compares these names without case; a name of other letters is none of them.
std::string ascii_lowered(std::string_view name)
{
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? to_lower_unicode(name) : std::string();
}

SharedColumns const* database_table(std::string_view table)
{
    std::string lowered = ascii_lowered(table);
    auto found = std::find_if(std::begin(database_tables), std::end(database_tables),
        [&](SharedColumns const& entry) { return entry.table == lowered; });
    return found == std::end(database_tables) ? nullptr : found;
}

} // namespace

bool mariadb_described_table(std::string_view table)
{
    std::string lowered = ascii_lowered(table);
    return database_table(table) || std::find(server_tables.begin(), server_tables.end(), lowered) != server_tables.end();
}

bool mariadb_describes_databases(std::string_view table) { return database_table(table) != nullptr; }

std::optional<std::string_view> mariadb_row_database_column(std::string_view table)
{
    auto const* entry = database_table(table);
    return entry ? std::optional(entry->schema) : std::nullopt;
}

std::optional<std::string_view> mariadb_row_table_column(std::string_view table)
{
    auto const* entry = database_table(table);
    return entry && !entry->table_column.empty() ? std::optional(entry->table_column) : std::nullopt;
}

bool mariadb_shared_column(std::string_view table, std::string_view column)
{
    auto const* entry = database_table(table);
    if (!entry)
        return mariadb_described_table(table);
    std::string lowered = ascii_lowered(column);
    return std::find(entry->columns.begin(), entry->columns.end(), lowered) != entry->columns.end();
}

} // namespace velmora
