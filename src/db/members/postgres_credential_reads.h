#pragma once

namespace velmora {

struct PostgresTreeFacts;

/// Whether a PostgreSQL statement, by its parse tree, reads a credential store of its server
/// or the planner's statistics of one: it names such a relation (as any name of the tree, in
/// any schema), or a function that reads a whole table named by a value.
bool postgres_tree_reaches_credential_store(PostgresTreeFacts const& facts);

} // namespace velmora
