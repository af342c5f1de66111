#pragma once

// The JSON text the anchors of the database benchmarks write by hand: what a small program on
// the bare client library needs to give the page the same answer, and nothing more.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::bench {

/// Appends `text` as a JSON string (quotes, backslashes and control characters escaped;
/// everything else, UTF-8 included, as it stands).
inline void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t plain = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text.substr(plain, at - plain));
        plain = at + 1;
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

inline void append_json_integer(std::string& out, int64_t value)
{
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

/// A finite double in its shortest round-trip form, ".0" added to a whole number as the
/// application's writer does; NaN and infinities are null.
inline void append_json_double(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string_view written(buffer, static_cast<size_t>(end - buffer));
    out.append(written);
    if (written.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

/// Whether `text` is well-formed UTF-8 (what a MySQL cell must be to be sent as text).
inline bool valid_utf8(std::string_view text)
{
    size_t at = 0;
    while (at < text.size()) {
        auto byte = static_cast<unsigned char>(text[at]);
        size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
        if (length == 0 || at + length > text.size())
            return false;
        for (size_t next = 1; next < length; ++next)
            if ((static_cast<unsigned char>(text[at + next]) >> 6) != 2)
                return false;
        at += length;
    }
    return true;
}

} // namespace velmora::bench
