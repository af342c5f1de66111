#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora {

/// The SHA-256 of a libpg_query JSON parse tree written without what only says where in the
/// text a node stood (`location`, `stmt_location`, `stmt_len`): two texts that PostgreSQL reads
/// as the same statements have equal digests. None when the tree is nested deeper than
/// `max_depth` levels or is no JSON.
std::optional<std::array<unsigned char, 32>> postgres_tree_shape_digest(std::string_view json, size_t max_depth);

} // namespace velmora
