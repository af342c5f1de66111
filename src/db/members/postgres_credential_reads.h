#pragma once

namespace velmora {

struct PostgresTreeFacts;

/// Whether a PostgreSQL statement, by its parse tree, may read a credential store of its server
/// through a function that reads a whole table named by a value. Relations named in the text
/// are held to the list of catalogue relations members may read (`postgres_catalogue_reads.h`).
bool postgres_tree_reaches_credential_store(PostgresTreeFacts const& facts);

} // namespace velmora
