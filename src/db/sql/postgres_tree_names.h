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

/// The last part of a type's name that marks the array type of the name before it (`int4[]`).
/// It holds a NUL, which no name the parser reads can: a type the owner quoted as `"[]"` stays a
/// name of its own.
std::string const& postgres_array_type_marker();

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
    /// Beside each argument: the function it is the result of when it is a plain call by name,
    /// whose overloads' result types the catalogue knows.
    std::vector<std::optional<PostgresName>> argument_results;
    /// Beside each bare column argument written `alias.column`: the alias, which ties the column to
    /// the relation of the FROM clause so named.
    std::vector<std::optional<std::string>> argument_qualifiers;
};

/// A field selected from a row by name: `c.name` (the qualifier `c`) or `(expression).name` (no
/// qualifier the tree can tie to a relation). Where the row has no column of that name, the
/// server reads it as a call of a function of the row, or a cast to a type, of that name.
struct PostgresFieldReference {
    std::optional<std::string> qualifier;
    std::string field;

    auto operator<=>(PostgresFieldReference const&) const = default;
};

/// A relation of a FROM clause under the name the statement refers to it by (its alias, else its
/// own name); no relation where the name is one of the statement's CTEs.
struct PostgresRangeEntry {
    std::string reference;
    std::optional<PostgresName> relation;

    auto operator<=>(PostgresRangeEntry const&) const = default;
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
    bool has_natural_join { false };          // NATURAL JOIN: "=" on columns the text does not name
    bool names_every_column { false };        // `*` or `t.*` in a select list lists the columns
    bool has_set_operation { false };         // UNION, INTERSECT or EXCEPT
    std::set<PostgresFieldReference> field_references;
    std::set<PostgresRangeEntry> ranges;
    bool complete { false };                  // the JSON parsed and the walk reached every node
};

/// Reads `json`, a tree from `read_postgres_parse_json`, nested at most `max_depth` levels.
PostgresTreeNames postgres_tree_names(std::string_view json, size_t max_depth);

} // namespace velmora
