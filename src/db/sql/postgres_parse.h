#pragma once

#include "base/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

/// Hands `read` the raw parse tree that PostgreSQL 15's own grammar (libpg_query) reads from
/// `text`, as the library's JSON, while the library holds it (the JSON is some fifty times the
/// text, so it is not copied); or fails with the parser's message in a Thai sentence. `text`
/// must hold no NUL, since the parser would stop reading there. The parser and its writer
/// recurse once per level of the tree: call it on a thread whose stack holds
/// `postgres_parse_stack_bytes`.
Status read_postgres_parse_json(std::string const& text, std::function<void(std::string_view json)> const& read);

/// The statements of `text` written again by libpg_query's deparser from their tree: one
/// spelling per tree, without comments, with every string and name quoted by the deparser's
/// rules. Same stack and NUL terms as `read_postgres_parse_json`, and the deparser needs about 2 KB
/// of stack per level of the tree.
Result<std::string> postgres_deparse(std::string const& text);

/// The stack a parse of a text of at most `postgres_checked_text_bytes` needs, with room to
/// spare (measured: 128,000 levels of "1+1+..." take under 16 MiB to parse).
inline constexpr size_t postgres_parse_stack_bytes = 64u << 20;

/// The longest text whose parse the stack above is proven to hold.
inline constexpr size_t postgres_checked_text_bytes = 256u << 10;

/// The deepest JSON tree a check reads and deparses (about 2,000 nested operators): deeper
/// trees need more stack than a thread holds to deparse, and no hand-written query nests so.
inline constexpr size_t postgres_checked_tree_depth = 4000;

} // namespace velmora
