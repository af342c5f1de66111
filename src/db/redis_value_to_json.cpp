/*
 * Converts an owned RedisReply tree into a Json value or into a one-line readable description,
 * recursing through the elements. redis_value_to_json maps the kinds that have a JSON form
 * directly and falls back to describe_redis_reply's text for the rest. describe_redis_reply's
 * helpers call it again for every element, and strings are decoded as lossy UTF-8 on both paths.
 */
#include "db/redis_value_to_json.h"

#include "base/text.h"

#include <cmath>

namespace velmora {
namespace {

using Kind = RedisReply::Kind;

// The bytes are decoded before the Json value is built, and dump then gives the quoted, escaped
// string.
std::string quoted(std::string const& bytes)
{
    return Json(decode_utf8_lossy(bytes)).dump();
}

// Joins the described elements with ", " inside brackets; a count of 0 gives "[]".
std::string describe_list(std::vector<RedisReply> const& elements, size_t count)
{
    std::string text = "[";
    for (size_t index = 0; index < count; ++index) {
        if (index > 0)
            text += ", ";
        text += describe_redis_reply(elements[index]);
    }
    return text + "]";
}

std::string describe_pairs(std::vector<RedisReply> const& elements, size_t count)
{
    std::string text = "{";
    // The index + 1 < count test skips an odd last element; an attribute passes size - 1 to leave
    // out the reply it annotates.
    for (size_t index = 0; index + 1 < count; index += 2) {
        if (index > 0)
            text += ", ";
        text += describe_redis_reply(elements[index]) + ": " + describe_redis_reply(elements[index + 1]);
    }
    return text + "}";
}

} // namespace

std::string describe_redis_reply(RedisReply const& reply)
{
    switch (reply.kind) {
    case Kind::Nil:
        return "nil";
    case Kind::Integer:
        return std::to_string(reply.integer);
    case Kind::BulkString:
    case Kind::SimpleString:
        return quoted(reply.text);
    case Kind::Error:
        return "(error) " + decode_utf8_lossy(reply.text);
    case Kind::Array:
        return describe_list(reply.elements, reply.elements.size());
    case Kind::Set:
        return "(set) " + describe_list(reply.elements, reply.elements.size());
    case Kind::Push:
        return "(push) " + describe_list(reply.elements, reply.elements.size());
    case Kind::Map:
        return describe_pairs(reply.elements, reply.elements.size());
    case Kind::Double:
        // NaN and the infinities get words, so dump is only used for finite numbers.
        if (std::isnan(reply.number))
            return "nan";
        if (std::isinf(reply.number))
            return reply.number > 0 ? "inf" : "-inf";
        return Json(reply.number).dump();
    case Kind::Boolean:
        return reply.boolean ? "true" : "false";
    case Kind::Verbatim:
        return "(verbatim " + decode_utf8_lossy(reply.format) + ") " + decode_utf8_lossy(reply.text);
    case Kind::BigNumber:
        return "(big number) " + reply.text;
    case Kind::Attribute: {
        if (reply.elements.empty())
            return "(attribute {})";
        // The last element is the annotated reply: with 5 elements, two pairs are printed, then
        // elements.back().
        auto const pairs = reply.elements.size() - 1;
        return "(attribute " + describe_pairs(reply.elements, pairs) + ") " + describe_redis_reply(reply.elements.back());
    }
    }
    return {};
}

Json redis_value_to_json(RedisReply const& reply)
{
    switch (reply.kind) {
    case Kind::Nil:
        return nullptr;
    case Kind::Integer:
        return reply.integer;
    case Kind::BulkString:
    case Kind::SimpleString:
        return decode_utf8_lossy(reply.text);
    case Kind::Array:
    case Kind::Set: {
        Json array = Json::array();
        for (auto const& element : reply.elements)
            array.push_back(redis_value_to_json(element));
        return array;
    }
    case Kind::Map: {
        Json pairs = Json::array();
        // Pairs as two-element arrays keep non-string keys and their order; an odd trailing
        // element is dropped.
        for (size_t index = 0; index + 1 < reply.elements.size(); index += 2)
            pairs.push_back(Json::array({ redis_value_to_json(reply.elements[index]), redis_value_to_json(reply.elements[index + 1]) }));
        return pairs;
    }
    case Kind::Double:
        // A number that is not finite becomes null.
        if (!std::isfinite(reply.number))
            return nullptr;
        return reply.number;
    case Kind::Boolean:
        return reply.boolean;
    case Kind::Error:
    case Kind::Verbatim:
    case Kind::BigNumber:
    case Kind::Push:
    case Kind::Attribute:
        // The kinds with no JSON form become their description, as a JSON string.
        return describe_redis_reply(reply);
    }
    return nullptr;
}

} // namespace velmora
