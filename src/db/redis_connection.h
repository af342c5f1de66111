#pragma once

#include "base/result.h"
#include "db/db_target.h"
#include "db/redis_reply.h"
#include "db/redis_reply_parser.h"
#include "db/redis_socket.h"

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

/// One open connection to a Redis server, speaking protocol version 2 unless a command the
/// owner types switches it. Not shared between threads; closed when dropped.
class RedisConnection {
public:
    /// Connects, starts TLS when asked, logs in and selects the database, all within
    /// `setup_limit`; a failure is the client's display text (never holding the password).
    static Result<RedisConnection> open(RedisEndpoint const&, std::chrono::milliseconds setup_limit);

    /// Sends one command and waits for its reply; an error reply becomes the failure, with the
    /// server's text.
    Result<RedisReply> command(std::vector<std::string> const& arguments);

    /// Sends all commands in one write and reads their replies in order (one round trip). Error
    /// replies stay in the list as replies of kind Error. A transport or protocol failure ends
    /// the reading: the replies that arrived before it are kept, as they would be had each
    /// command been sent on its own.
    RedisPipelineReplies pipeline(std::vector<std::vector<std::string>> const& commands);

private:
    explicit RedisConnection(RedisSocket socket);
    Result<RedisReply> read_reply(Deadline);
    Result<RedisReply> command_until(std::vector<std::string> const& arguments, Deadline);

    RedisSocket m_socket;
    RedisReplyParser m_parser;
};

/// Opens the saved connection as Redis with the 8-second set-up limit.
Result<RedisConnection> open_redis_connection(DbTarget const&);

/// The wire form of one command: an array of bulk strings.
std::string encode_redis_command(std::vector<std::string> const& arguments);

} // namespace velmora
