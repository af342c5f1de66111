#pragma once

#include "base/json.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Lenient reading of provider stream lines: a missing key, or a value of another JSON type,
// reads as absent and the caller takes its default.

/// The value at `path` (keys of nested objects), or null when any step is missing.
Json const* json_at(Json const& value, std::initializer_list<std::string_view> path);

/// The text at `path`, or none when it is missing or not a string.
std::optional<std::string> json_text(Json const& value, std::initializer_list<std::string_view> path);

/// The text at `path`, or `fallback`.
std::string json_text_or(Json const& value, std::initializer_list<std::string_view> path, std::string_view fallback);

/// A non-negative integer at `path`; none for anything else.
std::optional<uint64_t> json_unsigned(Json const& value, std::initializer_list<std::string_view> path);

/// A boolean at `path`, or false.
bool json_flag(Json const& value, std::initializer_list<std::string_view> path);

/// A copy of the value at `path`, or null.
Json json_copy(Json const& value, std::initializer_list<std::string_view> path);

} // namespace velmora
