#pragma once

#include "base/json_text_writer.h"
#include "db/redis/redis_reply.h"

#include <string>

namespace velmora {

/// Writes the JSON form of a reply straight into the text: nil null, integers numbers, strings
/// texts (invalid UTF-8 replaced), arrays and sets arrays, maps arrays of [key, value] pairs,
/// doubles numbers (null when not finite), booleans; other kinds become their descriptive text.
void write_redis_value(JsonTextWriter& out, RedisValue reply);

/// A flat reply of names and values alternating (HGETALL, ZRANGE WITHSCORES) as an array of
/// [name, value] pairs, an odd last element paired with null; any other reply as
/// `write_redis_value` writes it.
void write_redis_value_in_pairs(JsonTextWriter& out, RedisValue reply);

/// A readable one-line description of a reply, for the kinds that have no JSON form:
/// "(verbatim txt) ...", "(big number) ...", "(push) [...]", "(attribute {...}) ...", "(error) ...".
std::string describe_redis_reply(RedisValue);

} // namespace velmora
