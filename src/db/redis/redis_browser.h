#pragma once

#include "base/json_text_writer.h"
#include "base/result.h"
#include "db/db_target.h"
#include "db/redis/redis_connection.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The most keys one listing shows; keys of the SCAN reply past it are skipped.
inline constexpr size_t redis_key_page_cap = 500;

/// How long one listing goes on asking SCAN steps that find no key before it answers with the
/// cursor reached: a search for a rare name among millions of keys then needs a few calls, not
/// one per 300 keys.
inline constexpr std::chrono::milliseconds redis_key_search_window { 50 };

/// Where SCAN steps ended: the server's last cursor and the keys of the step that found some.
struct RedisScanStep {
    uint64_t cursor;
    std::vector<std::string> keys;
};

/// "SCAN <cursor> MATCH <match> COUNT 300", again from each returned cursor on the same
/// connection while a step finds no key, the iteration is not complete and `window` has not
/// passed since the first step; at least one step. A key that is not UTF-8 fails.
Result<RedisScanStep> scan_until_keys(RedisConnection&, std::string const& match, uint64_t cursor,
    std::chrono::milliseconds window);

/// The SCAN steps of `scan_until_keys` ("SCAN <cursor> MATCH <pattern> COUNT 300", the pattern
/// trimmed, "*" when blank, within `redis_key_search_window`) with each key's type and time to
/// live asked in one pipelined round trip: {"cursor", "keys": [{"key", "type", "ttl"}]} written
/// straight as text, at most 500 keys in byte order of their names. A type or TTL that cannot be
/// read is "" or -1; a key that is not UTF-8 fails the listing.
Result<JsonText> redis_scan_keys(DbTarget const& target, std::string_view pattern, uint64_t cursor);

/// One key's {"key", "type", "ttl", "value"}, the value read by its type (lists and sorted
/// sets up to 500 elements, streams up to 100 entries, hashes and sorted sets as pairs; null for
/// a type without a reader). A key that no longer exists fails with its Thai text.
Result<JsonText> redis_get_key(DbTarget const& target, std::string_view key);

/// "del" the key, "set" its string value keeping its time to live, or "hset" one field; any
/// other action fails with "unknown action" (after the connection has opened).
Status redis_edit_key(DbTarget const& target, std::string_view action, std::string_view key, std::string_view field,
    std::string_view value);

} // namespace velmora
