#pragma once

#include "base/json.h"

#include <string>

namespace velmora {

// Both forms escape only the quotation mark, the backslash and control characters (U+0000 to
// U+001F, as \b \t \n \f \r or \u00xx in lower-case hex) and write every other character,
// Thai included, as its UTF-8 bytes; integers in decimal, floating point in the shortest form
// that reads back the same, non-finite numbers as null.

/// The pretty form of the files: two blanks per level, ": " after keys, one entry per line,
/// "[]" and "{}" for empty containers, no newline at the end.
std::string pretty_json_text(Json const& value);

/// Appends the compact form: no blank or line break between tokens.
void append_compact_json_text(Json const& value, std::string& out);

} // namespace velmora
