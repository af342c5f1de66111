#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// Decodes bytes as UTF-8, replacing each maximal invalid sequence with U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

/// Decodes "%XX" escapes (either case); any other "%" stays, as browsers leave it. The result
/// is read as UTF-8 with U+FFFD for each invalid sequence.
std::string percent_decode(std::string_view text);

/// A whole text of decimal digits, optionally after one "+", as a number; none for anything else
/// (empty, other characters, too large for 64 bits).
std::optional<uint64_t> parse_unsigned(std::string_view text);

/// The lines of a text, split at line feeds, each without its line feed and a carriage return
/// just before it; a final line feed ends the last line rather than starting an empty one.
std::vector<std::string_view> text_lines(std::string_view text);

/// The items with `separator` between each two.
std::string join(std::vector<std::string> const& items, std::string_view separator);

/// Removes Unicode white space from both ends.
std::string trim_unicode_whitespace(std::string_view text);

/// The text without its leading Unicode white space.
std::string_view trim_start_unicode_whitespace(std::string_view text);

/// Whether the text is empty or consists only of Unicode white space.
bool is_blank(std::string_view text);

/// Cuts a text to at most `max_chars` characters (code points); when anything was cut,
/// appends "…". A text that fits is returned unchanged.
std::string truncate_chars(std::string_view text, size_t max_chars);

/// The value of an environment variable when it is set and valid UTF-8 (the only sense in
/// which a variable counts as set here); none otherwise.
std::optional<std::string> env_text(char const* name);

} // namespace velmora
