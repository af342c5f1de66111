#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// A relation a statement names, as the parser read it: quotes and U& escapes resolved, case
/// kept as the server compares it. `schema` is empty for an unqualified name.
struct PostgresRelationName {
    std::string schema;
    std::string name;

    bool operator==(PostgresRelationName const&) const = default;
};

struct PostgresTreeRelations {
    std::vector<PostgresRelationName> relations; // in the order the tree holds them
    bool complete { false }; // the whole tree was read: no depth bound met, no broken JSON
};

/// Every relation a libpg_query JSON parse tree names (each RangeVar: FROM items, joins, TABLE,
/// subqueries, CTE bodies, an EXPLAIN's statement), read without building the tree. A CTE's
/// own name read in FROM is a RangeVar like any table's, so it is listed too.
PostgresTreeRelations postgres_tree_relations(std::string_view json, size_t max_depth);

} // namespace velmora
