#pragma once

#include "base/result.h"
#include "db/redis/redis_reply.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Turns the bytes a Redis server sends into replies, as they arrive. Every byte is looked at
/// once: a line is searched for its end only in the bytes that are new, and the text of a bulk
/// string is copied straight into its reply. Works without recursion, and stops at the bounds
/// below as soon as a length or a count announces more, without waiting for the bytes.
class RedisReplyParser {
public:
    /// Deepest nesting of aggregates accepted.
    static constexpr size_t max_depth = 256;
    /// The longest string Redis itself stores (its `proto-max-bulk-len`).
    static constexpr uint64_t max_string_length = uint64_t(512) << 20;
    /// The most elements of one aggregate: Redis' collections hold at most 2^32 - 1.
    static constexpr uint64_t max_elements = 0xffffffffu;

    /// `reply_limit`: the most bytes of memory one reply may take (`RedisReply::footprint`,
    /// counted as it grows, each announced element at its smallest size).
    ///
    /// `kept_chars`, for an answer cut after that many characters of its JSON text (a
    /// member's): each reply is kept only as far as its text reaches past the cut, however
    /// much the server sends. A string is kept in its first part, the values after that point
    /// are read and dropped, and each aggregate holds the elements that were kept (a map's last
    /// kept key paired with nil). The text of what is kept begins with the same characters as
    /// the whole reply's, more than `kept_chars` of them when the reply is longer.
    explicit RedisReplyParser(size_t reply_limit, std::optional<size_t> kept_chars = std::nullopt);

    void feed(std::string_view bytes);

    /// Bytes that replies read before, and still held by the caller, take from the limit: the
    /// replies of one pipeline share it.
    void set_held_elsewhere(size_t bytes) { m_held_elsewhere = bytes; }

    /// The next complete reply; none while more bytes are needed; a failure when the bytes
    /// break the protocol or a bound (the connection cannot be used after that).
    Result<std::optional<RedisReply>> next();

private:
    /// The index of a value that was read and dropped.
    static constexpr uint32_t dropped = 0xffffffffu;

    struct Frame {
        uint32_t node; // `dropped` when the aggregate itself is not kept
        uint64_t remaining;
        uint64_t kept { 0 }; // elements kept, counted for a cut reply only
    };

    void take(std::string_view bytes);
    size_t take_string_bytes(std::string_view bytes);
    void take_line(std::string_view line);
    void start_aggregate(char type, std::string_view count);
    void start_string(char type, std::string_view length);
    void add_scalar(char type, std::string_view line);
    uint32_t add_node(RedisKind kind, uint64_t payload);
    void complete_value();
    void close_aggregate(Frame const&);
    /// Whether the kept part of the reply already reaches past the cut; from then on every
    /// further value of the reply is dropped.
    bool past_cut();
    void fail(std::string text);
    bool over_limit(uint64_t more) const;

    size_t m_limit;
    /// Of the reply being read, values (one character at least each) and string bytes (one
    /// character per four at least) are kept until together they make this many characters;
    /// none: everything is kept.
    std::optional<uint64_t> m_kept_weight;
    bool m_dropping { false };
    size_t m_held_elsewhere { 0 };
    std::optional<Error> m_failure;
    /// Replies read ahead of the caller, and what they hold.
    std::deque<RedisReply> m_ready;
    size_t m_ready_bytes { 0 };

    RedisReply m_reply;
    std::vector<Frame> m_open;
    /// Elements announced by the open aggregates and not read yet, each counted at its
    /// smallest footprint so a huge count fails the limit at once.
    uint64_t m_promised { 0 };
    /// The line read so far (without its end).
    std::string m_line;
    /// The text of a bulk, verbatim or blob error string still to come, then its CRLF; of it,
    /// the first `m_string_kept_left` bytes are kept.
    uint32_t m_string_node { 0 };
    uint64_t m_string_left { 0 };
    uint64_t m_string_kept_left { 0 };
    uint8_t m_crlf_left { 0 };
};

} // namespace velmora
