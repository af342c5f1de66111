#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// Milliseconds since 1970 as "YYYY-MM-DDTHH:MM:SS[.mmm]Z" (milliseconds only when not zero);
/// none outside the years 1970 to 9999.
std::optional<std::string> format_rfc3339_millis(int64_t milliseconds);

/// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" as milliseconds since 1970 (digits past
/// the milliseconds are cut); none for anything else.
std::optional<int64_t> parse_rfc3339_millis(std::string_view text);

} // namespace velmora
