#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The query an EXPLAIN statement explains, as its own bytes in `statement`: what follows the
/// word EXPLAIN, its ANALYZE and VERBOSE words and its parenthesised options, found with
/// PostgreSQL 15's own scanner. Nothing when `statement` does not begin with EXPLAIN or scans
/// to nothing after it. Call it on a thread whose stack holds `postgres_parse_stack_bytes`.
std::optional<std::string> postgres_explained_query(std::string const& statement);

} // namespace velmora
