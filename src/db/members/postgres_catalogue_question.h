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
    /// type (as `types`) or null, "c" the column each bare column argument reads or null, "f" the
    /// function (quoted, as `types`) each argument that is a plain call is the result of, or null,
    /// "q" the alias a column argument is qualified with (`l` of `l.code`) or null.
    std::string calls = "[]";
    /// Letters: u an untyped literal, a an array constructor, w a whole row as one value, v a
    /// value function (CURRENT_DATE), e a select list of `*` (every column named), n a NATURAL
    /// join, o a set operation (UNION, INTERSECT, EXCEPT), and the conversions called by name: r
    /// fills rows, t writes text, j writes JSON.
    std::string flags;
    /// JSON, one object per field selected by name: "q" the relation or alias it qualifies (`c` of
    /// `c.name`) or null where the tree cannot tell what row it is, "f" the field.
    std::string fields = "[]";
    /// JSON, one object per relation of a FROM clause: "a" the name the statement refers to it by,
    /// "r" the relation (as `relations`) or null for a CTE.
    std::string ranges = "[]";
    /// Owner's functions (OIDs, as text) to judge whole beside the statement: what their parameter
    /// and result types hold and the routines their parameter defaults call. Not from the tree:
    /// the check adds a function whose body it reads as the statement.
    std::vector<std::string> routines;
};

/// The question for a statement of `relations` and `names` (from the same tree).
PostgresCatalogueQuestion postgres_catalogue_question(PostgresTreeRelations const& relations, PostgresTreeNames const& names);

} // namespace velmora
