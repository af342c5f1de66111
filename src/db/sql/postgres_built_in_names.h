#pragma once

#include <span>
#include <string_view>

namespace velmora {

// Generated from a stock PostgreSQL 15 server's catalogue by scripts/db/postgres-vetted-functions.py
// (postgres_built_in_names.cpp), in the same run as the vetted lists.

/// Whether `name` (as the parser resolves it: case kept) is the name of any function of
/// pg_catalog, vetted or not. A call by any other name cannot reach one of the server's own
/// functions, whatever the search path: only the owner's or an extension's.
bool is_postgres_built_in_function_name(std::string_view name);

/// The names themselves, sorted, for the tests that hold them against a server.
std::span<std::string_view const> postgres_built_in_function_names();

/// The names of the server's pseudo-types (any, anyelement, record, internal, ...), sorted: no
/// owner can make one.
std::span<std::string_view const> postgres_pseudo_types();

} // namespace velmora
