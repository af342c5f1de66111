#pragma once

#include "base/json.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora {

/// Deepest nesting of arrays and objects accepted from a peer. Writing, copying and comparing
/// a JSON value recurse once per level, so a peer that sends a million "[" would otherwise
/// overflow the stack of whoever touches the value next.
inline constexpr size_t max_peer_json_depth = 256;

/// Parses text from a peer (a member, a client, a file); none when it is not JSON or nests
/// deeper than `max_depth`.
std::optional<Json> parse_peer_json(std::string_view text, size_t max_depth = max_peer_json_depth);

} // namespace velmora
