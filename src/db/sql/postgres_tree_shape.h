#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// A libpg_query JSON parse tree written without what only says where in the text a node
/// stood (`location`, `stmt_location`, `stmt_len`): two texts that PostgreSQL reads as the same
/// statements have equal shapes. None when the tree is nested deeper than `max_depth` levels.
std::optional<std::string> postgres_tree_shape(std::string_view json, size_t max_depth);

} // namespace velmora
