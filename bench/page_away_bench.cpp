// What a terminal that prints fast costs the desktop while the page is away, and how its output
// reaches a page that reads, each figure beside its anchor from the same run:
//   - the desktop's peak rise (VmHWM after "5" is written to /proc/<pid>/clear_refs, less VmRSS
//     just before) while a terminal prints 512 MiB with no page reading, beside the 128 MiB
//     bound;
//   - the "term" events and their mean size per MiB of 64 MiB of output read by a page, beside
//     one event per read of the same output on a bare pseudo-terminal (what each read cost the
//     page when every read was an event);
//   - a keystroke's echo as the page sees it (median of 50: `term_write` of one letter sent as
//     the page sends it, to the "term" event that carries it back), beside the same letter
//     written to a bare pseudo-terminal running the same shell and its echo read back.
// Usage: page_away_bench [path of the velmora binary]. The application runs without a display
// (its page host).

#include "peak_rise.h"
#include "base/base64.h"
#include "base/fs.h"
#include "base/json.h"
#include "terminal/pseudo_terminal.h"
#include "tools/child_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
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

constexpr size_t flood_mib = 512;
constexpr size_t read_mib = 64;

UniqueFd connect_loopback(int port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the page host");
    return fd;
}

void send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            throw std::runtime_error("the page host took no more");
        bytes.remove_prefix(size_t(sent));
    }
}

/// The real application without a display, one project in a folder of its own.
class Application {
public:
    explicit Application(std::string const& binary)
    {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "data");
        std::filesystem::create_directories(project());
        std::ofstream(m_root / "data" / "config.json")
            << Json { { "teams", { { { "id", "t" }, { "name", "t" }, { "cwd", project().string() } } } } }.dump();
        auto address_file = m_root / "page-address";
        SpawnOptions options;
        options.program = binary;
        options.set_env("VELMORA_DATA_DIR", (m_root / "data").string());
        options.set_env("VELMORA_PAGE_ADDRESS_FILE", address_file.string());
        options.set_env("HOME", m_root.string());
        options.set_env("SHELL", "/bin/sh");
        options.unset_env("DISPLAY");
        options.unset_env("WAYLAND_DISPLAY");
        options.unset_env("VELMORA_HEADLESS");
        options.stderr_mode = Stdio::Null;
        auto child = spawn(options);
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
        m_port = std::stoi(match[1]);
        m_token = match[2];
    }

    ~Application()
    {
        m_stream.reset();
        if (m_child)
            (void)m_child->terminate_and_wait(seconds(10));
        std::filesystem::remove_all(m_root);
    }

    pid_t pid() const { return m_child->pid(); }
    std::filesystem::path project() const { return m_root / "project"; }

    /// Sends a command as the page does; its answer goes to the page's stream.
    uint64_t call(std::string const& command, Json const& args)
    {
        auto id = m_next_id++;
        auto body = Json { { "id", id }, { "cmd", command }, { "args", args } }.dump();
        auto fd = connect_loopback(m_port);
        send_all(fd.get(), head("/__velmora/call", body.size()) + body);
        char reply[512];
        (void)::recv(fd.get(), reply, sizeof reply, 0);
        return id;
    }

    void open_stream()
    {
        m_stream.emplace(connect_loopback(m_port));
        m_read.clear();
        send_all(m_stream->get(), head("/__velmora/stream", 2) + "{}");
        auto head_end = std::string::npos;
        while ((head_end = m_read.find("\r\n\r\n")) == std::string::npos)
            receive();
        m_read.erase(0, head_end + 4);
    }

    /// The page goes away: its stream is closed.
    void close_stream() { m_stream.reset(); }

    /// The next message on the page's stream (keep-alive blank lines skipped).
    Json next()
    {
        for (;;) {
            auto end = m_read.find('\n');
            if (end == std::string::npos) {
                receive();
                continue;
            }
            auto line = m_read.substr(0, end);
            m_read.erase(0, end + 1);
            if (!line.empty())
                return Json::parse(line);
        }
    }

private:
    std::string head(std::string_view path, size_t body_bytes) const
    {
        auto host = "127.0.0.1:" + std::to_string(m_port);
        return "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host
            + "\r\nX-Velmora-Token: " + m_token + "\r\nContent-Type: text/plain\r\nContent-Length: "
            + std::to_string(body_bytes) + "\r\n\r\n";
    }

    void receive()
    {
        char buffer[1 << 16];
        auto got = ::recv(m_stream->get(), buffer, sizeof buffer, 0);
        if (got <= 0)
            throw std::runtime_error("the page's stream ended");
        m_read.append(buffer, size_t(got));
    }

    std::filesystem::path m_root { std::filesystem::temp_directory_path() / ("velmora-page-away-bench-" + std::to_string(::getpid())) };
    std::optional<Child> m_child;
    int m_port { 0 };
    std::string m_token;
    std::optional<UniqueFd> m_stream;
    std::string m_read;
    uint64_t m_next_id { 1 };
};

// Prints `mib` MiB of "x", then a line that only the shell's output spells "END-42".
std::string flood_command(size_t mib, std::filesystem::path const& flag)
{
    return "head -c " + std::to_string(mib << 20) + " /dev/zero | tr '\\0' x; touch '" + flag.string() + "'; echo END-$((6*7))\n";
}

// The anchor: the same output read from a bare pseudo-terminal, one read at a time as the
// terminal's reader reads it; every read was one event before output was gathered.
size_t bare_reads(size_t mib)
{
    auto pty = open_pseudo_terminal(80, 24);
    if (!pty.ok())
        throw std::runtime_error(pty.error().message);
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = { "-c", "head -c " + std::to_string(mib << 20) + " /dev/zero | tr '\\0' x" };
    options.controlling_terminal = pty->terminal.get();
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(child.error().message);
    pty->terminal.reset();
    size_t reads = 0;
    char buffer[8192];
    while (::read(pty->controlling.get(), buffer, sizeof buffer) > 0)
        ++reads;
    (void)child->wait();
    return reads;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int keystrokes = 50;
// A typist's pace: each letter comes well after the echo of the one before.
constexpr auto between_keystrokes = milliseconds(30);

// The anchor: a letter written to a bare pseudo-terminal running the same shell, and its echo
// read back from it, in milliseconds.
std::vector<double> bare_echoes()
{
    auto pty = open_pseudo_terminal(80, 24);
    if (!pty.ok())
        throw std::runtime_error(pty.error().message);
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = { "-i" };
    options.controlling_terminal = pty->terminal.get();
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(child.error().message);
    pty->terminal.reset();
    int fd = pty->controlling.get();
    char buffer[8192];
    // The shell's first prompt.
    (void)::read(fd, buffer, sizeof buffer);
    std::vector<double> echoes;
    for (int i = 0; i < keystrokes; ++i) {
        std::this_thread::sleep_for(between_keystrokes);
        char letter = char('a' + i % 26);
        auto start = Clock::now();
        if (::write(fd, &letter, 1) != 1)
            throw std::runtime_error("the bare terminal took no keystroke");
        for (;;) {
            auto got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                throw std::runtime_error("the bare terminal ended");
            if (std::string_view(buffer, size_t(got)).find(letter) != std::string_view::npos)
                break;
        }
        echoes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    (void)::write(fd, "\x15" "exit\n", 6);
    (void)child->terminate_and_wait(seconds(5));
    return echoes;
}

// A keystroke as the page sends it, to the "term" event that carries its echo back.
std::vector<double> page_echoes(Application& app, std::string const& id)
{
    std::vector<double> echoes;
    for (int i = 0; i < keystrokes; ++i) {
        std::this_thread::sleep_for(between_keystrokes);
        std::string letter(1, char('a' + i % 26));
        auto start = Clock::now();
        app.call("term_write", { { "id", id }, { "data", letter } });
        for (bool echoed = false; !echoed;) {
            auto message = app.next();
            if (message.value("event", "") != "term" || message["payload"]["id"] != id)
                continue;
            auto data = decode_base64(message["payload"]["data"].get<std::string>());
            echoed = data.ok() && data->find(letter) != std::string::npos;
        }
        echoes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    app.call("term_write", { { "id", id }, { "data", "\x15" } });
    return echoes;
}

void print_row(std::string const& figure, std::string const& value, std::string const& anchor)
{
    std::printf("| %-58s | %-22s | %s\n", figure.c_str(), value.c_str(), anchor.c_str());
    std::fflush(stdout);
}

std::string number(double value, char const* unit)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

void run(std::string const& binary)
{
    Application app(binary);
    app.open_stream();
    auto opened = app.call("term_open", { { "team", "t" }, { "cols", 80 }, { "rows", 24 } });
    std::string id;
    while (id.empty()) {
        auto message = app.next();
        if (message.value("id", uint64_t(0)) == opened)
            id = message["value"]["id"];
    }
    // The shell's first prompt, then keystrokes at a typist's pace.
    for (bool prompted = false; !prompted;)
        prompted = app.next().value("event", "") == "term";
    char two_places[32];
    std::snprintf(two_places, sizeof two_places, "%.2f ms", median(page_echoes(app, id)));
    std::string echo_figure = two_places;
    std::snprintf(two_places, sizeof two_places, "%.2f ms", median(bare_echoes()));
    print_row("a keystroke's echo on the page, median of " + std::to_string(keystrokes), echo_figure,
        "bare pseudo-terminal: " + std::string(two_places) + " (within 2 ms of it)");

    // The page goes away while the terminal prints.
    app.close_stream();
    auto flag = app.project() / "flooded";
    PeakRise peak(app.pid());
    auto start = Clock::now();
    app.call("term_write", { { "id", id }, { "data", flood_command(flood_mib, flag) } });
    while (!std::filesystem::exists(flag))
        std::this_thread::sleep_for(milliseconds(20));
    std::this_thread::sleep_for(milliseconds(200)); // the last gathered output reaches the queue
    double seconds_taken = std::chrono::duration<double>(Clock::now() - start).count();
    print_row(std::to_string(flood_mib) + " MiB printed with the page away, the desktop's rise", number(peak.mib(), "MiB"),
        "bound 128 MiB (" + number(seconds_taken, "s") + ")");

    // The page comes back: what waited is read, then the page reads a terminal printing.
    app.open_stream();
    std::filesystem::remove(flag);
    app.call("term_write", { { "id", id }, { "data", flood_command(read_mib, flag) } });
    size_t events = 0;
    size_t event_bytes = 0;
    std::string tail;
    bool counting = false;
    for (;;) {
        auto message = app.next();
        if (message.value("event", "") != "term")
            continue;
        auto data = decode_base64(message["payload"]["data"].get<std::string>());
        if (!data.ok())
            throw std::runtime_error("a term event that is not base64");
        tail = (tail + *data).substr(tail.size() + data->size() > 64 ? tail.size() + data->size() - 64 : 0);
        // Counted from the first "x" of the new output on.
        counting = counting || data->find('x') != std::string::npos;
        if (counting) {
            ++events;
            event_bytes += data->size();
        }
        if (tail.find("END-42") != std::string::npos)
            break;
    }
    auto reads = bare_reads(read_mib);
    double output_mib = double(event_bytes) / double(1 << 20);
    print_row("term events per MiB of " + std::to_string(read_mib) + " MiB read by a page", number(double(events) / output_mib, ""),
        "one per read: " + number(double(reads) / double(read_mib), ""));
    print_row("mean output bytes per term event", number(double(event_bytes) / double(events) / 1024.0, "KiB"),
        "one per read: " + number(double(read_mib << 20) / double(reads) / 1024.0, "KiB"));
}

} // namespace
} // namespace velmora

int main(int argc, char** argv)
{
    try {
        velmora::run(argc > 1 ? argv[1] : VELMORA_BINARY_PATH);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "page_away_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
