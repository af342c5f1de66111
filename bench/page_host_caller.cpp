/*
 * Starts the application binary as a child process, reads the port and token it writes to an
 * address file, and talks to its page host over loopback HTTP. The constructor opens one
 * long-lived streamed response, and every answer arrives on it as a line. Each `call` posts a JSON
 * command with a fresh id on a second, kept-alive connection, then scans the stream for the line
 * that starts with that id. `m_read` and `m_line_start` persist between calls, and lines for other
 * ids are skipped and dropped, so each call must wait for its own answer before the next one is
 * sent.
 */
#include "page_host_caller.h"

#include "base/fs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <thread>

namespace velmora::bench {
namespace {

UniqueFd connect_loopback(int port)
{
    // SOCK_CLOEXEC keeps this descriptor out of processes spawned later; a failed socket() is
    // caught by the same check as connect().
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!socket || ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("page host: cannot connect: ") + std::strerror(errno));
    // TCP_NODELAY lets small request heads go out at once rather than wait to be coalesced; a
    // failure to set it is ignored.
    int on = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
}

void write_all(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE,
        // which would end the whole process.
        auto sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            throw std::runtime_error("page host: the connection closed");
        // send may accept only part of the bytes, so the view advances past what went out and the
        // rest is sent on the next pass.
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

// Appends what the socket has, at least one byte; throws when it closed. Read into a buffer of
// its own, so that only the bytes that came are copied (growing the string first would clear
// a whole chunk on every read).
void read_more(int socket, std::string& buffer)
{
    // Being thread_local static keeps the 256 KiB off the stack and gives each thread its own
    // chunk.
    static thread_local char chunk[256 * 1024];
    auto got = ::recv(socket, chunk, sizeof chunk, 0);
    // Zero (peer closed) and negative (error) both become the same exception, which send_call
    // catches to retry once.
    if (got <= 0)
        throw std::runtime_error("page host: the connection closed");
    buffer.append(chunk, static_cast<size_t>(got));
}

std::string headers(int port, std::string const& token, std::string_view path, size_t body)
{
    auto host = "127.0.0.1:" + std::to_string(port);
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host + "\r\nX-Velmora-Token: " + token
        + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
}

} // namespace

PageHostCaller::PageHostCaller(std::string const& binary, std::filesystem::path const& data_dir)
{
    auto address_file = data_dir / "page-address";
    // Removing an address file left by an earlier run means the polling below only accepts one
    // written by this child.
    std::filesystem::remove(address_file);
    SpawnOptions options;
    options.program = binary;
    options.set_env("VELMORA_DATA_DIR", data_dir.string());
    options.set_env("VELMORA_PAGE_ADDRESS_FILE", address_file.string());
    options.set_env("HOME", data_dir.string());
    options.set_env("SHELL", "/bin/sh");
    options.unset_env("DISPLAY");
    options.unset_env("WAYLAND_DISPLAY");
    options.unset_env("VELMORA_HEADLESS");
    options.stderr_mode = Stdio::Null;
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(binary + ": " + child.error().message);
    // Keeping the child lets the destructor stop it.
    m_child.emplace(std::move(*child));

    // "http://127.0.0.1:<port>/#token=<token>", written whole once the host listens.
    std::regex const address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+))");
    std::smatch match;
    // The file is polled every 10 ms for up to 30 s, and it may be missing or incomplete, so the
    // regex decides when it is ready.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        auto text = read_file(address_file.string());
        if (text.ok() && std::regex_search(*text, match, address))
            break;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the page host wrote no address");
    }
    m_port = std::stoi(match[1]);
    m_token = match[2];

    m_stream = connect_loopback(m_port);
    write_all(m_stream.get(), headers(m_port, m_token, "/__velmora/stream", 0));
    // The response's head, then its first line says the stream is open.
    for (;;) {
        // Bytes after the blank line that ends the head are already the stream's body, so they
        // stay in `m_read`.
        auto end = m_read.find("\r\n\r\n");
        if (end != std::string::npos) {
            m_read.erase(0, end + 4);
            break;
        }
        read_more(m_stream.get(), m_read);
    }
    // The first body line is dropped so that answer_line always starts on a line boundary.
    while (m_read.find('\n') == std::string::npos)
        read_more(m_stream.get(), m_read);
    m_read.erase(0, m_read.find('\n') + 1);
}

PageHostCaller::~PageHostCaller()
{
    // Both connections are closed before the child is asked to stop; the result of waiting up to
    // 10 s is ignored.
    m_stream.reset();
    m_calls.reset();
    if (m_child)
        (void)m_child->terminate_and_wait(std::chrono::seconds(10));
}

void PageHostCaller::send_call(std::string const& body)
{
    // At most two attempts: a failure on attempt 0 resets the connection and loops, and a failure
    // on attempt 1 is rethrown. A refused call also throws runtime_error, so it is retried once as
    // well.
    for (int attempt = 0;; ++attempt) {
        if (!m_calls)
            m_calls = connect_loopback(m_port);
        try {
            write_all(m_calls.get(), headers(m_port, m_token, "/__velmora/call", body.size()) + body);
            std::string response;
            size_t end;
            while ((end = response.find("\r\n\r\n")) == std::string::npos)
                read_more(m_calls.get(), response);
            if (!response.starts_with("HTTP/1.1 202"))
                throw std::runtime_error("page host refused the call: " + response.substr(0, response.find('\r')));
            // The host ends a kept-alive connection after a few requests; the next call opens another.
            if (response.find("Connection: close") < end)
                m_calls.reset();
            return;
        } catch (std::runtime_error const&) {
            // A connection the host closed while idle: once more on a fresh one.
            m_calls.reset();
            if (attempt > 0)
                throw;
        }
    }
}

std::string_view PageHostCaller::answer_line(uint64_t id)
{
    // For id 7 the prefix is `{"id":7,`, and the comma keeps it from matching id 70.
    auto const prefix = "{\"id\":" + std::to_string(id) + ",";
    // Lines before `m_line_start` were read and skipped (events, empty keep-alive lines).
    m_read.erase(0, m_line_start);
    m_line_start = 0;
    size_t scanned = 0;
    for (;;) {
        // `scanned` keeps the search from going over bytes already known to hold no newline.
        auto end = m_read.find('\n', scanned);
        if (end == std::string::npos) {
            scanned = m_read.size();
            read_more(m_stream.get(), m_read);
            continue;
        }
        // The view is taken only after the newline is found, since read_more may reallocate
        // `m_read`; the newline itself is excluded.
        std::string_view line(m_read.data() + m_line_start, end - m_line_start);
        m_line_start = end + 1;
        scanned = m_line_start;
        if (line.starts_with(prefix))
            return line;
    }
}

size_t PageHostCaller::call(std::string const& command, Json const& args)
{
    uint64_t const id = m_next_id++;
    send_call(Json { { "id", id }, { "cmd", command }, { "args", args } }.dump());
    auto line = answer_line(id);
    // For id 3 the head is `{"id":3,"ok":true,"value":`, which is 26 bytes. Any other answer
    // throws with at most its first 400 characters.
    auto const ok = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":";
    if (!line.starts_with(ok))
        throw std::runtime_error(command + " failed: " + std::string(line.substr(0, 400)));
    // The value's bytes: the line less its head and closing brace.
    return line.size() - ok.size() - 1;
}

} // namespace velmora::bench
