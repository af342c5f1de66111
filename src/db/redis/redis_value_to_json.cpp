/*
 * Turns a RedisValue into JSON text streamed to a JsonTextWriter, or into a one-line readable
 * description, reaching elements only through kind(), size(), first() and next().
 * write_redis_value recurses through arrays, sets and maps, and hands the kinds with no JSON form
 * to describe_redis_reply. That function's list and pair helpers call it again for every element.
 * write_redis_value_in_pairs first asks is_flat_list whether the reply is a single level of array
 * or set, and groups the elements two by two only then. Because elements are reached by stepping
 * next() from first(), every loop must call next() once for each element it consumes.
 */
#include "db/redis/redis_value_to_json.h"

#include "base/json_text_writer.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

using Kind = RedisKind;

// Most replies are ASCII, which needs neither checking nor replacing character by character.
std::string utf8_text(std::string_view bytes)
{
    // A byte of 0x80 or above is the only sign of non-ASCII text; without the unsigned cast, a
    // signed char would make such bytes negative, and they would pass as ASCII.
    bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? std::string(bytes) : decode_utf8_lossy(bytes);
}

// Builds the quoted JSON string form of the bytes by appending them with append_json_string to a
// fresh text.
std::string quoted(std::string_view bytes)
{
    std::string text;
    append_json_string(text, bytes);
    return text;
}

// Appends the elements as "[a, b, c]", each described recursively; the separator goes before every
// element but the first, so an empty aggregate gives "[]".
void describe_list(std::string& text, RedisValue aggregate)
{
    text += '[';
    auto element = aggregate.first();
    for (size_t index = 0; index < aggregate.size(); ++index, element = element.next()) {
        if (index > 0)
            text += ", ";
        text += describe_redis_reply(element);
    }
    text += ']';
}

// Takes count apart from size() so an attribute can stop before its last element. The index + 1 <
// count test skips an odd trailing element: count 5 prints the pairs at 0 and 2 and leaves out 4,
// and count 0 gives "{}".
void describe_pairs(std::string& text, RedisValue aggregate, size_t count)
{
    text += '{';
    auto element = aggregate.first();
    for (size_t index = 0; index + 1 < count; index += 2) {
        if (index > 0)
            text += ", ";
        text += describe_redis_reply(element);
        element = element.next();
        text += ": ";
        text += describe_redis_reply(element);
        element = element.next();
    }
    text += '}';
}

// Whether the value is written as a JSON array.
bool is_list(RedisValue value)
{
    // Map counts too, because write_redis_value writes a map as an array of pairs.
    return value.kind() == Kind::Array || value.kind() == Kind::Set || value.kind() == Kind::Map;
}

// An array or set none of whose elements is written as an array (a map is written as pairs
// already).
bool is_flat_list(RedisValue value)
{
    // Push and attribute are excluded, since write_redis_value writes them as description text,
    // not as arrays.
    if (value.kind() != Kind::Array && value.kind() != Kind::Set)
        return false;
    auto element = value.first();
    for (size_t index = 0; index < value.size(); ++index, element = element.next()) {
        if (is_list(element))
            return false;
    }
    return true;
}

} // namespace

// text is filled only by the aggregate cases; every other case returns a fresh string directly.
std::string describe_redis_reply(RedisValue reply)
{
    std::string text;
    switch (reply.kind()) {
    case Kind::Nil:
        return "nil";
    case Kind::Integer:
        return std::to_string(reply.integer());
    case Kind::BulkString:
    case Kind::SimpleString:
        return quoted(reply.text());
    case Kind::Error:
        // Error text follows the prefix unquoted, with invalid UTF-8 replaced when the text is not
        // pure ASCII.
        return "(error) " + utf8_text(reply.text());
    case Kind::Array:
        describe_list(text, reply);
        return text;
    case Kind::Set:
        text = "(set) ";
        describe_list(text, reply);
        return text;
    case Kind::Push:
        text = "(push) ";
        describe_list(text, reply);
        return text;
    case Kind::Map:
        describe_pairs(text, reply, reply.size());
        return text;
    case Kind::Double:
        // NaN and the infinities are spelled out here, so Json(...).dump() is only reached for
        // finite values.
        if (std::isnan(reply.number()))
            return "nan";
        if (std::isinf(reply.number()))
            return reply.number() > 0 ? "inf" : "-inf";
        return Json(reply.number()).dump();
    case Kind::Boolean:
        return reply.boolean() ? "true" : "false";
    case Kind::Verbatim:
        return "(verbatim " + utf8_text(reply.format()) + ") " + utf8_text(reply.text());
    case Kind::BigNumber:
        return "(big number) " + std::string(reply.text());
    // An attribute's last element is the reply it annotates, so size() - 1 elements of key/value
    // pairs come before it: size 5 gives two pairs, then the annotated reply at position 4.
    case Kind::Attribute: {
        if (reply.size() == 0)
            return "(attribute {})";
        auto const pairs = reply.size() - 1;
        text = "(attribute ";
        describe_pairs(text, reply, pairs);
        auto annotated = reply.first();
        // Steps past the pair elements one by one, since the last element can only be reached
        // through next().
        for (size_t index = 0; index < pairs; ++index)
            annotated = annotated.next();
        return text + ") " + describe_redis_reply(annotated);
    }
    }
    return {};
}

void write_redis_value(JsonTextWriter& out, RedisValue reply)
{
    switch (reply.kind()) {
    case Kind::Nil:
        out.null();
        return;
    case Kind::Integer:
        out.integer(reply.integer());
        return;
    case Kind::BulkString:
    case Kind::SimpleString:
        // The writer replaces invalid UTF-8 exactly as the lossy decoding does.
        out.string(reply.text());
        return;
    case Kind::Array:
    case Kind::Set:
    {
        out.begin_array();
        auto element = reply.first();
        for (size_t index = 0; index < reply.size(); ++index, element = element.next())
            write_redis_value(out, element);
        out.end_array();
        return;
    }
    // Written as an array of [key, value] arrays rather than a JSON object, so non-string keys and
    // repeated keys are kept in order; an odd trailing element is dropped by the index + 1 < size
    // test.
    case Kind::Map: {
        out.begin_array();
        auto element = reply.first();
        for (size_t index = 0; index + 1 < reply.size(); index += 2) {
            out.begin_array();
            write_redis_value(out, element);
            element = element.next();
            write_redis_value(out, element);
            element = element.next();
            out.end_array();
        }
        out.end_array();
        return;
    }
    case Kind::Double:
        // The writer writes a number that is not finite as null.
        out.number(reply.number());
        return;
    case Kind::Boolean:
        out.boolean(reply.boolean());
        return;
    case Kind::Error:
    case Kind::Verbatim:
    case Kind::BigNumber:
    case Kind::Push:
    case Kind::Attribute:
        // These become a JSON string holding describe_redis_reply's text, so a push or attribute
        // is not written element by element.
        out.string(describe_redis_reply(reply));
        return;
    }
    out.null();
}

void write_redis_value_in_pairs(JsonTextWriter& out, RedisValue reply)
{
    // A nested list, or any reply that is not an array or set, is written unchanged; only flat
    // lists are paired.
    if (!is_flat_list(reply)) {
        write_redis_value(out, reply);
        return;
    }
    out.begin_array();
    auto element = reply.first();
    // The index steps by two, and an odd last element gets null for its missing value: [a, b, c]
    // becomes [[a, b], [c, null]].
    for (size_t index = 0; index < reply.size(); index += 2) {
        out.begin_array();
        write_redis_value(out, element);
        element = element.next();
        if (index + 1 < reply.size()) {
            write_redis_value(out, element);
            element = element.next();
        } else {
            out.null();
        }
        out.end_array();
    }
    out.end_array();
}

} // namespace velmora
