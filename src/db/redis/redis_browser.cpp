/*
 * Lists, reads and edits Redis keys for the key browser, each call opening its own connection. A
 * listing runs SCAN steps through scan_until_keys, whose raw replies read_scan_reply checks for a
 * cursor and UTF-8 keys. It then asks every key's TYPE and TTL in one pipeline and writes the page
 * as JSON text. Reading one key asks TYPE and TTL, then picks the read command by type through
 * value_read; an edit sends one DEL, SET or HSET.
 */
#include "db/redis/redis_browser.h"

#include "base/hex.h"
#include "base/text.h"
#include "db/redis/redis_connection.h"
#include "db/redis/redis_value_to_json.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <optional>

namespace velmora {
namespace {

constexpr char scan_count[] = "300";

// SCAN's cursor as a number: an integer reply counts when it is not negative, a text reply only
// when every byte is a decimal digit, so "17" gives 17 while "17x", "" or "-1" give none.
std::optional<uint64_t> cursor_number(RedisValue reply)
{
    if (reply.kind() == RedisKind::Integer)
        return reply.integer() >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(reply.integer())) : std::nullopt;
    auto const text = reply.text();
    if (!reply.is_text() || text.empty())
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Bytes that are not printable ASCII as \xHH, so the owner can tell which key it was.
std::string escaped_bytes(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        // A backslash is escaped too, so a literal backslash followed by x can't be mistaken for
        // an escaped byte.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            append_hex_byte(out, c);
        }
    }
    return out;
}

Result<RedisScanStep> read_scan_reply(RedisReply const& reply)
{
    auto invalid = [] { return make_error("invalid reply from the Redis server: SCAN did not answer a cursor and a list of keys"); };
    // The reply must be a two-element array: the next cursor first, then the keys as an array or a
    // set.
    if (reply.kind() != RedisKind::Array || reply.root().size() != 2)
        return invalid();
    auto cursor = cursor_number(reply.root().first());
    auto const list = reply.root().first().next();
    if (!cursor || (list.kind() != RedisKind::Array && list.kind() != RedisKind::Set))
        return invalid();
    RedisScanStep step { *cursor, {} };
    step.keys.reserve(list.size());
    auto key = list.first();
    // Walks the elements by next() from first(); a key that is not text fails the whole step
    // rather than being dropped.
    for (size_t index = 0; index < list.size(); ++index, key = key.next()) {
        if (!key.is_text())
            return invalid();
        // A key shown with replaced characters would read, change or delete another key.
        if (!is_valid_utf8(key.text()))
            return make_error("Redis ส่ง key ที่ไม่ใช่ข้อความ UTF-8 มา จึงแสดงรายการนี้ไม่ได้: " + escaped_bytes(key.text()));
        step.keys.emplace_back(key.text());
    }
    return step;
}

int64_t ttl_of(RedisReply const& reply)
{
    // A TTL reply that is not an integer reads as -1, the same value Redis gives for a key with no
    // expiry.
    return reply.kind() == RedisKind::Integer ? reply.integer() : -1;
}

std::string_view type_of(RedisReply const& reply)
{
    return reply.is_text() ? reply.text() : std::string_view();
}

struct ValueRead {
    std::vector<std::string> command;
    bool pairs { false };
};

// pairs marks hashes and sorted sets, whose flat replies are written as field–value or
// member–score pairs; LRANGE and ZRANGE 0 499 take the first 500 elements, and any other type,
// such as none, has no reader.
std::optional<ValueRead> value_read(std::string const& type, std::string const& key)
{
    if (type == "string")
        return ValueRead { { "GET", key } };
    if (type == "hash")
        return ValueRead { { "HGETALL", key }, true };
    if (type == "list")
        return ValueRead { { "LRANGE", key, "0", "499" } };
    if (type == "set")
        return ValueRead { { "SMEMBERS", key } };
    if (type == "zset")
        return ValueRead { { "ZRANGE", key, "0", "499", "WITHSCORES" }, true };
    if (type == "stream")
        return ValueRead { { "XRANGE", key, "-", "+", "COUNT", "100" } };
    return std::nullopt;
}

} // namespace

Result<RedisScanStep> scan_until_keys(RedisConnection& connection, std::string const& match, uint64_t cursor,
    std::chrono::milliseconds window)
{
    auto const start = std::chrono::steady_clock::now();
    while (true) {
        auto scan = TRY(connection.command({ "SCAN", std::to_string(cursor), "MATCH", match, "COUNT", scan_count }));
        auto step = TRY(read_scan_reply(scan));
        // Stops on the first step with keys, when the cursor is back to 0 (the iteration is
        // complete), or once window has passed; the returned cursor lets the caller resume from
        // there.
        if (!step.keys.empty() || step.cursor == 0 || std::chrono::steady_clock::now() - start >= window)
            return step;
        cursor = step.cursor;
    }
}

Result<JsonText> redis_scan_keys(DbTarget const& target, std::string_view pattern, uint64_t cursor)
{
    auto connection = TRY(open_redis_connection(target));
    std::string match = trim_unicode_whitespace(pattern);
    if (match.empty())
        match.push_back('*');
    auto step = TRY(scan_until_keys(connection, match, cursor, redis_key_search_window));
    // The cursor has already moved beyond the dropped keys, so the next page does not show them
    // either.
    if (step.keys.size() > redis_key_page_cap)
        step.keys.resize(redis_key_page_cap);

    // One round trip for every key's TYPE and TTL: over a real network, two round trips per
    // key would make a page of 500 keys take seconds.
    std::vector<std::vector<std::string>> questions;
    questions.reserve(step.keys.size() * 2);
    for (auto const& key : step.keys) {
        questions.push_back({ "TYPE", key });
        questions.push_back({ "TTL", key });
    }
    // An empty page sends nothing; with n keys, key i's TYPE reply sits at 2i and its TTL reply at
    // 2i+1.
    auto answers = questions.empty() ? RedisPipelineReplies {} : connection.pipeline(questions);
    auto const& replies = answers.replies;

    // Names in byte order; the page shows the keys as they come.
    std::vector<size_t> order(step.keys.size());
    std::iota(order.begin(), order.end(), size_t { 0 });
    // Sorting indices rather than keys keeps each key tied to its reply positions; the stable sort
    // leaves duplicate names in SCAN's order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return step.keys[a] < step.keys[b]; });

    JsonText page;
    JsonTextWriter out(page.text);
    out.begin_object();
    out.key("cursor");
    out.unsigned_integer(step.cursor);
    out.key("keys");
    out.begin_array();
    for (size_t index : order) {
        out.begin_object();
        out.key("key");
        out.string(step.keys[index]);
        // A connection lost halfway leaves the keys after it unread, as asking one by one would.
        out.key("type");
        // Example: three keys and a failure after four replies give keys 0 and 1 their type and
        // TTL, and key 2 "" and -1.
        out.string(index * 2 < replies.size() ? type_of(replies[index * 2]) : std::string_view());
        out.key("ttl");
        out.integer(index * 2 + 1 < replies.size() ? ttl_of(replies[index * 2 + 1]) : -1);
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return page;
}

Result<JsonText> redis_get_key(DbTarget const& target, std::string_view key)
{
    auto connection = TRY(open_redis_connection(target));
    std::string name(key);
    auto type_reply = TRY(connection.command({ "TYPE", name }));
    // TYPE must answer a text, while a TTL that fails only shows -1 instead of failing the read.
    if (!type_reply.is_text())
        return make_error("invalid reply from the Redis server: TYPE did not answer a type name");
    std::string type(type_reply.text());
    auto ttl_reply = connection.command({ "TTL", name });
    int64_t ttl = ttl_reply.ok() ? ttl_of(*ttl_reply) : -1;
    if (type == "none")
        return make_error("ไม่พบ key นี้แล้ว");

    std::optional<RedisReply> value;
    auto read = value_read(type, name);
    if (read)
        value = TRY(connection.command(read->command));

    JsonText answer;
    JsonTextWriter out(answer.text);
    out.begin_object();
    out.key("key");
    out.string(name);
    out.key("type");
    out.string(type);
    out.key("ttl");
    out.integer(ttl);
    out.key("value");
    // value is set only when read is, so read->pairs below is looked at only with a reader; a type
    // without one writes null.
    if (!value)
        out.null();
    else if (read->pairs)
        write_redis_value_in_pairs(out, value->root());
    else
        write_redis_value(out, value->root());
    out.end_object();
    return answer;
}

Status redis_edit_key(DbTarget const& target, std::string_view action, std::string_view key, std::string_view field,
    std::string_view value)
{
    auto connection = TRY(open_redis_connection(target));
    std::vector<std::string> command;
    // SET with KEEPTTL replaces the value without clearing the key's expiry; HSET sets the one
    // field and leaves the others.
    if (action == "del")
        command = { "DEL", std::string(key) };
    else if (action == "set")
        command = { "SET", std::string(key), std::string(value), "KEEPTTL" };
    else if (action == "hset")
        command = { "HSET", std::string(key), std::string(field), std::string(value) };
    else
        return make_error("unknown action");
    TRY(connection.command(command));
    return Ok {};
}

} // namespace velmora
