#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmora {

/// One fixed statement of the catalogue question: its text holds `$n` parameters only, names
/// everything with pg_catalog (operators as `OPERATOR(pg_catalog.x)`), so the owner's search path
/// changes nothing of what it reads, and reaches every catalogue that grows with the database
/// through an index keyed by what the question reached (a lateral subquery kept apart by OFFSET
/// 0, or a scalar subquery), so that a generic plan costs what the read reaches, whatever the
/// database's size.
struct PostgresCatalogueStatement {
    std::string_view name;          // the prepared statement's name on a session
    std::string const& text;
    std::span<unsigned int const> parameter_types; // OIDs of the parameters' types, in order
};

/// What a question reaches through the catalogue. Parameters: relations (text[]), types
/// (text[]), columns (text[]), calls (jsonb), flags (text), fields (jsonb), ranges (jsonb),
/// functions judged whole (oid[]); see `PostgresCatalogueQuestion`. Answers one row per routine
/// reached directly, described; one per stored expression tree whose routines count
/// (is_function NULL, reach, through, the tree, and whether the planner folds it: only its calls
/// of constants run then); and last one row of what the next statement needs (`relations` not
/// NULL): reach "resolve" where a name the text calls has an overload of the owner's, of an
/// extension or outside pg_catalog that the server may choose, and the relations the read reaches.
PostgresCatalogueStatement const& postgres_closure_statement();

/// The calls of the text resolved among the owner's and extensions' overloads as PostgreSQL
/// chooses, and the routines found in stored trees, each described, each operator's function and
/// estimators added. Parameters: calls (jsonb), fields (jsonb), ranges (jsonb), the relations the
/// read reaches (oid[]), and the trees' routines as is_function (bool[]), routine (oid[]), reach
/// (text[]) and through (text[]), one element per routine.
PostgresCatalogueStatement const& postgres_call_resolution_statement();

/// The routines found in stored trees alone, described as the closure describes its own, each
/// operator's function and estimators added. Parameters: is_function (bool[]), routine (oid[]),
/// reach (text[]) and through (text[]).
PostgresCatalogueStatement const& postgres_routine_description_statement();

/// The columns the statements answer with, in order.
enum class PostgresCatalogueColumn {
    is_function, // NULL for a stored tree and for the closure's last row
    extension,
    built_in,
    signature,
    shown,
    reach,
    through,
    sql_body,
    identity,
    routine,
    volatility,
    tree,
    folded,
    listed,    // false for an operator's function or estimator the description added
    relations, // the closure's last row: the relations the read reaches
};

} // namespace velmora
