/*
 * Parses Redis protocol 2 and 3 replies from an append-only buffer and a read position, as the
 * bytes arrive. feed appends bytes, and next calls parse_element until complete has produced a
 * top-level reply, returning none when the buffer ends partway through an element. parse_element
 * reads one type byte and its line. An aggregate header pushes a Frame onto an explicit stack
 * instead of recursing, and each finished element goes to complete, which fills the open frames
 * and pops the full ones. m_position moves past an element only once the whole element is present,
 * so after NeedMore just that element is read again.
 */
#include "db/redis_reply_parser.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace velmora {
namespace {

using Kind = RedisReply::Kind;

Error protocol_error(std::string what)
{
    return make_error("invalid reply from the Redis server: " + std::move(what));
}

// from_chars takes a leading '-' but not '+' or spaces, and the whole text must be used: "12"
// gives 12, while "12x", "+1" and out-of-range values give none.
std::optional<int64_t> parse_integer(std::string_view text)
{
    int64_t value = 0;
    auto const* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (failure != std::errc {} || stop != end || text.empty())
        return std::nullopt;
    return value;
}

std::optional<double> parse_double(std::string_view text)
{
    // These spellings are matched by hand because from_chars rejects a leading '+', as in "+inf".
    if (text == "inf" || text == "+inf")
        return std::numeric_limits<double>::infinity();
    if (text == "-inf")
        return -std::numeric_limits<double>::infinity();
    if (text == "nan" || text == "-nan")
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), text[0] == '-' ? -1.0 : 1.0);
    double value = 0;
    auto const* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (failure != std::errc {} || stop != end || text.empty())
        return std::nullopt;
    return value;
}

RedisReply scalar(Kind kind)
{
    RedisReply reply;
    reply.kind = kind;
    return reply;
}

// These five type bytes carry an element count on their line rather than a value.
bool is_aggregate(char type)
{
    return type == '*' || type == '%' || type == '~' || type == '>' || type == '|';
}

// Called only after is_aggregate, so the default case is '|'.
Kind aggregate_kind(char type)
{
    switch (type) {
    case '*':
        return Kind::Array;
    case '%':
        return Kind::Map;
    case '~':
        return Kind::Set;
    case '>':
        return Kind::Push;
    default:
        return Kind::Attribute;
    }
}

} // namespace

void RedisReplyParser::feed(std::string_view bytes)
{
    m_buffer.append(bytes);
}

Result<std::optional<RedisReply>> RedisReplyParser::next()
{
    // Loops while no top-level reply is finished, because a Parsed step may only have opened a
    // frame or filled one element.
    while (!m_finished) {
        auto step = TRY(parse_element());
        if (step == Step::NeedMore) {
            // Compacting on NeedMore as well keeps bytes already consumed from piling up while
            // more are awaited.
            compact();
            return std::optional<RedisReply> {};
        }
    }
    auto reply = std::move(*m_finished);
    // Cleared so that the next call starts a new reply.
    m_finished.reset();
    compact();
    return std::optional<RedisReply> { std::move(reply) };
}

void RedisReplyParser::compact()
{
    // Drop what has been read once it is most of the buffer, so the buffer does not keep every
    // reply of a long pipeline, and erasing stays cheap.
    if (m_position > 0 && m_position * 2 >= m_buffer.size()) {
        m_buffer.erase(0, m_position);
        m_position = 0;
    }
}

// Adds a finished element to the innermost open aggregate. When that aggregate gets its last
// element, it in turn becomes a finished element of the next frame out. With no frame left, the
// reply is top-level and goes to m_finished.
void RedisReplyParser::complete(RedisReply reply)
{
    while (!m_open.empty()) {
        auto& top = m_open.back();
        top.reply.elements.push_back(std::move(reply));
        // remaining starts above zero, because empty aggregates never get a frame.
        if (--top.remaining > 0)
            return;
        reply = std::move(top.reply);
        m_open.pop_back();
    }
    m_finished = std::move(reply);
}

Result<RedisReplyParser::Step> RedisReplyParser::parse_element()
{
    auto line_end = m_buffer.find("\r\n", m_position);
    if (line_end == std::string::npos)
        return Step::NeedMore;
    // A line of only CRLF has no type byte.
    if (line_end == m_position)
        return protocol_error("empty line");
    char const type = m_buffer[m_position];
    std::string_view const line(m_buffer.data() + m_position + 1, line_end - m_position - 1);
    size_t const after_line = line_end + 2;

    if (is_aggregate(type)) {
        auto count = parse_integer(line);
        // -1 is the protocol 2 null array; any lower count is rejected.
        if (!count || *count < -1)
            return protocol_error("bad element count");
        m_position = after_line;
        if (*count == -1) {
            complete(scalar(Kind::Nil));
            return Step::Parsed;
        }
        auto kind = aggregate_kind(type);
        // Map and attribute headers count pairs, so the number doubles, and an attribute adds one
        // for the reply it annotates: |1 expects 3 elements. Since count is at most INT64_MAX, the
        // doubling cannot overflow uint64.
        auto elements = static_cast<uint64_t>(*count);
        if (kind == Kind::Map || kind == Kind::Attribute)
            elements *= 2;
        if (kind == Kind::Attribute)
            elements += 1;
        // An empty aggregate is finished at once, since no element would ever arrive to complete
        // its frame.
        if (elements == 0) {
            complete(scalar(kind));
            return Step::Parsed;
        }
        // Checked before the push, so at most max_depth frames are ever open.
        if (m_open.size() >= max_depth)
            return protocol_error("nested too deeply");
        // m_position is already past the header, so waiting for the elements never reads the
        // header again.
        m_open.push_back(Frame { scalar(kind), static_cast<size_t>(elements) });
        return Step::Parsed;
    }

    // '$' bulk strings, '!' bulk errors and '=' verbatim strings share the length-prefixed form.
    if (type == '$' || type == '!' || type == '=') {
        auto length = parse_integer(line);
        if (!length || *length < -1)
            return protocol_error("bad string length");
        if (*length == -1) {
            m_position = after_line;
            complete(scalar(Kind::Nil));
            return Step::Parsed;
        }
        auto const size = static_cast<uint64_t>(*length);
        // Needs the payload plus its trailing CRLF after the header line: $3 needs 5 bytes.
        // m_position stays put here, so the header line is parsed again once more bytes arrive.
        if (m_buffer.size() - after_line < size + 2)
            return Step::NeedMore;
        // The payload may contain CRLF itself, so it is taken by length, and only the two bytes
        // right after it are checked.
        if (m_buffer.compare(after_line + size, 2, "\r\n") != 0)
            return protocol_error("string not followed by CRLF");
        RedisReply reply = scalar(type == '$' ? Kind::BulkString : type == '!' ? Kind::Error : Kind::Verbatim);
        reply.text.assign(m_buffer, after_line, size);
        // A verbatim payload starts with a three-byte format and ':', so "txt:hello" gives format
        // "txt" and text "hello".
        if (reply.kind == Kind::Verbatim) {
            if (reply.text.size() < 4 || reply.text[3] != ':')
                return protocol_error("verbatim string without a format");
            reply.format = reply.text.substr(0, 3);
            reply.text.erase(0, 4);
        }
        m_position = after_line + size + 2;
        complete(std::move(reply));
        return Step::Parsed;
    }

    RedisReply reply;
    switch (type) {
    case '+':
        reply = scalar(Kind::SimpleString);
        // Simple strings and errors are the rest of the line, which cannot contain CRLF.
        reply.text = line;
        break;
    case '-':
        reply = scalar(Kind::Error);
        reply.text = line;
        break;
    case ':': {
        auto value = parse_integer(line);
        if (!value)
            return protocol_error("bad integer");
        reply = scalar(Kind::Integer);
        reply.integer = *value;
        break;
    }
    case ',': {
        auto value = parse_double(line);
        if (!value)
            return protocol_error("bad double");
        reply = scalar(Kind::Double);
        reply.number = *value;
        break;
    }
    case '#':
        if (line != "t" && line != "f")
            return protocol_error("bad boolean");
        reply = scalar(Kind::Boolean);
        reply.boolean = line == "t";
        break;
    case '_':
        if (!line.empty())
            return protocol_error("bad null");
        reply = scalar(Kind::Nil);
        break;
    case '(': {
        // One leading sign is allowed and kept in the text: "-123" is stored as "-123", while "-"
        // and "1.5" fail.
        auto digits = line.starts_with('-') || line.starts_with('+') ? line.substr(1) : line;
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return protocol_error("bad big number");
        reply = scalar(Kind::BigNumber);
        reply.text = line;
        break;
    }
    default:
        return protocol_error(std::string("unknown reply type '") + type + "'");
    }
    // The line-only kinds all end here, and the position moves past their line only after it
    // parsed.
    m_position = after_line;
    complete(std::move(reply));
    return Step::Parsed;
}

} // namespace velmora
