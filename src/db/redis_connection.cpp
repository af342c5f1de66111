/*
 * Builds a Redis connection from a saved connection's settings and exchanges commands with the
 * server as arrays of bulk strings. open connects, starts TLS when asked, and sends AUTH and
 * SELECT, all under one shared deadline; a failure seen once that deadline has passed is reported
 * as a timeout. command, command_until and pipeline write encoded commands to the socket, then
 * read_reply takes replies from the parser, feeding it more socket bytes whenever it needs them.
 * The parser belongs to the connection, so bytes read past one reply stay buffered for the next.
 */
#include "db/redis_connection.h"

#include "base/text.h"

#include <limits>

namespace velmora {
namespace {

constexpr auto connect_limit = std::chrono::seconds(8);

} // namespace

uint32_t redis_database_number(std::string_view text)
{
    // Any parse failure, or a value above 4294967295, falls back to 0: " 7 " gives 7, while "abc"
    // and "4294967296" give 0.
    auto number = parse_unsigned(trim_unicode_whitespace(text));
    if (!number || *number > std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(*number);
}

RedisEndpoint redis_endpoint(DbTarget const& target)
{
    RedisEndpoint endpoint;
    endpoint.tls = target.conn.tls;
    endpoint.host = target.conn.host.empty() ? std::string("127.0.0.1") : target.conn.host;
    endpoint.port = target.conn.port == 0 ? uint16_t { 6379 } : target.conn.port;
    // User and password are copied only when a password is saved, so a user name alone never leads
    // to AUTH.
    if (target.password) {
        endpoint.user = target.conn.user;
        endpoint.password = target.password;
    }
    endpoint.database = redis_database_number(target.conn.database);
    return endpoint;
}

std::string encode_redis_command(std::vector<std::string> const& arguments)
{
    // {"GET", "k"} becomes *2\r\n$3\r\nGET\r\n$1\r\nk\r\n; each argument is framed by its byte
    // length, so it may hold any bytes, CRLF included.
    std::string wire;
    wire += '*';
    wire += std::to_string(arguments.size());
    wire += "\r\n";
    for (auto const& argument : arguments) {
        wire += '$';
        wire += std::to_string(argument.size());
        wire += "\r\n";
        wire += argument;
        wire += "\r\n";
    }
    return wire;
}

RedisConnection::RedisConnection(RedisSocket socket)
    : m_socket(std::move(socket))
{
}

Result<RedisConnection> RedisConnection::open(RedisEndpoint const& endpoint, std::chrono::milliseconds setup_limit)
{
    // One deadline covers every set-up step, so time spent connecting leaves less for TLS, AUTH
    // and SELECT.
    Deadline const deadline = std::chrono::steady_clock::now() + setup_limit;
    auto set_up = [&]() -> Result<RedisConnection> {
        RedisConnection connection(TRY(RedisSocket::connect(endpoint.host, endpoint.port, deadline)));
        if (endpoint.tls)
            TRY(connection.m_socket.start_tls(endpoint.host, deadline));
        if (endpoint.password) {
            // With no user this is the one-argument AUTH form; with one, it is AUTH user password.
            std::vector<std::string> auth { "AUTH" };
            if (!endpoint.user.empty())
                auth.push_back(endpoint.user);
            auth.push_back(*endpoint.password);
            // command_until turns an error reply into a failure, so a rejected login ends open
            // here.
            TRY(connection.command_until(auth, deadline));
        }
        // Database 0 is where every connection starts.
        if (endpoint.database != 0)
            TRY(connection.command_until({ "SELECT", std::to_string(endpoint.database) }, deadline));
        return connection;
    };
    auto connection = set_up();
    // Only a failure observed at or after the deadline becomes the timeout message; an earlier
    // failure, such as a refused connection or a rejected password, keeps its own text.
    if (!connection.ok() && std::chrono::steady_clock::now() >= *deadline) {
        auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(setup_limit).count();
        char limit[32];
        // %g prints a limit of 8 seconds as "8" and one of 1500 ms as "1.5".
        std::snprintf(limit, sizeof limit, "%g", seconds);
        return make_error("connecting to Redis at " + endpoint.host + ":" + std::to_string(endpoint.port) + " timed out after " + limit + " seconds");
    }
    return connection;
}

Result<RedisReply> RedisConnection::command(std::vector<std::string> const& arguments)
{
    // No deadline: an ordinary command waits as long as the server takes.
    return command_until(arguments, std::nullopt);
}

Result<RedisReply> RedisConnection::command_until(std::vector<std::string> const& arguments, Deadline deadline)
{
    TRY(m_socket.write_all(encode_redis_command(arguments), deadline));
    auto reply = TRY(read_reply(deadline));
    // Only the top-level kind is checked; an error nested inside an array stays in the reply.
    if (reply.kind == RedisReply::Kind::Error)
        return make_error(reply.text);
    return reply;
}

RedisPipelineReplies RedisConnection::pipeline(std::vector<std::vector<std::string>> const& commands)
{
    RedisPipelineReplies answer;
    std::string wire;
    // The commands are concatenated so that a single write_all sends them all.
    for (auto const& command : commands)
        wire += encode_redis_command(command);
    if (auto written = m_socket.write_all(wire, std::nullopt); !written.ok()) {
        answer.failure = written.release_error();
        return answer;
    }
    answer.replies.reserve(commands.size());
    // Replies are read until there is one per command; the first failure stops the reading,
    // leaving fewer replies than commands.
    while (answer.replies.size() < commands.size()) {
        auto reply = read_reply(std::nullopt);
        if (!reply.ok()) {
            answer.failure = reply.release_error();
            break;
        }
        answer.replies.push_back(std::move(reply.value()));
    }
    return answer;
}

Result<RedisReply> RedisConnection::read_reply(Deadline deadline)
{
    // The bytes read are copied into the parser by feed, so the stack buffer needs to live only
    // for this call.
    char buffer[64 * 1024];
    while (true) {
        // The parser is asked before reading, so replies already buffered by an earlier read, such
        // as the rest of a pipeline, come back without waiting on the socket.
        if (auto reply = TRY(m_parser.next()))
            return std::move(*reply);
        auto read = TRY(m_socket.read_some(buffer, sizeof buffer, deadline));
        // A zero-byte read means the server closed the connection; without this check the loop
        // would keep feeding nothing and never end.
        if (read == 0)
            return make_error("the Redis server closed the connection before its reply was complete");
        m_parser.feed(std::string_view(buffer, read));
    }
}

Result<RedisConnection> open_redis_connection(DbTarget const& target)
{
    return RedisConnection::open(redis_endpoint(target), connect_limit);
}

} // namespace velmora
