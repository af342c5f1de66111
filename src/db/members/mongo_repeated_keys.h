#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The first key that a MongoDB command text gives twice within one document, at any depth
/// (escapes decoded, so "a" and "\u0061" are one key); none when every document names each key
/// once, or when the text is not JSON. The checks of a member's command read a key's first
/// value while the server keeps its last, so a repeated key could show them one command and
/// run another.
std::optional<std::string> mongo_repeated_key(std::string_view text);

} // namespace velmora
