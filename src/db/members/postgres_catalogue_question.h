#pragma once

#include <string>
#include <vector>

namespace velmora {

struct PostgresTreeNames;
struct PostgresTreeRelations;

/// What a read's catalogue check asks about one statement, taken from its parse tree alone:
/// the server is never handed the statement to find it out.
struct PostgresCatalogueQuestion {
    std::vector<std::string> relations; // each as the server parses a name: `"public"."Orders"`
    std::vector<std::string> types;     // the types the text names, the same way (`"int4"[]`)
    std::vector<std::string> columns;   // the last name of each column reference and field selection
    /// JSON, one object per function or operator call: "o" an operator, "s" the schema named (quoted)
    /// or null, "n" the name, "a" the argument count, "x" named arguments, "t" each argument's sure
    /// type (as `types`) or null, "c" the column each bare column argument reads or null.
    std::string calls;
    /// Letters: u an untyped literal, a an array constructor, w a whole row as one value, v a
    /// value function (CURRENT_DATE), and the conversions called by name: r fills rows, t writes
    /// text, j writes JSON.
    std::string flags;
};

/// The question for a statement of `relations` and `names` (from the same tree).
PostgresCatalogueQuestion postgres_catalogue_question(PostgresTreeRelations const& relations, PostgresTreeNames const& names);

} // namespace velmora
