#include "base/json_text_writer.h"

#include "base/hex.h"

#include <array>
#include <charconv>
#include <cmath>

namespace velmora {

namespace {

constexpr uint8_t utf8_accept = 0;
constexpr uint8_t utf8_reject = 1;

// Björn Höhrmann's UTF-8 decoder, the same table `Json::dump` walks: the replacement of bad
// bytes must fall on exactly the same bytes, so the rules come from the same automaton rather
// than from our own reading of UTF-8.
constexpr std::array<uint8_t, 400> utf8_table = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 00..1F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 20..3F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 40..5F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 60..7F
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, // 80..9F
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, // A0..BF
    8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // C0..DF
    0xA, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x4, 0x3, 0x3, // E0..EF
    0xB, 0x6, 0x6, 0x6, 0x5, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, // F0..FF
    0x0, 0x1, 0x2, 0x3, 0x5, 0x8, 0x7, 0x1, 0x1, 0x1, 0x4, 0x6, 0x1, 0x1, 0x1, 0x1, // s0..s0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, // s1..s2
    1, 2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, // s3..s4
    1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1, // s5..s6
    1, 3, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // s7..s8
};

uint8_t next_utf8_state(uint8_t state, uint8_t byte)
{
    return utf8_table[256u + state * 16u + utf8_table[byte]];
}

// Bytes copied as they are while no multi-byte sequence is open: printable ASCII other than
// the quote and the backslash.
constexpr std::array<bool, 256> make_plain_table()
{
    std::array<bool, 256> plain {};
    for (int byte = 0x20; byte < 0x80; ++byte)
        plain[byte] = byte != '"' && byte != '\\';
    return plain;
}
constexpr std::array<bool, 256> plain_byte = make_plain_table();

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 character of two to four bytes at `bytes`, 0 when there
// is none: what the automaton accepts, checked in a few comparisons.
size_t well_formed_character(uint8_t const* bytes, size_t left)
{
    auto within = [&](size_t at, uint8_t low, uint8_t high) { return at < left && bytes[at] >= low && bytes[at] <= high; };
    uint8_t const lead = bytes[0];
    if (lead >= 0xC2 && lead <= 0xDF)
        return within(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms after E0, no surrogates after ED.
        uint8_t const low = lead == 0xE0 ? 0xA0 : 0x80;
        uint8_t const high = lead == 0xED ? 0x9F : 0xBF;
        return within(1, low, high) && within(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // No overlong forms after F0, nothing past U+10FFFF after F4.
        uint8_t const low = lead == 0xF0 ? 0x90 : 0x80;
        uint8_t const high = lead == 0xF4 ? 0x8F : 0xBF;
        return within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

void append_ascii_escape(std::string& out, uint8_t byte)
{
    switch (byte) {
    case '\b': out.append("\\b"); return;
    case '\t': out.append("\\t"); return;
    case '\n': out.append("\\n"); return;
    case '\f': out.append("\\f"); return;
    case '\r': out.append("\\r"); return;
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    default: break;
    }
    char escaped[6] = { '\\', 'u', '0', '0', hex_digit(byte >> 4), hex_digit(byte) };
    out.append(escaped, sizeof escaped);
}

} // namespace

namespace {

enum class BadUtf8 {
    Replace, // each bad sequence becomes U+FFFD, as `Json::dump` does
    Refuse,  // the whole string is refused and nothing of it stays written
};

// The one walk over a string's bytes that writes it and, with `BadUtf8::Refuse`, checks that it
// is UTF-8 on the way: a cell that is checked and then written is read once, not twice.
template<BadUtf8 bad_utf8>
bool write_json_string(std::string& out, std::string_view text)
{
    size_t const begin = out.size();
    out.push_back('"');
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    size_t const length = text.size();
    // Bytes before `kept` are in `out` already (or were replaced); the run from there is copied
    // in one piece once a byte needs writing otherwise.
    size_t kept = 0;
    size_t i = 0;
    while (i < length) {
        uint8_t const byte = bytes[i];
        if (byte < 0x80) {
            if (!plain_byte[byte]) {
                out.append(text.data() + kept, i - kept);
                append_ascii_escape(out, byte);
                kept = i + 1;
            }
            ++i;
            continue;
        }
        // A character of several bytes stays in the run when it is whole and well formed.
        if (size_t const size = well_formed_character(bytes + i, length - i)) {
            i += size;
            continue;
        }
        if constexpr (bad_utf8 == BadUtf8::Refuse) {
            out.resize(begin);
            return false;
        }
        // A bad one walks the automaton, which says where its replacement ends (it cannot accept
        // what the check above refused).
        size_t const start = i;
        uint8_t state = utf8_accept;
        do
            state = next_utf8_state(state, bytes[i++]);
        while (state != utf8_accept && state != utf8_reject && i < length);
        out.append(text.data() + kept, start - kept);
        out.append(replacement_character);
        // The byte that broke an open sequence may start a good character of its own, so it is
        // read again; a byte that is bad on its own is consumed by the replacement.
        if (state == utf8_reject && i - start > 1)
            --i;
        kept = i;
    }
    out.append(text.data() + kept, length - kept);
    out.push_back('"');
    return true;
}

} // namespace

void append_json_string(std::string& out, std::string_view text)
{
    write_json_string<BadUtf8::Replace>(out, text);
}

bool append_json_string_if_utf8(std::string& out, std::string_view text)
{
    return write_json_string<BadUtf8::Refuse>(out, text);
}

void JsonTextWriter::before_value()
{
    if (m_need_comma)
        m_out.push_back(',');
    m_need_comma = true;
}

void JsonTextWriter::begin_object()
{
    before_value();
    m_out.push_back('{');
    m_need_comma = false;
}

void JsonTextWriter::end_object()
{
    m_out.push_back('}');
    m_need_comma = true;
}

void JsonTextWriter::begin_array()
{
    before_value();
    m_out.push_back('[');
    m_need_comma = false;
}

void JsonTextWriter::end_array()
{
    m_out.push_back(']');
    m_need_comma = true;
}

void JsonTextWriter::key(std::string_view name)
{
    before_value();
    append_json_string(m_out, name);
    m_out.push_back(':');
    m_need_comma = false;
}

void JsonTextWriter::string(std::string_view text)
{
    before_value();
    append_json_string(m_out, text);
}

void JsonTextWriter::integer(int64_t value)
{
    before_value();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_out.append(digits, end);
}

void JsonTextWriter::unsigned_integer(uint64_t value)
{
    before_value();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_out.append(digits, end);
}

void JsonTextWriter::number(double value)
{
    before_value();
    if (!std::isfinite(value)) {
        m_out.append("null");
        return;
    }
    // The same shortest round-trip form `Json::dump` writes (1.0 stays "1.0", 1e21 "1e+21").
    char digits[64];
    auto end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    m_out.append(digits, end);
}

void JsonTextWriter::boolean(bool value)
{
    before_value();
    m_out.append(value ? "true" : "false");
}

void JsonTextWriter::null()
{
    before_value();
    m_out.append("null");
}

void JsonTextWriter::raw(std::string_view json)
{
    before_value();
    m_out.append(json);
}

void JsonTextWriter::value(Json const& json)
{
    before_value();
    nlohmann::detail::serializer<Json> serializer(
        nlohmann::detail::output_adapter<char, std::string>(m_out), ' ', Json::error_handler_t::replace);
    serializer.dump(json, false, false, 0);
}

} // namespace velmora
