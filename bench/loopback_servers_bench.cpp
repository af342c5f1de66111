// What callers of the two loopback servers (the members' bridge and the headless page host) cost
// the real application, each figure printed beside its bound:
//   - the desktop's peak rise (VmHWM after "5" is written to /proc/<pid>/clear_refs, less VmRSS
//     just before) for 1 and 4 page-host bodies of 200 MB without a token, for 900 bridge
//     connections each holding a head of 10,000 tiny headers, and for 32 members' 2 MiB
//     messages to "/send" at once (with how many were answered within 60 s);
//   - the answer time of a member's `SELECT 1` ("/db_query" on a shared SQLite file) and of the
//     owner's `get_state` while 1,100 slow callers drip request heads into each server;
//   - a member's quiet `SELECT 1` round trip (median of 41), to be set beside the same figure
//     of another build of the application (run this program with that build's binary);
//   - the owner's `save_attachment` of a 40 MiB file (base64 in one call, as the page sends it)
//     while the page's stream is open, with the desktop's peak rise;
//   - the answer time of a member's `SELECT 1` and of the owner's `get_state` beside 160 and 600
//     bridge callers without a credential that send a "/send" head announcing 2 MiB and nothing
//     more, and beside 48 that drip their 2 MiB just above the least rate after
//     `Expect: 100-continue`;
//   - the desktop's peak rise for a chunk extension of 1 GiB and a trailer of 256 MiB sent to
//     the page host, with what the host answered;
//   - how many of a member's 10 `SELECT 1` and 10 "/send" are answered ok within 5 s while
//     another member, with its own credential in the head, holds 32 "/send" heads of 2 MiB
//     asking leave to send and 32 "/db_query" heads of 64 KiB, reopening each that ends;
//   - the desktop's peak rise for 150 member messages of 2 MiB held past the project's hops
//     while the page is away, beside the 128 MB bound, and whether the owner's calls made
//     meanwhile are all answered once the page is back;
//   - while one member asks approvals on 1,100 connections and sends again each that is told the
//     bridge is busy: the answer times of another member's `SELECT 1` and "/send" and of the
//     owner's `get_state`, how many of the member's calls the bridge holds waiting, and the
//     desktop's descriptors, threads and peak rise, beside the same counts before it started.
// Usage: loopback_servers_bench [path of the velmora binary]. The application runs without a
// display (its page host), started with a soft descriptor limit of 1024, a common desktop
// default; this program raises its own limit to open the slow callers. A caller that is
// refused, or waits past its time, is a figure too, not a failure of the run.

#include "peak_rise.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/member_credential_field.h"
#include "tools/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using bench::PeakRise;
using std::chrono::milliseconds;
using std::chrono::seconds;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- sockets -------------------------------------------------------------------------------

// A loopback connection, or none when the server refused it or did not take it within
// `patience`.
int connect_loopback(int port, milliseconds patience = seconds(5))
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        pollfd ready { fd, POLLOUT, 0 };
        int error = 0;
        socklen_t length = sizeof error;
        if (errno != EINPROGRESS || ::poll(&ready, 1, static_cast<int>(patience.count())) != 1
            || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

class Connection {
public:
    explicit Connection(int port, milliseconds patience = seconds(5))
        : m_fd(connect_loopback(port, patience))
    {
    }
    ~Connection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Connection(Connection&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Connection& operator=(Connection&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    bool open() const { return m_fd >= 0; }

    /// False once the server stops taking bytes (or took none within `patience`).
    bool send(std::string_view bytes, milliseconds patience = seconds(60))
    {
        auto give_up = Clock::now() + patience;
        while (m_fd >= 0 && !bytes.empty()) {
            pollfd ready { m_fd, POLLOUT, 0 };
            auto left = std::chrono::duration_cast<milliseconds>(give_up - Clock::now()).count();
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) != 1)
                return false;
            auto sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return m_fd >= 0;
    }

    /// What the server sends until it closes, or until a whole reply with a Content-Length has
    /// come; empty when nothing came within `patience`.
    std::string reply(milliseconds patience)
    {
        std::string raw;
        auto give_up = Clock::now() + patience;
        char buffer[65536];
        while (m_fd >= 0 && !complete(raw)) {
            pollfd ready { m_fd, POLLIN, 0 };
            auto left = std::chrono::duration_cast<milliseconds>(give_up - Clock::now()).count();
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) != 1)
                break;
            auto got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            raw.append(buffer, static_cast<size_t>(got));
        }
        return raw;
    }

    int fd() const { return m_fd; }

private:
    static bool complete(std::string const& raw)
    {
        auto end = raw.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        std::smatch length;
        std::string head = raw.substr(0, end);
        static std::regex const field("[Cc]ontent-[Ll]ength: *([0-9]+)");
        if (!std::regex_search(head, length, field))
            return false;
        return raw.size() - end - 4 >= std::stoull(length[1]);
    }

    int m_fd;
};

std::string reply_body(std::string const& raw)
{
    auto end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

// ---- the application -----------------------------------------------------------------------

void set_soft_descriptor_limit(rlim_t soft)
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min(soft, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

/// The real application without a display: its page host answers the owner's commands, its
/// bridge the members. Project t1 (alice the boss, bob and carol members) shares an empty SQLite file
/// "app" for reading; bob's provider tool is a stand-in that hands the bench the credential
/// the application gives it.
class Application {
public:
    explicit Application(std::string const& binary)
    {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(data_dir());
        std::filesystem::create_directories(project());
        std::ofstream(project() / "app.db").flush();
        auto stand_in = m_root / "claude";
        std::ofstream(stand_in) << "#!/bin/sh\nwhile [ $# -gt 0 ]; do\n  if [ \"$1\" = --mcp-config ]; then cp \"$2\" '"
                                << (m_root / "crew.tmp").string() << "' && mv '" << (m_root / "crew.tmp").string() << "' '"
                                << crew_file().string() << "'; fi\n  shift\ndone\n";
        std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
        Json alice { { "id", "alice" }, { "name", "Alice" }, { "role", "หัวหน้า" }, { "provider", "claude" } };
        Json bob { { "id", "bob" }, { "name", "Bob" }, { "role", "ช่าง" }, { "provider", "claude" } };
        Json carol { { "id", "carol" }, { "name", "Carol" }, { "role", "ช่าง" }, { "provider", "claude" } };
        Json app_db { { "id", "app" }, { "name", "app" }, { "kind", "sqlite" }, { "path", "app.db" }, { "ai", "read" } };
        Json team { { "id", "t1" }, { "name", "ทีมหนึ่ง" }, { "cwd", project().string() }, { "boss_id", "alice" },
            { "max_hops", 1 }, { "agents", { alice, bob, carol } }, { "dbs", { app_db } } };
        std::ofstream(data_dir() / "config.json")
            << Json { { "teams", { team } }, { "settings", { { "claude_path", stand_in.string() } } } }.dump();

        auto address_file = m_root / "page-address";
        SpawnOptions options;
        options.program = binary;
        options.set_env("VELMORA_DATA_DIR", data_dir().string());
        options.set_env("VELMORA_PAGE_ADDRESS_FILE", address_file.string());
        options.set_env("HOME", m_root.string());
        options.set_env("SHELL", "/bin/sh");
        options.unset_env("DISPLAY");
        options.unset_env("WAYLAND_DISPLAY");
        options.unset_env("VELMORA_HEADLESS");
        options.stderr_mode = Stdio::Null;
        // Started as a desktop starts it; this program keeps its own raised limit.
        rlimit own {};
        ::getrlimit(RLIMIT_NOFILE, &own);
        set_soft_descriptor_limit(1024);
        auto child = spawn(options);
        set_soft_descriptor_limit(own.rlim_cur);
        if (!child.ok())
            throw std::runtime_error(binary + ": " + child.error().message);
        m_child.emplace(std::move(*child));

        std::regex const address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+))");
        std::smatch match;
        // The match points into the text read: it must outlive the loop.
        std::string text;
        for (auto give_up = Clock::now() + seconds(60);; std::this_thread::sleep_for(milliseconds(20))) {
            auto read = read_file(address_file.string());
            text = read.ok() ? *read : std::string();
            if (std::regex_search(text, match, address))
                break;
            if (Clock::now() > give_up)
                throw std::runtime_error("the page host wrote no address");
        }
        m_page_port = std::stoi(match[1]);
        m_page_token = match[2];
        open_stream();
    }

    ~Application()
    {
        if (m_stream)
            m_stream.reset();
        if (m_child)
            (void)m_child->terminate_and_wait(seconds(10));
        std::filesystem::remove_all(m_root);
    }

    pid_t pid() const { return m_child->pid(); }
    int page_port() const { return m_page_port; }
    int bridge_port() const { return m_bridge_port; }

    /// A page-host request head as the page sends it (without the token when `token` is false);
    /// a body without a length is chunked.
    std::string page_head(std::string_view path, std::optional<size_t> body_bytes, bool token = true) const
    {
        auto host = "127.0.0.1:" + std::to_string(m_page_port);
        return "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host + "\r\n"
            + (token ? "X-Velmora-Token: " + m_page_token + "\r\n" : std::string()) + "Content-Type: text/plain\r\n"
            + (body_bytes ? "Content-Length: " + std::to_string(*body_bytes) : std::string("Transfer-Encoding: chunked")) + "\r\n\r\n";
    }

    /// Sends an owner's command as the page does, without waiting for its answer; its id, or
    /// none when the host did not take it within `patience`.
    std::optional<uint64_t> send_owner_call(std::string const& command, Json const& args, milliseconds patience)
    {
        auto id = m_next_id++;
        auto body = Json { { "id", id }, { "cmd", command }, { "args", args } }.dump();
        Connection call(m_page_port, patience);
        if (!call.open() || !call.send(page_head("/__velmora/call", body.size()) + body, patience))
            return std::nullopt;
        return id;
    }

    /// Sends an owner's command and waits up to `patience` for its answer on the page's stream;
    /// the milliseconds it took, or none.
    std::optional<double> owner_call(std::string const& command, Json const& args, milliseconds patience)
    {
        auto start = Clock::now();
        auto id = send_owner_call(command, args, patience);
        if (!id)
            return std::nullopt;
        if (!answers_arrive({ *id }, patience - std::chrono::duration_cast<milliseconds>(Clock::now() - start)))
            return std::nullopt;
        return ms_since(start);
    }

    /// Reads the page's stream until every one of `ids` is answered, up to `patience`; whether
    /// they all were.
    bool answers_arrive(std::set<uint64_t> ids, milliseconds patience)
    {
        auto give_up = Clock::now() + patience;
        while (!ids.empty() && Clock::now() < give_up) {
            auto end = m_read.find('\n');
            if (end == std::string::npos) {
                pollfd ready { m_stream->fd(), POLLIN, 0 };
                auto left = std::chrono::duration_cast<milliseconds>(give_up - Clock::now()).count();
                if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) != 1)
                    break;
                char buffer[65536];
                auto got = ::recv(m_stream->fd(), buffer, sizeof buffer, 0);
                if (got <= 0) {
                    m_stream_ended = true;
                    break;
                }
                m_read.append(buffer, static_cast<size_t>(got));
                continue;
            }
            std::string_view line = std::string_view(m_read).substr(0, end);
            if (line.starts_with("{\"id\":")) {
                auto digits = line.substr(6);
                ids.erase(std::stoull(std::string(digits.substr(0, digits.find(',')))));
            }
            m_read.erase(0, end + 1);
        }
        return ids.empty();
    }

    /// Has bob's turn started with a message, and takes the bridge's port and bob's credential
    /// from the crew server's settings the application gave the stand-in; false when none came.
    /// Then pauses the project, so that the messages the figures send wait in their queues
    /// rather than start turns.
    bool take_member_credential()
    {
        if (!owner_call("send_user", Json { { "team", "t1" }, { "agent", "bob" }, { "text", "เริ่ม" }, { "attachments", Json::array() } },
                seconds(30)))
            return false;
        for (auto give_up = Clock::now() + seconds(60); Clock::now() < give_up; std::this_thread::sleep_for(milliseconds(50))) {
            auto text = read_file(crew_file().string());
            if (!text.ok())
                continue;
            auto config = Json::parse(*text, nullptr, false);
            if (!config.is_object() || !config.contains("mcpServers") || !config["mcpServers"].is_object())
                continue;
            // Named, not a temporary in the loop's head: the loop walks the object it refers to.
            Json const servers = config["mcpServers"];
            for (auto const& [name, server] : servers.items()) {
                if (!server.is_object() || !server.contains("env") || !server["env"].is_object())
                    continue;
                auto const& env = server["env"];
                auto token = env.find("VELMORA_TOKEN");
                auto port = env.find("VELMORA_PORT");
                if (token == env.end() || port == env.end() || !token->is_string() || !port->is_string())
                    continue;
                m_credentials["bob"] = token->get<std::string>();
                m_bridge_port = std::atoi(port->get<std::string>().c_str());
                return m_bridge_port > 0
                    && owner_call("set_paused", Json { { "team", "t1" }, { "paused", true } }, seconds(30)).has_value();
            }
        }
        return false;
    }

    /// Has carol's turn started with a message from bob (so her own messages pass the project's
    /// one hop and are held for the owner) and takes her credential; then pauses the project
    /// again. False when none came.
    bool take_teammate_credential()
    {
        std::filesystem::remove(crew_file());
        if (!owner_call("set_paused", Json { { "team", "t1" }, { "paused", false } }, seconds(30))
            || !member_call(member_request("/send", Json { { "to", "carol" }, { "text", "เริ่ม" } }), seconds(30)))
            return false;
        for (auto give_up = Clock::now() + seconds(60); Clock::now() < give_up; std::this_thread::sleep_for(milliseconds(50))) {
            auto text = read_file(crew_file().string());
            auto config = text.ok() ? Json::parse(*text, nullptr, false) : Json();
            if (!config.is_object() || !config.contains("mcpServers") || !config["mcpServers"].is_object())
                continue;
            Json const servers = config["mcpServers"];
            for (auto const& [name, server] : servers.items()) {
                auto env = server.is_object() ? server.value("env", Json::object()) : Json::object();
                if (env.value("VELMORA_AGENT", "") != "carol" || !env.value("VELMORA_TOKEN", Json()).is_string())
                    continue;
                m_credentials["carol"] = env["VELMORA_TOKEN"].get<std::string>();
                return owner_call("set_paused", Json { { "team", "t1" }, { "paused", true } }, seconds(30)).has_value();
            }
        }
        return false;
    }

    /// A member's request as the crew server sends it (HTTP/1.0, closed after the reply), its
    /// credential in the head as well as in the body.
    std::string member_request(std::string const& target, Json fields, std::string const& agent = "bob") const
    {
        auto const& credential = m_credentials.at(agent);
        fields["token"] = credential;
        fields["team"] = "t1";
        fields["agent"] = agent;
        auto body = fields.dump();
        return "POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + member_field(agent)
            + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    /// The header field, with its line's end, by which a member proves who it is in the head.
    std::string member_field(std::string const& agent) const
    {
        return std::string(member_credential_field) + ": " + write_member_credential_field({ "t1", agent, m_credentials.at(agent) })
            + "\r\n";
    }

    /// The page goes away: its stream is closed, and what it had not read is dropped.
    void close_stream()
    {
        m_stream.reset();
        m_read.clear();
    }

    /// A member's request sent and answered within `patience`: the milliseconds it took.
    std::optional<double> member_call(std::string const& request, milliseconds patience, std::string* answer = nullptr)
    {
        auto start = Clock::now();
        Connection connection(m_bridge_port, patience);
        if (!connection.open() || !connection.send(request, patience))
            return std::nullopt;
        auto body = reply_body(connection.reply(patience - std::chrono::duration_cast<milliseconds>(Clock::now() - start)));
        if (body.empty())
            return std::nullopt;
        if (answer)
            *answer = body;
        return ms_since(start);
    }

    /// Whether the host ended the page's stream (an owner's call then gets no answer).
    bool stream_ended() const { return m_stream_ended; }

    /// Drops the page's stream and whatever it still held, and opens a new one.
    void reopen_stream()
    {
        close_stream();
        m_stream_ended = false;
        open_stream();
    }

private:
    std::filesystem::path data_dir() const { return m_root / "data"; }
    std::filesystem::path project() const { return m_root / "project"; }
    std::filesystem::path crew_file() const { return m_root / "crew.json"; }

    void open_stream()
    {
        m_stream.emplace(m_page_port);
        if (!m_stream->open() || !m_stream->send(page_head("/__velmora/stream", 0)))
            throw std::runtime_error("the page host's stream did not open");
        // The response's head, then the first line says the stream is open.
        for (auto give_up = Clock::now() + seconds(30); Clock::now() < give_up;) {
            auto end = m_read.find("\r\n\r\n");
            if (end != std::string::npos && m_read.find('\n', end + 4) != std::string::npos) {
                m_read.erase(0, m_read.find('\n', end + 4) + 1);
                return;
            }
            char buffer[4096];
            auto got = ::recv(m_stream->fd(), buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            m_read.append(buffer, static_cast<size_t>(got));
        }
        throw std::runtime_error("the page host's stream did not open");
    }

    std::filesystem::path m_root { std::filesystem::temp_directory_path() / ("velmora-loopback-bench-" + std::to_string(::getpid())) };
    std::optional<Child> m_child;
    int m_page_port { 0 };
    std::string m_page_token;
    int m_bridge_port { 0 };
    std::map<std::string, std::string> m_credentials; // by member id
    std::optional<Connection> m_stream;
    std::string m_read;
    bool m_stream_ended { false };
    uint64_t m_next_id { 1 };
};

// ---- the figures ---------------------------------------------------------------------------

void print_row(std::string const& figure, std::string const& value, std::string const& bound, std::string const& note = {})
{
    std::printf("| %-62s | %-16s | %-12s | %s\n", figure.c_str(), value.c_str(), bound.c_str(), note.c_str());
    std::fflush(stdout);
}

std::string mib_text(double mib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", mib);
    return text;
}

std::string ms_text(std::optional<double> ms)
{
    if (!ms)
        return "no answer";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", *ms);
    return text;
}

// Page-host bodies of 200 MB without the token, `callers` at once: each is sent until the host
// stops taking it, then its answer read.
void page_host_bodies(Application& app, int callers)
{
    constexpr size_t body_bytes = 200'000'000;
    std::string const piece(size_t(1) << 20, 'a');
    PeakRise peak(app.pid());
    auto start = Clock::now();
    std::vector<std::future<std::string>> sent;
    for (int i = 0; i < callers; ++i) {
        sent.push_back(std::async(std::launch::async, [&] {
            Connection connection(app.page_port());
            bool taken = connection.send(app.page_head("/__velmora/call", body_bytes, false), seconds(10));
            for (size_t done = 0; taken && done < body_bytes; done += piece.size())
                taken = connection.send(std::string_view(piece).substr(0, std::min(piece.size(), body_bytes - done)), seconds(10));
            auto answer = connection.reply(seconds(30));
            return answer.substr(0, answer.find("\r\n"));
        }));
    }
    std::string statuses;
    for (auto& caller : sent) {
        auto status = caller.get();
        if (statuses.find(status) == std::string::npos)
            statuses += (statuses.empty() ? "" : ", ") + (status.empty() ? std::string("no answer") : status);
    }
    print_row(std::to_string(callers) + " page-host bodies of 200 MB without a token, rise", mib_text(peak.mib()), "128 MiB",
        statuses + ", " + ms_text(ms_since(start)));
}

// Bridge connections without a credential, each holding a whole head of 10,000 tiny headers
// (whose body never comes), all open at once.
void header_flood(Application& app, int connections)
{
    std::string head = "POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n";
    for (int i = 0; i < 10'000; ++i)
        head += "a:b\r\n";
    head += "\r\n";
    PeakRise peak(app.pid());
    std::vector<Connection> open;
    int refused = 0;
    for (int i = 0; i < connections; ++i) {
        Connection connection(app.bridge_port(), seconds(2));
        if (!connection.open() || !connection.send(head, seconds(2))) {
            ++refused;
            continue;
        }
        open.push_back(std::move(connection));
    }
    // The heads are read once they are in; a last look after the server had its moment.
    std::this_thread::sleep_for(seconds(2));
    print_row(std::to_string(connections) + " bridge connections, each a head of 10,000 headers, rise", mib_text(peak.mib()),
        "128 MiB", std::to_string(refused) + " refused or stalled");
}

// 32 members' messages of 2 MiB to "/send" at once. A real message: Thai and ASCII words.
void member_messages(Application& app, int callers)
{
    std::string text;
    std::string const words = "ตรวจงาน commit แล้วส่งต่อ review the diff please ";
    while (text.size() + words.size() < (size_t(2) << 20) - 4096)
        text += words;
    auto request = app.member_request("/send", Json { { "to", "carol" }, { "text", text } });
    PeakRise peak(app.pid());
    std::vector<std::future<std::optional<double>>> sent;
    for (int i = 0; i < callers; ++i)
        sent.push_back(std::async(std::launch::async, [&] { return app.member_call(request, seconds(60)); }));
    int answered = 0;
    double slowest = 0;
    for (auto& caller : sent) {
        if (auto ms = caller.get()) {
            ++answered;
            slowest = std::max(slowest, *ms);
        }
    }
    // Each message waits in two queues (carol's, and the boss's copy): counted at most twice its
    // size beside the bound.
    auto kept_mib = 2.0 * callers * double(text.size()) / (1 << 20);
    print_row(std::to_string(callers) + " members' 2 MiB messages to /send at once, rise", mib_text(peak.mib()),
        mib_text(128 + kept_mib), std::to_string(answered) + " answered within 60 s, slowest " + ms_text(slowest));
}

// Callers that drip their request heads, one byte per round, into a server.
class SlowCallers {
public:
    SlowCallers(int port, int count)
    {
        for (int i = 0; i < count; ++i) {
            Connection connection(port, seconds(1));
            if (connection.open() && connection.send("POST /db_query HTTP/1.1\r\n", seconds(1)))
                m_open.push_back(std::move(connection));
            else
                ++m_refused;
        }
        m_dripping = std::thread([this] {
            while (!m_stop.load()) {
                for (auto& connection : m_open)
                    connection.send("X", milliseconds(1));
                for (int i = 0; i < 20 && !m_stop.load(); ++i)
                    std::this_thread::sleep_for(milliseconds(100));
            }
        });
    }
    ~SlowCallers()
    {
        m_stop = true;
        m_dripping.join();
    }

    int refused() const { return m_refused; }

private:
    std::vector<Connection> m_open;
    int m_refused { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_dripping;
};

std::string const select_one_fields = R"({"database":"app","query":"SELECT 1"})";

void answers_under_slow_callers(Application& app, int callers)
{
    auto select_one = app.member_request("/db_query", Json::parse(select_one_fields));
    // Before the callers come, the same two answers as anchors; the owner's also takes in the
    // events the figures before put on the page's stream, which a page would have read as
    // they came.
    auto behind = app.owner_call("get_state", Json::object(), seconds(60));
    print_row("owner's get_state, the page's stream 32 messages behind", ms_text(behind), "2000 ms",
        app.stream_ended() ? "the host ended the stream" : "the stream still open");
    // A page that fell behind opens its stream again.
    app.reopen_stream();
    print_row("owner's get_state, quiet, on a new stream", ms_text(app.owner_call("get_state", Json::object(), seconds(10))), "2000 ms", "anchor");
    print_row("member's SELECT 1, quiet", ms_text(app.member_call(select_one, seconds(10))), "2000 ms", "anchor");
    SlowCallers bridge_callers(app.bridge_port(), callers);
    SlowCallers page_callers(app.page_port(), callers);
    auto note = std::to_string(bridge_callers.refused()) + " bridge and " + std::to_string(page_callers.refused())
        + " page-host callers refused";
    print_row("member's SELECT 1 while " + std::to_string(callers) + " slow callers are held",
        ms_text(app.member_call(select_one, seconds(10))), "2000 ms", note);
    print_row("owner's get_state while " + std::to_string(callers) + " slow callers are held",
        ms_text(app.owner_call("get_state", Json::object(), seconds(10))), "2000 ms", note);
}

// The page's largest call beside its open stream: an attachment of 40 MiB, base64 in a
// save_attachment as the page sends it, answered on the stream.
void attachment_beside_stream(Application& app)
{
    std::string const data(((size_t(40) << 20) + 2) / 3 * 4, 'A');
    Json const args { { "team", "t1" }, { "name", "large.bin" }, { "data", data } };
    PeakRise peak(app.pid());
    auto ms = app.owner_call("save_attachment", args, seconds(120));
    print_row("owner's save_attachment of 40 MiB beside the open stream", ms_text(ms), "answered", "rise " + mib_text(peak.mib()));
}

// Sends a chunked call to the page host whose chunk line or trailer never ends: `start`, then
// `bytes` of `fill` in pieces, until the host answers or stops taking them.
void chunk_flood(Application& app, std::string const& name, std::string const& start, char fill, size_t bytes)
{
    std::string const piece(size_t(1) << 20, fill);
    PeakRise peak(app.pid());
    Connection connection(app.page_port());
    size_t sent = 0;
    if (connection.send(app.page_head("/__velmora/call", std::nullopt) + start)) {
        for (; sent < bytes && connection.send(piece, seconds(10)); sent += piece.size()) {
            pollfd answered { connection.fd(), POLLIN, 0 };
            if (::poll(&answered, 1, 0) == 1)
                break;
        }
    }
    auto answer = connection.reply(seconds(30));
    print_row(name + ", rise", mib_text(peak.mib()), "16 MiB",
        (answer.empty() ? std::string("no answer") : answer.substr(0, answer.find("\r\n"))) + " after "
            + mib_text(double(sent) / (1 << 20)) + " sent");
}

// Bridge callers without a credential, each a "/send" head announcing 2 MiB; with `drip`, each
// asks leave to send and, given it, sends its body just above the least rate.
class CallersWithoutCredential {
public:
    CallersWithoutCredential(int port, int count, bool drip)
    {
        auto head = std::string("POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\n") + (drip ? "Expect: 100-continue\r\n" : "")
            + "Content-Length: " + std::to_string(size_t(2) << 20) + "\r\n\r\n";
        for (int i = 0; i < count; ++i) {
            Connection connection(port, seconds(1));
            if (connection.open() && connection.send(head, seconds(1)))
                m_open.push_back({ std::move(connection), false });
        }
        if (!drip)
            return;
        // 6.8 KiB every 100 ms: 68 KiB a second.
        m_dripping = std::thread([this] {
            std::string const piece(6800, 'a');
            while (!m_stop.load()) {
                for (auto& [connection, given_leave] : m_open) {
                    pollfd answered { connection.fd(), POLLIN, 0 };
                    if (!given_leave && ::poll(&answered, 1, 0) == 1) {
                        char buffer[256];
                        auto got = ::recv(connection.fd(), buffer, sizeof buffer, 0);
                        given_leave = got > 0 && std::string_view(buffer, size_t(got)).find(" 100 ") != std::string_view::npos;
                    }
                    if (given_leave)
                        connection.send(piece, milliseconds(1));
                }
                std::this_thread::sleep_for(milliseconds(100));
            }
        });
    }
    ~CallersWithoutCredential()
    {
        m_stop = true;
        if (m_dripping.joinable())
            m_dripping.join();
    }

    size_t open() const { return m_open.size(); }

private:
    std::vector<std::pair<Connection, bool>> m_open;
    std::atomic<bool> m_stop { false };
    std::thread m_dripping;
};

void answers_beside_callers_without_credential(Application& app, int callers, bool drip)
{
    auto select_one = app.member_request("/db_query", Json::parse(R"({"database":"app","query":"SELECT 1"})"));
    CallersWithoutCredential others(app.bridge_port(), callers, drip);
    // The drippers are given leave or told the bridge is busy within the first moments.
    if (drip)
        std::this_thread::sleep_for(seconds(1));
    auto what = std::to_string(callers) + (drip ? " dripping 2 MiB bodies" : " idle 2 MiB /send heads");
    auto note = std::to_string(others.open()) + " open";
    print_row("member's SELECT 1 beside " + what, ms_text(app.member_call(select_one, seconds(120))), "5000 ms", note);
    print_row("owner's get_state beside " + what, ms_text(app.owner_call("get_state", Json::object(), seconds(120))), "5000 ms", note);
}

// Bob holds 32 "/send" heads of 2 MiB that ask leave to send (100-continue) and 32 "/db_query"
// heads of 64 KiB, with his own credential in the head, none sending a byte of its body, and
// opens a new one for each that ends; carol's `SELECT 1` and her message, as her crew server
// sends them, each beside that.
class MemberFlood {
public:
    explicit MemberFlood(Application& app)
        : m_app(app)
    {
        for (int i = 0; i < 32; ++i) {
            open(head("/send", size_t(2) << 20, true));
            open(head("/db_query", size_t(64) << 10, false));
        }
        m_reopening = std::thread([this] {
            while (!m_stop.load()) {
                for (auto& [connection, head] : m_open) {
                    pollfd ended { connection.fd(), POLLIN, 0 };
                    if (::poll(&ended, 1, 0) != 1)
                        continue;
                    char buffer[4096];
                    auto got = ::recv(connection.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
                    if (got > 0 && std::string_view(buffer, size_t(got)).find(" 100 ") != std::string_view::npos)
                        continue; // given leave: it holds its room without sending
                    ++m_reopened;
                    connection = Connection(m_app.bridge_port(), seconds(1));
                    connection.send(head, seconds(1));
                }
                std::this_thread::sleep_for(milliseconds(20));
            }
        });
    }
    ~MemberFlood()
    {
        m_stop = true;
        m_reopening.join();
    }

    size_t reopened() const { return m_reopened.load(); }

private:
    std::string head(std::string const& target, size_t bytes, bool expect) const
    {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + m_app.member_field("bob")
            + (expect ? "Expect: 100-continue\r\n" : "") + "Content-Length: " + std::to_string(bytes) + "\r\n\r\n";
    }
    void open(std::string const& request)
    {
        Connection connection(m_app.bridge_port(), seconds(1));
        connection.send(request, seconds(1));
        m_open.push_back({ std::move(connection), request });
    }

    Application& m_app;
    std::vector<std::pair<Connection, std::string>> m_open;
    std::atomic<bool> m_stop { false };
    std::atomic<size_t> m_reopened { 0 };
    std::thread m_reopening;
};

void member_beside_member_flood(Application& app)
{
    auto select_one = app.member_request("/db_query", Json::parse(select_one_fields), "carol");
    auto message = app.member_request("/send", Json { { "to", "bob" }, { "text", "ตรวจแล้ว" } }, "carol");
    MemberFlood flood(app);
    // Bob's heads are read and judged within the first moments.
    std::this_thread::sleep_for(seconds(1));
    for (auto const& [name, request] : { std::pair { "SELECT 1", select_one }, std::pair { "/send", message } }) {
        int answered = 0;
        double slowest = 0;
        for (int i = 0; i < 10; ++i) {
            std::string answer;
            auto ms = app.member_call(request, seconds(5), &answer);
            if (ms && answer.find("\"ok\":true") != std::string::npos) {
                ++answered;
                slowest = std::max(slowest, *ms);
            }
        }
        print_row(std::string("carol's ") + name + " beside bob's 64 held heads, answered ok in 5 s", std::to_string(answered) + " of 10",
            "10 of 10", "slowest " + ms_text(slowest) + ", " + std::to_string(flood.reopened()) + " of bob's heads ended and reopened");
    }
}

// Carol's messages of 2 MiB held past the project's one hop, one after the other as her crew
// server sends them, while the page is away; the owner's calls made meanwhile are answered once
// the page is back.
void held_messages_with_page_away(Application& app, int messages)
{
    std::string text;
    std::string const words = "ตรวจงาน commit แล้วส่งต่อ review the diff please ";
    while (text.size() + words.size() < (size_t(2) << 20) - 4096)
        text += words;
    auto request = app.member_request("/send", Json { { "to", "bob" }, { "text", text } }, "carol");
    app.close_stream();
    std::set<uint64_t> calls;
    PeakRise peak(app.pid());
    int answered = 0;
    for (int i = 0; i < messages; ++i) {
        answered += app.member_call(request, seconds(60)).has_value();
        if (i % 10 == 0) {
            if (auto id = app.send_owner_call("get_state", Json::object(), seconds(10)))
                calls.insert(*id);
        }
    }
    auto rise = peak.mib();
    app.reopen_stream();
    bool all_answered = app.answers_arrive(calls, seconds(60));
    print_row(std::to_string(messages) + " held 2 MiB member messages with the page away, rise", mib_text(rise), "128 MB",
        std::to_string(answered) + " sent; the owner's " + std::to_string(calls.size()) + " calls "
            + (all_answered ? "all answered" : "NOT all answered"));
}

// The desktop's open descriptors, or its threads, now.
size_t entries_of(pid_t pid, char const* what)
{
    size_t count = 0;
    std::error_code ignored;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/" + what, ignored), end; entry != end;
         entry.increment(ignored))
        ++count;
    return count;
}

// One member's calls on `connections` connections at once, from one thread: each that is
// answered busy is sent again on a new connection, a round of them every 200 ms, until
// `stop_sending_again`; the others stay open, waiting for their answers, until the end. Answers
// are read as they come, without waiting on any one connection.
class WaitingCalls {
public:
    WaitingCalls(int port, std::string request, int connections)
        : m_port(port)
        , m_request(std::move(request))
    {
        for (int i = 0; i < connections; ++i)
            send_one();
        m_open_count = m_open.size();
        m_thread = std::thread([this] { run(); });
    }
    ~WaitingCalls()
    {
        m_stop = true;
        m_thread.join();
    }

    void stop_sending_again() { m_sending_again = false; }
    size_t busy() const { return m_busy.load(); }
    size_t open() const { return m_open_count.load(); }

private:
    struct Call {
        Connection connection;
        std::string read;
    };

    void send_one()
    {
        Connection connection(m_port, seconds(5));
        if (connection.open() && connection.send(m_request, seconds(5)))
            m_open.push_back({ std::move(connection), {} });
    }

    void run()
    {
        size_t to_send_again = 0;
        auto next_round = Clock::now();
        while (!m_stop) {
            if (to_send_again > 0 && m_sending_again && Clock::now() >= next_round) {
                for (; to_send_again > 0; --to_send_again)
                    send_one();
                next_round = Clock::now() + milliseconds(200);
            }
            std::vector<pollfd> watched;
            for (auto const& call : m_open)
                watched.push_back({ call.connection.fd(), POLLIN, 0 });
            if (::poll(watched.data(), watched.size(), 20) <= 0)
                continue;
            std::vector<Call> still_open;
            for (size_t i = 0; i < m_open.size(); ++i) {
                auto& call = m_open[i];
                if (watched[i].revents != 0) {
                    char buffer[4096];
                    auto got = ::recv(call.connection.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
                    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) {
                        if (got > 0)
                            call.read.append(buffer, static_cast<size_t>(got));
                        still_open.push_back(std::move(call));
                        continue;
                    }
                    // The bridge answers busy at once and closes; the waiting calls are answered at the end.
                    if (call.read.starts_with("HTTP/1.1 503 ")) {
                        ++m_busy;
                        ++to_send_again;
                    }
                    continue;
                }
                still_open.push_back(std::move(call));
            }
            m_open = std::move(still_open);
            m_open_count = m_open.size();
        }
    }

    int m_port;
    std::string m_request;
    std::vector<Call> m_open;
    std::atomic<size_t> m_open_count { 0 };
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_sending_again { true };
    std::atomic<size_t> m_busy { 0 };
    std::thread m_thread;
};

// Bob asks approvals on `connections` connections and sends again what is answered busy (the
// calls wait for an owner who does not answer); beside that, carol's `SELECT 1` and her message
// and the owner's `get_state`. Bob's calls are withdrawn at the end: his connections close.
void member_waiting_calls(Application& app, int connections)
{
    auto const descriptors_before = entries_of(app.pid(), "fd");
    auto const threads_before = entries_of(app.pid(), "task");
    auto select_one = app.member_request("/db_query", Json::parse(select_one_fields), "carol");
    auto message = app.member_request("/send", Json { { "to", "alice" }, { "text", "ตรวจแล้ว" } }, "carol");
    PeakRise peak(app.pid());
    size_t most_descriptors = 0;
    size_t most_threads = 0;
    auto sample = [&] {
        most_descriptors = std::max(most_descriptors, entries_of(app.pid(), "fd"));
        most_threads = std::max(most_threads, entries_of(app.pid(), "task"));
    };
    {
        WaitingCalls bob(app.bridge_port(),
            app.member_request("/approve", Json { { "tool", "Bash" }, { "input", { { "command", "make deploy" } } } }), connections);
        // Bob's first calls are read and judged within the first moments.
        for (auto give_up = Clock::now() + seconds(30); bob.busy() < size_t(connections) / 2 && Clock::now() < give_up;)
            std::this_thread::sleep_for(milliseconds(100));
        sample();
        auto note = std::to_string(bob.busy()) + " of bob's calls told busy so far";
        print_row("carol's SELECT 1 beside bob's " + std::to_string(connections) + " waiting calls",
            ms_text(app.member_call(select_one, seconds(10))), "10000 ms", note);
        sample();
        print_row("carol's /send beside the same", ms_text(app.member_call(message, seconds(10))), "10000 ms");
        sample();
        print_row("owner's get_state beside the same", ms_text(app.owner_call("get_state", Json::object(), seconds(10))), "10000 ms");
        sample();
        bob.stop_sending_again();
        // The busy answers still on their way are read and not sent again; what stays is waiting.
        auto const stopped = Clock::now();
        for (auto give_up = stopped + seconds(60); bob.open() > 16 && Clock::now() < give_up;)
            std::this_thread::sleep_for(milliseconds(100));
        auto const settled = std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
        std::this_thread::sleep_for(milliseconds(500));
        auto const descriptors_after = entries_of(app.pid(), "fd");
        auto const threads_after = entries_of(app.pid(), "task");
        print_row("bob's calls the bridge holds waiting for the owner", std::to_string(bob.open()), "16",
            std::to_string(bob.busy()) + " told busy; down to these " + ms_text(settled) + " after he stopped sending again");
        print_row("desktop's descriptors: before / most while flooding / once only waiting calls remain",
            std::to_string(descriptors_before) + " / " + std::to_string(most_descriptors) + " / " + std::to_string(descriptors_after),
            "before + 16", "while flooding: bounded by the bridge's 1,024 connections");
        print_row("desktop's threads: before / most while flooding / once only waiting calls remain",
            std::to_string(threads_before) + " / " + std::to_string(most_threads) + " / " + std::to_string(threads_after),
            "before", "a waiting call holds none");
    }
    print_row("desktop's peak rise while bob flooded", mib_text(peak.mib()), "128 MiB");
}

void select_one_round_trip(Application& app)
{
    auto select_one = app.member_request("/db_query", Json::parse(select_one_fields));
    std::vector<double> times;
    std::string answer;
    for (int i = 0; i < 41; ++i) {
        if (auto ms = app.member_call(select_one, seconds(10), &answer))
            times.push_back(*ms);
    }
    std::sort(times.begin(), times.end());
    std::optional<double> median;
    if (!times.empty())
        median = times[times.size() / 2];
    print_row("member's SELECT 1 round trip, median of 41", ms_text(median), "see README",
        std::to_string(times.size()) + " answered; " + answer.substr(0, 60));
}

} // namespace
} // namespace velmora

namespace {

// One figure's failure (an application that did not start, a stream that did not open) is
// printed in its place; the figures after it still run.
template<typename Figure>
bool figure(std::string const& name, Figure&& measure)
{
    try {
        measure();
        return true;
    } catch (std::exception const& error) {
        velmora::print_row(name, "none", "", error.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace velmora;
    std::string binary = argc > 1 ? argv[1] : VELMORA_BINARY_PATH;
    set_soft_descriptor_limit(RLIM_INFINITY);
    std::printf("| %-62s | %-16s | %-12s | %s\n", "figure", "this run", "bound", "outcome");
    bool whole = figure("page-host bodies", [&] {
        Application app(binary);
        figure("1 page-host body of 200 MB", [&] { page_host_bodies(app, 1); });
        figure("4 page-host bodies of 200 MB", [&] { page_host_bodies(app, 4); });
        figure("attachment beside the stream", [&] { attachment_beside_stream(app); });
        figure("chunk extension flood", [&] { chunk_flood(app, "page-host chunk extension of 1 GiB", "1;x=", 'e', size_t(1) << 30); });
        figure("trailer flood", [&] { chunk_flood(app, "page-host trailer of 256 MiB", "0\r\nX-Trailer: ", 't', size_t(256) << 20); });
    });
    whole = figure("members' figures", [&] {
        Application app(binary);
        if (!app.take_member_credential())
            throw std::runtime_error("the application gave the member no credential");
        if (!app.take_teammate_credential())
            throw std::runtime_error("the application gave the second member no credential");
        print_row("owner's get_state, quiet", ms_text(app.owner_call("get_state", Json::object(), seconds(10))), "2000 ms", "anchor");
        figure("a member beside another member's flood", [&] { member_beside_member_flood(app); });
        figure("a member beside another member's waiting calls", [&] { member_waiting_calls(app, 1100); });
        figure("held messages with the page away", [&] { held_messages_with_page_away(app, 150); });
        figure("member's SELECT 1 round trip", [&] { select_one_round_trip(app); });
        figure("header flood", [&] { header_flood(app, 900); });
        figure("members' messages", [&] { member_messages(app, 32); });
        figure("answers under slow callers", [&] { answers_under_slow_callers(app, 1100); });
        for (int callers : { 160, 600 })
            figure("answers beside idle heads", [&] { answers_beside_callers_without_credential(app, callers, false); });
        figure("answers beside drippers", [&] { answers_beside_callers_without_credential(app, 48, true); });
    }) && whole;
    return whole ? 0 : 1;
}
