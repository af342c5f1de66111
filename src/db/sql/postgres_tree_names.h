#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// A name of the tree as the parser read it: quotes and U& escapes undone, case kept, schema
/// parts first.
using PostgresName = std::vector<std::string>;

/// A call a statement makes by name, with what the tree alone tells of its arguments: for each,
/// the type it surely has (a cast's type, an integer, decimal or boolean constant, "unknown" for
/// an untyped string or NULL; an array type as its element's name and a last part "[]"), or nothing
/// where the server decides (a column, an expression).
struct PostgresNamedCall {
    bool is_operator { false };
    PostgresName name;
    size_t arguments { 0 };
    bool named_arguments { false }; // `f(a => 1)`: the overload is picked by parameter names too
    std::vector<std::optional<PostgresName>> argument_types; // an operator: left (nothing when prefix), right
    /// Beside each argument: the column it reads when it is a bare column reference, whose type
    /// the catalogue knows.
    std::vector<std::optional<std::string>> argument_columns;
};

/// What of a statement the server looks up in the catalogue before and while it runs it, read
/// from libpg_query's JSON tree.
struct PostgresTreeNames {
    std::vector<PostgresName> types;          // every type name: casts, column definitions, typed literals
    std::set<std::string> column_names;       // the last name of every column reference and field selection
    std::vector<PostgresNamedCall> calls;     // functions and operators, BETWEEN and CASE's implicit ones included
    bool has_untyped_literal { false };       // a string constant or NULL, whose type the server infers
    bool has_array_constructor { false };     // ARRAY[...] or ARRAY(SELECT ...)
    bool has_whole_row_star { false };        // `t.*` anywhere but as a column of the select list
    bool has_value_function { false };        // CURRENT_DATE, CURRENT_USER and the like
    bool complete { false };                  // the JSON parsed and the walk reached every node
};

/// Reads `json`, a tree from `read_postgres_parse_json`, nested at most `max_depth` levels.
PostgresTreeNames postgres_tree_names(std::string_view json, size_t max_depth);

} // namespace velmora
