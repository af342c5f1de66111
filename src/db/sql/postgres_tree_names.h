#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// A relation or type name a statement writes, with its schema as written (empty when
/// unqualified).
struct PostgresWrittenName {
    std::string schema;
    std::string name;
};

/// The names of a statement that the server resolves through the search path or the catalogue
/// rather than by their spelling alone.
struct PostgresTreeNames {
    std::vector<PostgresWrittenName> relations; // every RangeVar, CTE references included
    std::vector<PostgresWrittenName> types;     // every TypeName, the grammar's own included
    /// Names that may be calls in column notation: every field of a column reference after its
    /// first (`t.f`, `s.t.f`) and every field selected from an expression (`(x).f`). The
    /// server reads `x.f` as `f(x)` when `x` has no column `f`.
    std::set<std::string> fields;
    /// Operators the server looks up by name without the tree naming them: `=` for a CASE with
    /// an argument and for a join's USING or NATURAL.
    std::set<std::string> implied_operators;
    bool complete { false };                    // the whole tree was read
};

/// Reads `json`, a tree from `read_postgres_parse_json`, without building it.
PostgresTreeNames postgres_tree_names(std::string_view json, size_t max_depth);

} // namespace velmora
