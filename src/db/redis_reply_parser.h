#pragma once

#include "base/result.h"
#include "db/redis_reply.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Turns the bytes a Redis server sends into replies, as they arrive. Works without recursion
/// and keeps what it has read of an unfinished reply, so a large reply that comes in many
/// pieces is read once, not again from its start for every piece.
class RedisReplyParser {
public:
    /// Deepest nesting of aggregates accepted; a reply's destructor recurses once per level.
    static constexpr size_t max_depth = 256;

    void feed(std::string_view bytes);

    /// The next complete reply; none while more bytes are needed; a failure when the bytes
    /// break the protocol (the connection cannot be used after that).
    Result<std::optional<RedisReply>> next();

private:
    enum class Step {
        Parsed,
        NeedMore,
    };
    struct Frame {
        RedisReply reply;
        size_t remaining;
    };

    Result<Step> parse_element();
    void complete(RedisReply reply);
    void compact();

    std::string m_buffer;
    size_t m_position { 0 };
    std::vector<Frame> m_open;
    std::optional<RedisReply> m_finished;
};

} // namespace velmora
