#pragma once

#include <string>
#include <string_view>

namespace velmora {

/// Lower-cases a UTF-8 text with the full, locale-independent Unicode rules (so "İ" and final
/// sigma behave as everywhere else); invalid bytes become U+FFFD first.
std::string to_lower_unicode(std::string_view text);

/// Upper-cases a UTF-8 text with the full, locale-independent Unicode rules ("ß" becomes "SS");
/// invalid bytes become U+FFFD first.
std::string to_upper_unicode(std::string_view text);

/// Whether two texts are equal when ASCII letters are compared without case.
bool equals_ascii_nocase(std::string_view left, std::string_view right);

} // namespace velmora
