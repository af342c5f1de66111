#pragma once

#include "base/json.h"
#include "db/redis/redis_reply.h"

#include <string>

namespace velmora {

/// The JSON form of a reply: nil null, integers numbers, strings texts (invalid UTF-8 replaced),
/// arrays and sets arrays, maps arrays of [key, value] pairs, doubles numbers (null when not
/// finite), booleans; other kinds become their descriptive text.
Json redis_value_to_json(RedisValue);
inline Json redis_value_to_json(RedisReply const& reply)
{
    return redis_value_to_json(reply.root());
}

/// A readable one-line description of a reply, for the kinds that have no JSON form:
/// "(verbatim txt) ...", "(big number) ...", "(push) [...]", "(attribute {...}) ...", "(error) ...".
std::string describe_redis_reply(RedisValue);

} // namespace velmora
