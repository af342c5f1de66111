/*
 * Provides small helpers over UTF-8 bytes: line splitting, joining, number and percent decoding,
 * and ICU-based helpers that validate, repair, trim Unicode whitespace and shorten by characters.
 * Validation and repair share sequence_length, so both treat the same bytes as ill-formed.
 * percent_decode ends in the repair, so its output holds only well-formed sequences and
 * replacement characters.
 */
#include "base/text.h"

#include <charconv>
#include <cstdlib>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velmora {
namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are invalid.
// Follows the Unicode "maximal subpart" rules through ICU's U8_NEXT.
int32_t sequence_length(std::string_view bytes, int32_t i, UChar32& code_point)
{
    int32_t next = i;
    U8_NEXT(reinterpret_cast<uint8_t const*>(bytes.data()), next, static_cast<int32_t>(bytes.size()), code_point);
    // U8_NEXT moves at least one byte and sets code_point negative for ill-formed bytes, so
    // callers test the code point, not the length, and still move forward.
    return next - i;
}

// Both letter cases count; -1 marks a byte that is no hex digit.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::vector<std::string_view> text_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // Empty text gives no lines, and a final newline adds no empty line: "a\r\nb\n" gives "a" and
    // "b". A carriage return is dropped only before a newline, so a trailing "\r" with no newline
    // after it stays.
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string join(std::vector<std::string> const& items, std::string_view separator)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += items[i];
    }
    return out;
}

std::optional<uint64_t> parse_unsigned(std::string_view text)
{
    // One leading plus is dropped. A minus, a second sign, an empty text and a value above 2^64−1
    // (which from_chars reports as out of range) all give none.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit; the whole text must be the number.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the percent. An escape with bad or missing digits, such as
        // "%zz" or "%4" at the end, is kept as literal text.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Decoded bytes may be ill-formed, as "%FF" is; the repair turns each ill-formed part into
    // U+FFFD.
    return decode_utf8_lossy(bytes);
}

bool is_valid_utf8(std::string_view bytes)
{
    int32_t i = 0;
    int32_t size = static_cast<int32_t>(bytes.size());
    while (i < size) {
        UChar32 c;
        int32_t length = sequence_length(bytes, i, c);
        if (c < 0)
            return false;
        i += length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    int32_t i = 0;
    int32_t size = static_cast<int32_t>(bytes.size());
    while (i < size) {
        UChar32 c;
        int32_t length = sequence_length(bytes, i, c);
        // Each ill-formed part becomes one U+FFFD, and the loop resumes right after it.
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.data() + i, static_cast<size_t>(length));
        i += length;
    }
    return out;
}

std::string_view trim_start_unicode_whitespace(std::string_view text)
{
    auto const* data = reinterpret_cast<uint8_t const*>(text.data());
    int32_t size = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < size) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(data, next, size, c);
        // Stops at the first ill-formed byte as well as at the first character that is not
        // whitespace.
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    return text.substr(static_cast<size_t>(start));
}

std::string trim_unicode_whitespace(std::string_view text)
{
    text = trim_start_unicode_whitespace(text);
    auto const* data = reinterpret_cast<uint8_t const*>(text.data());
    int32_t end = static_cast<int32_t>(text.size());
    while (end > 0) {
        int32_t previous = end;
        UChar32 c;
        // U8_PREV steps back over one whole character, never before the start of the already
        // trimmed text.
        U8_PREV(data, 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return std::string(text.substr(0, static_cast<size_t>(end)));
}

bool is_blank(std::string_view text)
{
    return trim_unicode_whitespace(text).empty();
}

std::string truncate_chars(std::string_view text, size_t max_chars)
{
    auto const* data = reinterpret_cast<uint8_t const*>(text.data());
    int32_t size = static_cast<int32_t>(text.size());
    int32_t i = 0;
    size_t count = 0;
    while (i < size && count < max_chars) {
        // Each U8_FWD_1 step counts one character, an ill-formed part counting as one. The
        // ellipsis is added only when bytes remain: ("abcd", 2) gives "ab…" and ("ab", 2) gives
        // "ab".
        U8_FWD_1(data, i, size);
        ++count;
    }
    if (i >= size)
        return std::string(text);
    std::string out(text.substr(0, static_cast<size_t>(i)));
    out += "…";
    return out;
}

std::optional<std::string> env_text(char const* name)
{
    char const* value = std::getenv(name);
    // An unset variable and one whose value is not valid UTF-8 both read as none.
    if (!value || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

} // namespace velmora
