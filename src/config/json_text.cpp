/*
 * Turns a JSON text into a tree of TextValue nodes that remember where each value and key starts,
 * for the record reader's messages. One Parser walks the text once with a single offset.
 * parse_value picks a routine by the first character: object, array, string, number or literal.
 * Object and array recurse back into parse_value, and each routine moves m_offset past what it
 * read. skip_whitespace is the only step that counts lines, while position_at works out columns
 * lazily and caches its count. The first failure stops parsing and ends with the position suffix.
 */
#include "config/json_text.h"

#include "base/text.h"

#include <charconv>
#include <cstring>

namespace velmora {
namespace {

// Deeper documents are refused before the recursion can exhaust the stack; no configuration
// comes near it.
constexpr int max_depth = 128;

// A Parser serves one text: its offset and line counters only move forward, so parse_json_text
// builds a fresh one per call.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // White space may surround the root, but anything else after it fails at the first extra
    // character, so `{} {}` is refused at the second brace.
    Result<TextValue> parse_document()
    {
        TextValue root;
        skip_whitespace();
        TRY(parse_value(root, 0));
        skip_whitespace();
        if (m_offset != m_text.size())
            return fail("trailing characters");
        return root;
    }

private:
    // Reports at the current offset, the character that broke the rule; fail_at is used where the
    // start of a token says more, as for numbers and escapes.
    Error fail(std::string_view what) { return fail_at(what, m_offset); }

    Error fail_at(std::string_view what, size_t offset)
    {
        return make_error(std::string(what) + position_suffix(position_at(offset)));
    }

    // Column = 1 + characters between the line start and `offset`. Counting resumes from the last
    // answer on the same line, so a long single-line document stays linear.
    TextPosition position_at(size_t offset)
    {
        // The cached count is reused only when it lies on the current line and not past the
        // target; otherwise counting restarts from the line start at column 1.
        if (m_count_offset < m_line_start || m_count_offset > offset) {
            m_count_offset = m_line_start;
            m_count_column = 1;
        }
        for (; m_count_offset < offset && m_count_offset < m_text.size(); ++m_count_offset) {
            // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) advance the column, so a
            // three-byte Thai character counts once: in `  "ก": 1` the 1 is at column 8.
            if ((static_cast<unsigned char>(m_text[m_count_offset]) & 0xC0) != 0x80)
                ++m_count_column;
        }
        return { m_line, m_count_column };
    }

    bool at_end() const { return m_offset >= m_text.size(); }
    // peek reads without a bounds check, so each caller tests at_end first or already knows a
    // character is there.
    char peek() const { return m_text[m_offset]; }

    // Line breaks only occur between tokens (a raw one inside a string is an error), so this is
    // the only place that counts lines.
    void skip_whitespace()
    {
        while (!at_end()) {
            char c = peek();
            if (c == '\n') {
                ++m_offset;
                ++m_line;
                m_line_start = m_offset;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_offset;
            } else {
                break;
            }
        }
    }

    Status parse_value(TextValue& out, int depth)
    {
        if (at_end())
            return fail("EOF while parsing a value");
        // The position is taken before dispatch, so it marks the value's first character, such as
        // the `{` of an object.
        out.position = position_at(m_offset);
        switch (peek()) {
        case '{':
            return parse_object(out, depth);
        case '[':
            return parse_array(out, depth);
        case '"':
            out.kind = JsonKind::String;
            return parse_string(out.string);
        // Only the first letter chooses the literal and parse_literal demands the rest: `tru` at
        // the end of the text fails with EOF, `trux` with "expected value" at the x.
        case 't':
            out.kind = JsonKind::Boolean;
            out.boolean = true;
            return parse_literal("true");
        case 'f':
            out.kind = JsonKind::Boolean;
            return parse_literal("false");
        case 'n':
            out.kind = JsonKind::Null;
            return parse_literal("null");
        default:
            // Anything else, such as a leading `+` or `.`, is not a value.
            if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                return parse_number(out);
            return fail("expected value");
        }
    }

    Status parse_literal(std::string_view literal)
    {
        for (char expected : literal) {
            if (at_end())
                return fail("EOF while parsing a value");
            if (peek() != expected)
                return fail("expected value");
            ++m_offset;
        }
        return Ok {};
    }

    Status parse_number(TextValue& out)
    {
        // Strict JSON number grammar: an optional minus, an integer part without leading zeros,
        // then an optional fraction and exponent, each with at least one digit.
        size_t start = m_offset;
        auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        if (peek() == '-')
            ++m_offset;
        if (!digit())
            return fail("invalid number");
        // A leading zero must stand alone: `01` fails at the 1.
        if (peek() == '0') {
            ++m_offset;
            if (digit())
                return fail("invalid number");
        } else {
            while (digit())
                ++m_offset;
        }
        bool integral = true;
        if (!at_end() && peek() == '.') {
            integral = false;
            ++m_offset;
            if (!digit())
                return fail("invalid number");
            while (digit())
                ++m_offset;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++m_offset;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++m_offset;
            if (!digit())
                return fail("invalid number");
            while (digit())
                ++m_offset;
        }
        char const* first = m_text.data() + start;
        char const* last = m_text.data() + m_offset;
        // Integers are tried in 64 bits: negative ones as int64, others as uint64.
        if (integral) {
            bool negative = *first == '-';
            if (negative) {
                // `-9223372036854775809` does not fit int64, so it falls through and becomes a
                // LargeInteger.
                auto [end, error] = std::from_chars(first, last, out.integer);
                if (error == std::errc {} && end == last) {
                    // "-0" is zero, and zero fits every unsigned field.
                    out.kind = out.integer < 0 ? JsonKind::Integer : JsonKind::Unsigned;
                    out.unsigned_integer = 0;
                    return Ok {};
                }
            } else {
                // `18446744073709551616` overflows uint64 and is kept as LargeInteger text.
                auto [end, error] = std::from_chars(first, last, out.unsigned_integer);
                if (error == std::errc {} && end == last) {
                    out.kind = JsonKind::Unsigned;
                    return Ok {};
                }
            }
            // Beyond 64 bits an integer is still an integer: it is kept as written, so that a
            // failure names the number the owner typed rather than a rounded float.
            out.kind = JsonKind::LargeInteger;
            out.string.assign(first, last);
            return Ok {};
        }
        out.kind = JsonKind::Float;
        auto [end, error] = std::from_chars(first, last, out.floating);
        // from_chars reports both underflow and overflow as out of range, so the sign of the
        // exponent tells them apart: `1e-400` reads as 0.0 and `-1e-400` as -0.0, while `1e400`
        // fails at the number's start.
        if (error == std::errc::result_out_of_range) {
            // Underflow reads as zero; only a magnitude too large to represent is refused.
            std::string_view token(first, static_cast<size_t>(last - first));
            if (token.find("e-") == std::string_view::npos && token.find("E-") == std::string_view::npos)
                return fail_at("number out of range", start);
            out.floating = *first == '-' ? -0.0 : 0.0;
        } else if (error != std::errc {} || end != last) {
            // The token was already checked against the grammar, so from_chars must consume all of
            // it.
            return fail_at("invalid number", start);
        }
        return Ok {};
    }

    Result<uint32_t> parse_hex4()
    {
        // With fewer than four characters left, the offset moves to the end so the failure points
        // at the end of the text.
        if (m_text.size() - m_offset < 4) {
            m_offset = m_text.size();
            return fail("EOF while parsing a string");
        }
        uint32_t value = 0;
        // The value is built most significant digit first, upper or lower case, so `00e9` gives
        // 0xE9; a bad digit fails at that digit.
        for (int i = 0; i < 4; ++i) {
            char c = peek();
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return fail("invalid escape");
            ++m_offset;
        }
        return value;
    }

    static void append_utf8(std::string& out, uint32_t code_point)
    {
        // One to four bytes by range: 0xE9 becomes C3 A9. Only parse_escape calls this, with at
        // most 0x10FFFF and never a surrogate.
        if (code_point < 0x80) {
            out += static_cast<char>(code_point);
        } else if (code_point < 0x800) {
            out += static_cast<char>(0xC0 | (code_point >> 6));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else if (code_point < 0x10000) {
            out += static_cast<char>(0xE0 | (code_point >> 12));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code_point >> 18));
            out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        }
    }

    Status parse_escape(std::string& out)
    {
        if (at_end())
            return fail("EOF while parsing a string");
        char c = peek();
        ++m_offset;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return Ok {};
        case 'b':
            out += '\b';
            return Ok {};
        case 'f':
            out += '\f';
            return Ok {};
        case 'n':
            out += '\n';
            return Ok {};
        case 'r':
            out += '\r';
            return Ok {};
        case 't':
            out += '\t';
            return Ok {};
        case 'u':
            break;
        default:
            // The offset has already passed the bad character, so one is subtracted to point at
            // it.
            return fail_at("invalid escape", m_offset - 1);
        }
        // Points at the backslash, so surrogate failures name the start of the escape.
        size_t escape_start = m_offset - 2;
        uint32_t unit = TRY(parse_hex4());
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail_at("lone trailing surrogate in hex escape", escape_start);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (m_text.substr(m_offset, 2) != "\\u")
                return fail_at("lone leading surrogate in hex escape", escape_start);
            m_offset += 2;
            uint32_t low = TRY(parse_hex4());
            if (low < 0xDC00 || low > 0xDFFF)
                return fail_at("lone leading surrogate in hex escape", escape_start);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        return Ok {};
    }

    Status parse_string(std::string& out)
    {
        size_t start = m_offset;
        ++m_offset; // the opening quotation mark
        for (;;) {
            // Ordinary bytes are copied in whole runs; the run stops at a quotation mark, a
            // backslash or a byte below 0x20. Bytes from 0x80 up pass through raw and are checked
            // at the end.
            size_t run = m_offset;
            while (!at_end()) {
                auto c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                ++m_offset;
            }
            out.append(m_text.data() + run, m_offset - run);
            if (at_end())
                return fail("EOF while parsing a string");
            char c = peek();
            if (c == '"') {
                ++m_offset;
                break;
            }
            if (c != '\\')
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            ++m_offset;
            TRY(parse_escape(out));
        }
        // The check covers the decoded string, raw bytes and escapes alike, and a failure points
        // at the opening quotation mark.
        if (!is_valid_utf8(out))
            return fail_at("invalid UTF-8 in string", start);
        return Ok {};
    }

    Status enter(int depth)
    {
        // The root container is entered at depth 0, so 128 nested containers pass and the 129th
        // opening bracket fails.
        if (depth >= max_depth)
            return fail("recursion limit exceeded");
        return Ok {};
    }

    Status parse_array(TextValue& out, int depth)
    {
        TRY(enter(depth));
        out.kind = JsonKind::Array;
        ++m_offset;
        skip_whitespace();
        if (!at_end() && peek() == ']') {
            ++m_offset;
            return Ok {};
        }
        for (;;) {
            // The element is appended before it is parsed, so it is filled in place; a failure
            // discards the whole tree anyway.
            out.elements.emplace_back();
            TRY(parse_value(out.elements.back(), depth + 1));
            skip_whitespace();
            if (at_end())
                return fail("EOF while parsing a list");
            if (peek() == ']') {
                ++m_offset;
                return Ok {};
            }
            if (peek() != ',')
                return fail("expected `,` or `]`");
            ++m_offset;
            skip_whitespace();
            // `[1,]` fails at the `]`.
            if (!at_end() && peek() == ']')
                return fail("trailing comma");
        }
    }

    Status parse_object(TextValue& out, int depth)
    {
        TRY(enter(depth));
        out.kind = JsonKind::Object;
        ++m_offset;
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++m_offset;
            return Ok {};
        }
        for (;;) {
            if (at_end())
                return fail("EOF while parsing an object");
            // After a comma, a `}` means `{"a":1,}`, so it is reported as a trailing comma rather
            // than a bad key.
            if (peek() != '"')
                return fail(peek() == '}' ? "trailing comma" : "key must be a string");
            out.members.emplace_back();
            auto& member = out.members.back();
            // Taken at the opening quotation mark, before parse_string moves past the key.
            member.key_position = position_at(m_offset);
            TRY(parse_string(member.key));
            skip_whitespace();
            if (at_end())
                return fail("EOF while parsing an object");
            if (peek() != ':')
                return fail("expected `:`");
            ++m_offset;
            skip_whitespace();
            TRY(parse_value(member.value, depth + 1));
            skip_whitespace();
            if (at_end())
                return fail("EOF while parsing an object");
            if (peek() == '}') {
                ++m_offset;
                return Ok {};
            }
            if (peek() != ',')
                return fail("expected `,` or `}`");
            ++m_offset;
            skip_whitespace();
        }
    }

    // Not owned: the text must outlive the parser, though the finished tree copies every string
    // and keeps no view into it.
    std::string_view m_text;
    size_t m_offset { 0 };
    uint32_t m_line { 1 };
    // Offset of the current line's first character, set by skip_whitespace after each LF.
    size_t m_line_start { 0 };
    // position_at's cache: m_count_column is the column of m_count_offset.
    size_t m_count_offset { 0 };
    uint32_t m_count_column { 1 };
};

} // namespace

Result<TextValue> parse_json_text(std::string_view text)
{
    // The Parser is a temporary: nothing of it outlives the call.
    return Parser(text).parse_document();
}

std::string position_suffix(TextPosition position)
{
    return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

} // namespace velmora
