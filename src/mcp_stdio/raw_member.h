#pragma once

#include <optional>
#include <string_view>

namespace velmora {

/// The text of member `key` of the JSON object `text` exactly as it is written there (the last
/// one when the key is given twice, the one a parser keeps); none when `text` is not an object
/// or has no such member. `text` must already have parsed as JSON.
std::optional<std::string_view> raw_member_text(std::string_view text, std::string_view key);

} // namespace velmora
