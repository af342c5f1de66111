/*
 * Turns a byte stream into RedisReply objects as the bytes arrive. feed passes bytes to take,
 * which either splits them into CRLF-ended lines or, while a string body is open, copies them as
 * raw string bytes. Each line goes by its type byte to start an aggregate, start a string or add a
 * scalar. Open aggregates sit on a stack of frames that count down the elements still due.
 * complete_value pops the finished frames and, once the stack is empty, moves the whole reply to
 * the ready queue that next drains. The memory limit is checked before anything is stored. The
 * first failure is kept, and later feeds are ignored.
 */
#include "db/redis/redis_reply_parser.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora {
namespace {

using Kind = RedisKind;

std::string protocol_error(std::string what)
{
    return "invalid reply from the Redis server: " + std::move(what);
}

// Rejects empty text, trailing bytes and out-of-range values, so both "12a" and
// "99999999999999999999" give nullopt.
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
    // The words are matched before from_chars because from_chars does not accept a leading plus
    // sign, and copysign keeps the sign that was sent for "-nan".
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

bool is_aggregate(char type)
{
    return type == '*' || type == '%' || type == '~' || type == '>' || type == '|';
}

bool is_known_type(char type)
{
    return is_aggregate(type) || std::strchr("$!=+-:,#_(", type) != nullptr;
}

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

// A silent cut would later be written back as the value, so a reply past the limit fails.
std::string too_large_text(size_t limit)
{
    // With a limit that is a whole number of MiB, such as 64 << 20, the message shows "64 MiB";
    // any other limit is shown as its plain count.
    std::string size = limit % (size_t(1) << 20) == 0 ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " ไบต์";
    return "คำตอบของ Redis ใหญ่เกิน " + size + " จึงหยุดอ่าน: อ่านทีละส่วนแทน เช่น GETRANGE, LRANGE, HSCAN, SSCAN หรือ ZRANGE";
}

} // namespace

RedisReplyParser::RedisReplyParser(size_t reply_limit, std::optional<size_t> kept_chars)
    : m_limit(reply_limit)
{
    // Each kept value writes one character at least, and every four kept string bytes one at
    // least; a string cut inside a character and a map's key whose value is dropped may lose
    // a few of them at the very end, which the margin covers.
    if (kept_chars)
        m_kept_weight = uint64_t(*kept_chars) + 16;
}

void RedisReplyParser::feed(std::string_view bytes)
{
    if (!m_failure)
        take(bytes);
}

Result<std::optional<RedisReply>> RedisReplyParser::next()
{
    // Replies completed before a failure still count, as they would had each come alone.
    if (!m_ready.empty()) {
        auto reply = std::move(m_ready.front());
        m_ready.pop_front();
        // Once handed over, a reply counts against the limit only through what set_held_elsewhere
        // reports.
        m_ready_bytes -= reply.footprint();
        return std::optional<RedisReply> { std::move(reply) };
    }
    // Returned again on every later call, once the ready replies are used up.
    if (m_failure)
        return *m_failure;
    return std::optional<RedisReply> {};
}

void RedisReplyParser::fail(std::string text)
{
    // Only the first failure is kept; later calls leave it unchanged.
    if (!m_failure)
        m_failure = make_error(std::move(text));
}

bool RedisReplyParser::over_limit(uint64_t more) const
{
    // Announced elements that have not arrived count at sizeof(Node) each. An array announcing
    // 1,000,000 elements therefore adds about 16 MB before any element arrives.
    uint64_t const held = m_held_elsewhere + m_ready_bytes + m_reply.footprint() + m_promised * sizeof(RedisReply::Node) + m_line.size();
    return held + more > m_limit;
}

void RedisReplyParser::take(std::string_view bytes)
{
    while (!bytes.empty() && !m_failure) {
        // While a string body or its trailing CRLF is pending, bytes bypass the line search.
        if (m_string_left > 0 || m_crlf_left > 0) {
            bytes.remove_prefix(take_string_bytes(bytes));
            continue;
        }
        // The type is checked only on the first byte of a line; a continued partial line passed
        // this check when it began.
        if (m_line.empty() && !is_known_type(bytes.front())) {
            fail(protocol_error(std::string("unknown reply type '") + bytes.front() + "'"));
            return;
        }
        // Only the new bytes are searched, because the partial line in m_line has already been
        // searched for a newline.
        auto const* newline = static_cast<char const*>(std::memchr(bytes.data(), '\n', bytes.size()));
        if (!newline) {
            // With no newline yet, the partial line is kept, bounded by both the protocol length
            // and the memory limit.
            if (m_line.size() + bytes.size() > max_string_length) {
                fail(protocol_error("a line longer than the 512 MiB Redis allows"));
                return;
            }
            if (over_limit(bytes.size())) {
                fail(too_large_text(m_limit));
                return;
            }
            m_line.append(bytes);
            return;
        }
        size_t const length = static_cast<size_t>(newline - bytes.data());
        std::string_view line;
        // A line that lies wholly inside this chunk is parsed in place without copying; only a
        // line that spans chunks is built up in m_line.
        if (m_line.empty()) {
            line = bytes.substr(0, length);
        } else {
            m_line.append(bytes.substr(0, length));
            line = m_line;
        }
        bytes.remove_prefix(length + 1);
        // For a spanning line, the '\r' may have arrived at the end of an earlier chunk, and it is
        // seen here because the line was joined first.
        if (line.empty() || line.back() != '\r') {
            fail(protocol_error("a line not ended by CRLF"));
            return;
        }
        line.remove_suffix(1);
        // A bare "\r\n" is rejected, so take_line can always read a type byte.
        if (line.empty()) {
            fail(protocol_error("empty line"));
            return;
        }
        take_line(line);
        // Cleared only after take_line, because line may point into m_line.
        m_line.clear();
    }
}

size_t RedisReplyParser::take_string_bytes(std::string_view bytes)
{
    size_t used = 0;
    if (m_string_left > 0) {
        // All used bytes consume the body, but only the first m_string_kept_left of them are
        // appended; the rest are read and dropped.
        used = static_cast<size_t>(std::min<uint64_t>(m_string_left, bytes.size()));
        auto const kept = static_cast<size_t>(std::min<uint64_t>(m_string_kept_left, used));
        m_reply.bytes.append(bytes.data(), kept);
        m_string_kept_left -= kept;
        m_string_left -= used;
    }
    // The CRLF may arrive split across chunks: m_crlf_left is 2 while '\r' is expected and 1 while
    // '\n' is expected.
    while (m_string_left == 0 && m_crlf_left > 0 && used < bytes.size()) {
        if (bytes[used] != (m_crlf_left == 2 ? '\r' : '\n')) {
            fail(protocol_error("string not followed by CRLF"));
            return used;
        }
        ++used;
        if (--m_crlf_left > 0)
            continue;
        // The format is checked only once the whole body has arrived, and only on a node that was
        // kept.
        auto const* node = m_string_node == dropped ? nullptr : &m_reply.nodes[m_string_node];
        if (node && node->kind == Kind::Verbatim && (node->extent < 4 || m_reply.bytes[node->payload + 3] != ':')) {
            fail(protocol_error("verbatim string without a format"));
            return used;
        }
        complete_value();
    }
    return used;
}

void RedisReplyParser::take_line(std::string_view line)
{
    char const type = line.front();
    line.remove_prefix(1);
    if (is_aggregate(type))
        start_aggregate(type, line);
    else if (type == '$' || type == '!' || type == '=')
        start_string(type, line);
    else
        add_scalar(type, line);
}

bool RedisReplyParser::past_cut()
{
    // Weight is nodes plus string bytes over 4. With kept_chars 100 the cut is at 116, so 50 nodes
    // and 264 bytes (50 + 66) reach it. The flag stays set until complete_value resets it for the
    // next reply.
    if (!m_dropping && m_kept_weight)
        m_dropping = m_reply.nodes.size() + m_reply.bytes.size() / 4 >= *m_kept_weight;
    return m_dropping;
}

uint32_t RedisReplyParser::add_node(Kind kind, uint64_t payload)
{
    // Without a cut, each stored node replaces one announced element in m_promised. With a cut,
    // the innermost frame counts what it kept, for use by close_aggregate.
    if (!m_kept_weight) {
        // Each element of an open aggregate was counted in advance; now it is counted as itself.
        if (!m_open.empty())
            --m_promised;
    } else {
        if (past_cut())
            return dropped;
        if (!m_open.empty())
            ++m_open.back().kept;
    }
    m_reply.nodes.push_back(RedisReply::Node { kind, 0, payload });
    return static_cast<uint32_t>(m_reply.nodes.size() - 1);
}

void RedisReplyParser::close_aggregate(Frame const& frame)
{
    if (frame.node == dropped)
        return;
    auto& nodes = m_reply.nodes;
    uint64_t kept = frame.kept;
    // The payload still holds the announced count. Example: a map of 3 pairs has payload 6; if k1,
    // v1 and k2 were kept, a nil is appended and the payload becomes 4.
    if (m_kept_weight && kept < nodes[frame.node].payload) {
        // Cut: the aggregate holds what was kept, and a map's last key keeps its place in the
        // text with nil for its dropped value.
        if (nodes[frame.node].kind == Kind::Map && kept % 2 == 1) {
            nodes.push_back(RedisReply::Node { Kind::Nil, 0, 0 });
            ++kept;
        }
        nodes[frame.node].payload = kept;
    }
    // The extent is known only now: one past the last kept descendant.
    nodes[frame.node].extent = static_cast<uint32_t>(nodes.size());
}

void RedisReplyParser::complete_value()
{
    // A frame that reaches zero is itself a completed element of the frame below it, so the loop
    // moves outward.
    while (!m_open.empty()) {
        auto& top = m_open.back();
        if (--top.remaining > 0)
            return;
        close_aggregate(top);
        m_open.pop_back();
    }
    // An empty stack means the reply is whole; the reply and the cut state are reset for the next
    // one.
    m_ready_bytes += m_reply.footprint();
    m_ready.push_back(std::move(m_reply));
    m_reply = RedisReply {};
    m_dropping = false;
}

void RedisReplyParser::start_aggregate(char type, std::string_view count_text)
{
    auto count = parse_integer(count_text);
    // A count of -1 is a null aggregate, stored as Nil.
    if (!count || *count < -1)
        return fail(protocol_error("bad element count"));
    if (*count == -1) {
        add_node(Kind::Nil, 0);
        return complete_value();
    }
    if (static_cast<uint64_t>(*count) > max_elements)
        return fail(protocol_error("an aggregate of " + std::to_string(*count) + " elements, more than Redis holds"));
    auto const kind = aggregate_kind(type);
    auto elements = static_cast<uint64_t>(*count);
    // "%2" announces 4 elements, and "|1" announces 3: one pair plus the reply it annotates.
    if (kind == Kind::Map || kind == Kind::Attribute)
        elements *= 2;
    if (kind == Kind::Attribute)
        elements += 1;
    // A cut reply keeps few of the announced elements, so only the kept ones take room.
    uint64_t const room = m_kept_weight ? std::min(elements, *m_kept_weight) : elements;
    // The + 1 is the aggregate's own node.
    if (over_limit((room + 1) * sizeof(RedisReply::Node)))
        return fail(too_large_text(m_limit));
    if (m_open.size() >= max_depth)
        return fail(protocol_error("nested too deeply"));
    // Room for the announced elements at once (the count is within the limit already), so a
    // long array is not copied again and again as it grows.
    auto& nodes = m_reply.nodes;
    // Grows to at least double the capacity, so that nested aggregates do not cause a string of
    // small reallocations. No space is reserved once past the cut, since nothing more is stored.
    if (!past_cut() && nodes.size() + 1 + room > nodes.capacity())
        nodes.reserve(std::max<size_t>(nodes.size() + 1 + room, nodes.capacity() * 2));
    auto const node = add_node(kind, elements);
    // An empty aggregate is complete at once, with its extent just after itself, and no frame is
    // pushed.
    if (elements == 0) {
        if (node != dropped)
            m_reply.nodes[node].extent = node + 1;
        return complete_value();
    }
    m_open.push_back(Frame { node, elements });
    // Counted only without a cut, because add_node subtracts only in that case.
    if (!m_kept_weight)
        m_promised += elements;
}

void RedisReplyParser::start_string(char type, std::string_view length_text)
{
    auto length = parse_integer(length_text);
    if (!length || *length < -1)
        return fail(protocol_error("bad string length"));
    // "$-1" is a null string, stored as Nil.
    if (*length == -1) {
        add_node(Kind::Nil, 0);
        return complete_value();
    }
    auto const size = static_cast<uint64_t>(*length);
    if (size > max_string_length)
        return fail(protocol_error("a string of " + std::to_string(size) + " bytes, longer than the 512 MiB Redis allows"));
    uint64_t kept = size;
    if (m_kept_weight) {
        // What the cut leaves room for, four bytes a character, and one character more.
        uint64_t const weight = m_reply.nodes.size() + 1 + m_reply.bytes.size() / 4;
        // Example: weight cut 116, with 10 nodes and 40 bytes kept. The weight is 10 + 1 + 10 =
        // 21, so at most (116 - 21) * 4 + 4 = 384 bytes are kept.
        kept = past_cut() ? 0 : std::min(size, (*m_kept_weight - std::min(weight, *m_kept_weight)) * 4 + 4);
    }
    // Only the node and the kept bytes are charged, because dropped bytes are never stored.
    if (over_limit(sizeof(RedisReply::Node) + kept))
        return fail(too_large_text(m_limit));
    auto& bytes = m_reply.bytes;
    // Room for the whole text at once, so a large value is not copied again as it grows.
    if (bytes.size() + kept > bytes.capacity())
        bytes.reserve(std::max<size_t>(bytes.size() + kept, bytes.capacity() * 2));
    Kind const kind = type == '$' ? Kind::BulkString : type == '!' ? Kind::Error : Kind::Verbatim;
    // The payload is the offset where the body will land. Setting m_crlf_left then puts take into
    // raw mode until the body and its CRLF have arrived.
    m_string_node = add_node(kind, bytes.size());
    if (m_string_node != dropped)
        m_reply.nodes[m_string_node].extent = static_cast<uint32_t>(kept);
    // A dropped string still consumes all of its announced bytes.
    m_string_kept_left = m_string_node == dropped ? 0 : kept;
    m_string_left = size;
    m_crlf_left = 2;
}

void RedisReplyParser::add_scalar(char type, std::string_view line)
{
    auto add_text = [&](Kind kind) {
        // Text that arrives on the line itself is stored the same way as a bulk body.
        auto const node = add_node(kind, m_reply.bytes.size());
        if (node == dropped)
            return;
        m_reply.bytes.append(line);
        m_reply.nodes[node].extent = static_cast<uint32_t>(line.size());
    };
    switch (type) {
    case '+':
        add_text(Kind::SimpleString);
        break;
    case '-':
        add_text(Kind::Error);
        break;
    case ':': {
        auto value = parse_integer(line);
        if (!value)
            return fail(protocol_error("bad integer"));
        // Stored as raw bits; RedisValue::integer casts them back.
        add_node(Kind::Integer, std::bit_cast<uint64_t>(*value));
        break;
    }
    case ',': {
        auto value = parse_double(line);
        if (!value)
            return fail(protocol_error("bad double"));
        add_node(Kind::Double, std::bit_cast<uint64_t>(*value));
        break;
    }
    case '#':
        if (line != "t" && line != "f")
            return fail(protocol_error("bad boolean"));
        add_node(Kind::Boolean, line == "t" ? 1 : 0);
        break;
    case '_':
        if (!line.empty())
            return fail(protocol_error("bad null"));
        add_node(Kind::Nil, 0);
        break;
    case '(': {
        // One optional sign, then digits only, so "-" or "1e5" fails. The sign stays in the stored
        // text.
        auto digits = line.starts_with('-') || line.starts_with('+') ? line.substr(1) : line;
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return fail(protocol_error("bad big number"));
        add_text(Kind::BigNumber);
        break;
    }
    default:
        return fail(protocol_error(std::string("unknown reply type '") + type + "'"));
    }
    // Each scalar is a complete value; every failure returns before this point.
    complete_value();
}

} // namespace velmora
