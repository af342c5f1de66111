#pragma once

#include "base/result.h"
#include "db/db_target.h"
#include "db/redis/redis_reply.h"
#include "db/redis/redis_reply_parser.h"
#include "db/redis/redis_socket.h"
#include "db/work_limits.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The replies of a pipeline, in the order of its commands.
struct RedisPipelineReplies {
    /// One reply per command, up to the first failure; shorter than the commands after one.
    std::vector<RedisReply> replies;
    /// The transport or protocol failure that ended the reading early, if any.
    std::optional<Error> failure;
};

/// Where and as whom a Redis connection logs in, taken from a saved connection.
struct RedisEndpoint {
    bool tls { false };
    std::string host;
    uint16_t port { 6379 };
    /// Sent only together with a password: "AUTH user password".
    std::string user;
    /// None: no AUTH at all, even when a user is named.
    std::optional<std::string> password;
    uint32_t database { 0 };
};

/// The connection's `database` as a Redis database number: trimmed, an optional "+", digits,
/// at most 4294967295; anything else is 0.
uint32_t redis_database_number(std::string_view text);

/// Host (127.0.0.1 when empty), port (6379 when 0), TLS, credentials and database number of a
/// saved connection.
RedisEndpoint redis_endpoint(DbTarget const&);

/// How long one command, or one pipeline with all its replies, may take from its first byte
/// sent to its last byte read. Past it the command fails and the connection is not used again.
inline constexpr std::chrono::milliseconds redis_command_limit { 30'000 };

/// How long opening a connection may take: connect, TLS, AUTH, SELECT, and the first
/// reply of a connection that sent neither.
inline constexpr std::chrono::milliseconds redis_setup_limit { 8'000 };

/// The memory one reply may take on a connection whose answer is cut (a member's): what is
/// kept before the cut needs well under half of it, so only a line longer than any Redis
/// sends can reach it.
inline constexpr size_t cut_redis_reply_limit = size_t(2) << 20;

/// One open connection to a Redis server, speaking protocol version 2 unless a command the
/// owner types switches it. Not shared between threads; closed when dropped. Every reply may
/// take at most `owner_answer_byte_limit` bytes of memory; a larger one fails with a Thai text.
/// A connection for an answer cut after a number of characters keeps of each reply only what
/// comes before the cut (`RedisReplyParser`), within `cut_redis_reply_limit`; the rest is read
/// and dropped.
class RedisConnection {
public:
    /// Connects, starts TLS when asked, logs in and selects the database, all within
    /// `setup_limit`; a failure is the client's display text (never holding the password).
    /// Until the server has answered once, its first reply must also come within `setup_limit`,
    /// so a server that accepts and never answers is found out as quickly with or without a
    /// password. Each later command or pipeline has `command_limit`.
    static Result<RedisConnection> open(RedisEndpoint const&, std::chrono::milliseconds setup_limit,
        std::chrono::milliseconds command_limit = redis_command_limit, std::optional<size_t> cut_after_chars = std::nullopt);

    /// Sends one command and waits for its reply; an error reply becomes the failure, with the
    /// server's text.
    Result<RedisReply> command(std::vector<std::string> const& arguments);

    /// Sends all commands in one write and reads their replies in order (one round trip), all
    /// of them together within the one reply limit and the one command limit. Error
    /// replies stay in the list as replies of kind Error. A transport or protocol failure ends
    /// the reading: the replies that arrived before it are kept, as they would be had each
    /// command been sent on its own.
    RedisPipelineReplies pipeline(std::vector<std::vector<std::string>> const& commands);

private:
    RedisConnection(RedisSocket socket, RedisEndpoint const&, std::chrono::milliseconds setup_limit,
        std::chrono::milliseconds command_limit, std::optional<size_t> cut_after_chars);
    Deadline next_deadline() const;
    Error timed_out() const;
    Status send(std::string_view wire, Deadline);
    /// Reads one reply by `deadline`; once the server's first bytes arrive on a connection whose
    /// set-up asked nothing, `deadline` becomes the command's own.
    Result<RedisReply> read_reply(Deadline& deadline);
    Result<RedisReply> command_until(std::vector<std::string> const& arguments, Deadline);

    RedisSocket m_socket;
    RedisReplyParser m_parser;
    std::string m_address;
    std::chrono::milliseconds m_setup_limit;
    std::chrono::milliseconds m_command_limit;
    /// The set-up's deadline, until the server has sent its first bytes.
    Deadline m_unanswered_until;
    /// The command limit counted from the last sending, for the command the set-up limit held.
    std::chrono::steady_clock::time_point m_last_sent {};
    /// A time-out leaves a reply on its way that would be taken for the next one's.
    std::optional<Error> m_out_of_step;
};

/// Opens the saved connection as Redis with the 8-second set-up limit.
Result<RedisConnection> open_redis_connection(DbTarget const&, std::chrono::milliseconds command_limit = redis_command_limit,
    std::optional<size_t> cut_after_chars = std::nullopt);

/// The wire form of one command: an array of bulk strings.
std::string encode_redis_command(std::vector<std::string> const& arguments);

} // namespace velmora
