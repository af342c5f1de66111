/*
 * A blocking RESP client on a loopback TCP socket. `send` writes whole commands. Replies are
 * parsed from m_buffer starting at offset m_at by read_line, read_number, read_integer and
 * read_bulk, and fill pulls more bytes from the socket when needed. drop_read discards the
 * consumed prefix once a whole reply or pipelined batch has been walked. The string_views the
 * readers return point into m_buffer and may move on the next fill, so callers copy them or use
 * them before reading further.
 */
#include "bare_redis.h"

#include "bare_json.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace velmora::bench {

BareRedis::BareRedis(uint16_t port, std::string const& password, std::string const& database)
{
    // TCP_NODELAY sends each small command at once instead of holding it back to coalesce writes.
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int one = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bare redis: cannot connect");
    // AUTH must succeed before SELECT. A reply to either that is not a simple string throws,
    // carrying the server's line.
    simple({ "AUTH", password });
    simple({ "SELECT", database });
}

BareRedis::~BareRedis()
{
    ::close(m_socket);
}

// Returns the length of the JSON it built, not the JSON itself. The element count comes from the
// '*' header, and each element is read as a bulk string.
size_t BareRedis::array_to_json(std::vector<std::string> const& arguments)
{
    send({ arguments });
    std::string out = "{\"reply\":[";
    size_t count = read_number('*');
    for (size_t at = 0; at < count; ++at) {
        if (at)
            out += ',';
        // The view is consumed by append_json_string before the next read_bulk can grow the
        // buffer.
        std::string_view text = read_bulk();
        // The page must receive valid JSON, so a program writing it checks the text is UTF-8.
        if (!valid_utf8(text))
            throw std::runtime_error("bare redis: a reply that is not UTF-8");
        append_json_string(out, text);
    }
    out += "]}";
    drop_read();
    return out.size();
}

// Each SCAN step resizes `entries` to that step's keys, so only the final step's keys remain.
// Earlier steps had none, since the loop continues only on an empty step. For example, cursor 0
// answering cursor 17 with no keys, then 17 answering 0 with five keys, yields those five keys and
// cursor "0".
std::string BareRedis::list_keys(std::string cursor, std::vector<std::string>& pages)
{
    struct Entry {
        std::string key;
        std::string type;
        int64_t ttl;
    };
    std::vector<Entry> entries;
    do {
        send({ { "SCAN", cursor, "MATCH", "*", "COUNT", "300" } });
        if (read_number('*') != 2)
            throw std::runtime_error("bare redis: SCAN did not answer a cursor and keys");
        // The cursor and keys are copied because the next read may reallocate the buffer.
        cursor = std::string(read_bulk());
        entries.resize(read_number('*'));
        for (auto& entry : entries) {
            entry.key = std::string(read_bulk());
            if (!valid_utf8(entry.key))
                throw std::runtime_error("bare redis: a key that is not UTF-8");
        }
        drop_read();
    } while (entries.empty() && cursor != "0");

    // Each key gets a TYPE and then a TTL, all sent in one write. The replies arrive in the same
    // order: a simple string for the type, then an integer for the TTL.
    std::vector<std::vector<std::string>> questions;
    for (auto const& entry : entries) {
        questions.push_back({ "TYPE", entry.key });
        questions.push_back({ "TTL", entry.key });
    }
    if (!questions.empty()) {
        send(questions);
        for (auto& entry : entries) {
            std::string_view line = read_line();
            if (line.empty() || line[0] != '+')
                throw std::runtime_error("bare redis: TYPE did not answer a type");
            entry.type = std::string(line.substr(1));
            entry.ttl = read_integer();
        }
        drop_read();
    }
    // std::string compares characters as unsigned char, so the keys are sorted in byte order.
    std::stable_sort(entries.begin(), entries.end(), [](Entry const& a, Entry const& b) { return a.key < b.key; });
    // The cursor is written unquoted, as a JSON number, since SCAN cursors are decimal digits.
    std::string out = "{\"cursor\":" + cursor + ",\"keys\":[";
    for (size_t at = 0; at < entries.size(); ++at) {
        out += at ? ",{\"key\":" : "{\"key\":";
        append_json_string(out, entries[at].key);
        out += ",\"type\":";
        append_json_string(out, entries[at].type);
        out += ",\"ttl\":";
        append_json_integer(out, entries[at].ttl);
        out += '}';
    }
    out += "]}";
    pages.push_back(std::move(out));
    return cursor;
}

// Each command is written as an array of bulk strings. For example, {"SELECT","3"} becomes
// "*2\r\n$6\r\nSELECT\r\n$1\r\n3\r\n". Everything goes in one send call, and a short write counts
// as failure. MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
void BareRedis::send(std::vector<std::vector<std::string>> const& commands)
{
    std::string wire;
    for (auto const& arguments : commands) {
        wire.append("*").append(std::to_string(arguments.size())).append("\r\n");
        for (auto const& argument : arguments)
            wire.append("$").append(std::to_string(argument.size())).append("\r\n").append(argument).append("\r\n");
    }
    if (::send(m_socket, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size()))
        throw std::runtime_error("bare redis: send failed");
}

// Expects a '+' simple-string reply. An error reply ('-') or anything else throws, carrying the
// line's text.
void BareRedis::simple(std::vector<std::string> const& arguments)
{
    send({ arguments });
    std::string_view line = read_line();
    if (line.empty() || line[0] != '+')
        throw std::runtime_error("bare redis: " + std::string(line));
    drop_read();
}

// `needed` counts from the start of m_buffer, not from m_at. Bytes arrive in chunks of up to 64
// KiB. An orderly close (0) or an error from recv throws.
void BareRedis::fill(size_t needed)
{
    while (m_buffer.size() < needed) {
        char chunk[65536];
        auto got = ::recv(m_socket, chunk, sizeof chunk, 0);
        if (got <= 0)
            throw std::runtime_error("bare redis: connection closed");
        m_buffer.append(chunk, static_cast<size_t>(got));
    }
}

// Each time no CRLF is found, one more byte than is held is requested, which forces at least one
// further recv. The returned line excludes the CRLF, and m_at moves past it.
std::string_view BareRedis::read_line()
{
    size_t end;
    while ((end = m_buffer.find("\r\n", m_at)) == std::string::npos)
        fill(m_buffer.size() + 1);
    std::string_view line(m_buffer.data() + m_at, end - m_at);
    m_at = end + 2;
    return line;
}

// For example, the line "*3" read with kind '*' gives 3. A different type marker throws, carrying
// the line.
size_t BareRedis::read_number(char kind)
{
    std::string_view line = read_line();
    if (line.empty() || line[0] != kind)
        throw std::runtime_error("bare redis: unexpected reply " + std::string(line));
    return std::stoul(std::string(line.substr(1)));
}

int64_t BareRedis::read_integer()
{
    std::string_view line = read_line();
    if (line.empty() || line[0] != ':')
        throw std::runtime_error("bare redis: unexpected reply " + std::string(line));
    return std::stoll(std::string(line.substr(1)));
}

// For "$5\r\nhello\r\n", the size is 5. fill then ensures m_at + 7 bytes are present, and the view
// is "hello" with m_at past its CRLF.
std::string_view BareRedis::read_bulk()
{
    size_t size = read_number('$');
    fill(m_at + size + 2);
    std::string_view text(m_buffer.data() + m_at, size);
    m_at += size + 2;
    return text;
}

// Discards the bytes already consumed, so the buffer holds only unread data for the next reply.
void BareRedis::drop_read()
{
    m_buffer.erase(0, m_at);
    m_at = 0;
}

} // namespace velmora::bench
