#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// How much a reader of "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" lets through.
enum class Rfc3339Form {
    /// "T" or "t" between date and time, seconds 00 to 59.
    Strict,
    /// Also a space between date and time, and a leap second 60, read as the minute's last
    /// second: release manifests are written by hand and by many tools.
    Lenient,
};

/// A point in time read from RFC 3339 text, its offset applied.
struct Rfc3339Time {
    /// Whole seconds since 1970.
    int64_t seconds;
    /// The milliseconds of the fraction, 0 to 999 (digits past them are cut).
    int64_t milliseconds;
};

/// Milliseconds since 1970 as "YYYY-MM-DDTHH:MM:SS[.mmm]Z" (milliseconds only when not zero);
/// none outside the years 1970 to 9999.
std::optional<std::string> format_rfc3339_millis(int64_t milliseconds);

/// RFC 3339 date and time in the given form; none for anything else.
std::optional<Rfc3339Time> read_rfc3339(std::string_view text, Rfc3339Form form);

/// Strict RFC 3339 date and time as milliseconds since 1970 (digits past the milliseconds are
/// cut); none for anything else.
std::optional<int64_t> parse_rfc3339_millis(std::string_view text);

} // namespace velmora
