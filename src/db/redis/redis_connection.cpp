/*
 * Opens Redis connections and exchanges commands with the server under deadlines. open sets up
 * socket, TLS, AUTH and SELECT against one set-up deadline. command and pipeline encode arguments
 * with encode_redis_command, send them and read replies through read_reply, which feeds socket
 * bytes to the parser. A time-out while sending or reading stores an error in m_out_of_step, and
 * every later command or pipeline answers that error without touching the socket.
 */
#include "db/redis/redis_connection.h"

#include "base/text.h"

#include <cstdio>
#include <limits>

namespace velmora {
namespace {

std::string seconds_text(std::chrono::milliseconds limit)
{
    char text[32];
    // %g gives the shortest form: 8000 ms reads "8", 1500 ms "1.5".
    std::snprintf(text, sizeof text, "%g", std::chrono::duration<double>(limit).count());
    return text;
}

} // namespace

uint32_t redis_database_number(std::string_view text)
{
    auto number = parse_unsigned(trim_unicode_whitespace(text));
    // Text that does not parse, or exceeds the 32-bit range, selects database 0.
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
    // A user name without a password is left out, so no AUTH is sent at all.
    if (target.password) {
        endpoint.user = target.conn.user;
        endpoint.password = target.password;
    }
    endpoint.database = redis_database_number(target.conn.database);
    return endpoint;
}

std::string encode_redis_command(std::vector<std::string> const& arguments)
{
    std::string wire;
    // Example: GET k becomes *2\r\n$3\r\nGET\r\n$1\r\nk\r\n; lengths count bytes, so arguments may
    // hold any bytes, CR LF included.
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

RedisConnection::RedisConnection(RedisSocket socket, RedisEndpoint const& endpoint, std::chrono::milliseconds setup_limit,
    std::chrono::milliseconds command_limit, std::optional<size_t> cut_after_chars)
    : m_socket(std::move(socket))
    , m_parser(cut_after_chars ? cut_redis_reply_limit : owner_answer_byte_limit, cut_after_chars)
    , m_address(endpoint.host + ":" + std::to_string(endpoint.port))
    , m_setup_limit(setup_limit)
    , m_command_limit(command_limit)
{
}

Result<RedisConnection> RedisConnection::open(RedisEndpoint const& endpoint, std::chrono::milliseconds setup_limit,
    std::chrono::milliseconds command_limit, std::optional<size_t> cut_after_chars)
{
    // One deadline covers every set-up step, so a slow connect leaves less time for TLS, AUTH and
    // SELECT.
    Deadline const deadline = std::chrono::steady_clock::now() + setup_limit;
    auto set_up = [&]() -> Result<RedisConnection> {
        RedisConnection connection(TRY(RedisSocket::connect(endpoint.host, endpoint.port, deadline)), endpoint, setup_limit,
            command_limit, cut_after_chars);
        if (endpoint.tls)
            TRY(connection.m_socket.start_tls(endpoint.host, deadline));
        if (endpoint.password) {
            std::vector<std::string> auth { "AUTH" };
            if (!endpoint.user.empty())
                auth.push_back(endpoint.user);
            auth.push_back(*endpoint.password);
            TRY(connection.command_until(auth, deadline));
        }
        // Database 0 is where every connection starts.
        if (endpoint.database != 0)
            TRY(connection.command_until({ "SELECT", std::to_string(endpoint.database) }, deadline));
        // Nothing was asked: the first command will show whether the server answers at all.
        if (!endpoint.password && endpoint.database == 0)
            connection.m_unanswered_until = deadline;
        return connection;
    };
    // Whichever step failed, a failure at or past the deadline is reported as the set-up's
    // time-out, with its limit in seconds.
    auto connection = set_up();
    if (!connection.ok() && std::chrono::steady_clock::now() >= *deadline)
        return make_error("connecting to Redis at " + endpoint.host + ":" + std::to_string(endpoint.port) + " timed out after "
            + seconds_text(setup_limit) + " seconds");
    return connection;
}

Deadline RedisConnection::next_deadline() const
{
    auto deadline = std::chrono::steady_clock::now() + m_command_limit;
    // The earlier of the set-up deadline, while the server has not yet answered, and the command
    // limit counted from now.
    if (m_unanswered_until && *m_unanswered_until < deadline)
        return m_unanswered_until;
    return deadline;
}

Error RedisConnection::timed_out() const
{
    // The message depends on whether the server has sent anything yet.
    if (m_unanswered_until)
        return make_error("connecting to Redis at " + m_address + " timed out after " + seconds_text(m_setup_limit) + " seconds");
    return make_error("the Redis server at " + m_address + " did not answer within " + seconds_text(m_command_limit) + " seconds");
}

Status RedisConnection::send(std::string_view wire, Deadline deadline)
{
    // Taken before writing, so a later switch to the command limit counts from the sending.
    m_last_sent = std::chrono::steady_clock::now();
    auto written = m_socket.write_all(wire, deadline);
    // Only a failure reached at the deadline marks the connection out of step; other write
    // failures are returned as they are.
    if (!written.ok() && deadline && std::chrono::steady_clock::now() >= *deadline) {
        m_out_of_step = timed_out();
        return *m_out_of_step;
    }
    return written;
}

Result<RedisReply> RedisConnection::command(std::vector<std::string> const& arguments)
{
    return command_until(arguments, next_deadline());
}

Result<RedisReply> RedisConnection::command_until(std::vector<std::string> const& arguments, Deadline deadline)
{
    if (m_out_of_step)
        return *m_out_of_step;
    TRY(send(encode_redis_command(arguments), deadline));
    auto reply = TRY(read_reply(deadline));
    // The error reply becomes a failure with the server's text; pipeline, which calls read_reply
    // directly, keeps error replies in its list instead.
    if (reply.kind() == RedisKind::Error)
        return make_error(std::string(reply.text()));
    return reply;
}

RedisPipelineReplies RedisConnection::pipeline(std::vector<std::vector<std::string>> const& commands)
{
    RedisPipelineReplies answer;
    if (m_out_of_step) {
        answer.failure = m_out_of_step;
        return answer;
    }
    auto deadline = next_deadline();
    std::string wire;
    for (auto const& command : commands)
        wire += encode_redis_command(command);
    if (auto written = send(wire, deadline); !written.ok()) {
        answer.failure = written.release_error();
        return answer;
    }
    answer.replies.reserve(commands.size());
    size_t held = 0;
    while (answer.replies.size() < commands.size()) {
        // The parser counts the bytes earlier replies already hold, so all replies together stay
        // within one reply limit; the reset after the loop gives later commands the whole limit.
        m_parser.set_held_elsewhere(held);
        // One deadline serves every reply of the pipeline, and read_reply may move it.
        auto reply = read_reply(deadline);
        if (!reply.ok()) {
            answer.failure = reply.release_error();
            break;
        }
        held += reply->footprint();
        answer.replies.push_back(std::move(reply.value()));
    }
    m_parser.set_held_elsewhere(0);
    return answer;
}

Result<RedisReply> RedisConnection::read_reply(Deadline& deadline)
{
    char buffer[64 * 1024];
    while (true) {
        // Buffered bytes may already hold a whole reply, as when one read brought several pipeline
        // replies, so parsing comes before any read.
        if (auto reply = TRY(m_parser.next()))
            return std::move(*reply);
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            m_out_of_step = timed_out();
            return *m_out_of_step;
        }
        auto read = m_socket.read_some(buffer, sizeof buffer, deadline);
        if (!read.ok() && deadline && std::chrono::steady_clock::now() >= *deadline) {
            m_out_of_step = timed_out();
            return *m_out_of_step;
        }
        if (!read.ok())
            return read.release_error();
        // A read of zero bytes means the server closed the connection.
        if (*read == 0)
            return make_error("the Redis server closed the connection before its reply was complete");
        // The server answers: a long reply (up to the answer limit) gets the command's time, not
        // what was left of the set-up's.
        if (m_unanswered_until) {
            m_unanswered_until.reset();
            // Example with the default limits: a set-up deadline at 8 s with the first bytes at
            // 7.9 s becomes the last sending plus 30 s.
            deadline = m_last_sent + m_command_limit;
        }
        m_parser.feed(std::string_view(buffer, *read));
    }
}

Result<RedisConnection> open_redis_connection(DbTarget const& target, std::chrono::milliseconds command_limit,
    std::optional<size_t> cut_after_chars)
{
    return RedisConnection::open(redis_endpoint(target), redis_setup_limit, command_limit, cut_after_chars);
}

} // namespace velmora
