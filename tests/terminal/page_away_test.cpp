// A page that is away while a terminal prints fast, or members send large messages: what waits
// for it stays within the page host's bytes, the oldest output and then the oldest events giving
// way; when the page comes back it is told, gets every answer to its calls and the newest
// output without a gap.
#include "base/base64.h"
#include "bridge/raw_http.h"
#include "desktop/app.h"
#include "desktop/assets/asset_table.h"
#include "desktop/page_host/page_host_backend.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "lib/core_hooks.h"
#include "runner/member_credential.h"
#include "runner/member_run.h"
#include "support/files_and_programs.h"
#include "support/patience.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace velmora {
namespace {

using testing::eventually;

// The real core on the page host, with what waits for the page bounded at `limits`.
class PageHostCore {
public:
    explicit PageHostCore(desktop::PageQueue::Limits limits, Json members = Json::array())
    {
        std::filesystem::create_directories(project());
        std::filesystem::create_directories(m_root.path() / "data");
        std::filesystem::create_directories(m_root.path() / "home");
        ::setenv("VELMORA_DATA_DIR", (m_root.path() / "data").c_str(), 1);
        ::setenv("HOME", (m_root.path() / "home").c_str(), 1);
        ::setenv("SHELL", "/bin/sh", 1);
        ::setenv("VELMORA_PAGE_ADDRESS_FILE", (m_root.path() / "address").c_str(), 1);
        std::ofstream(m_root.path() / "data" / "config.json")
            << Json { { "teams", { { { "id", "t" }, { "cwd", project().string() }, { "max_hops", 1 }, { "agents", members } } } } }.dump();
        auto hooks = core_hooks();
        desktop::Builder builder;
        builder.command_handler(hooks.commands).setup(hooks.setup).on_run_event(hooks.run_events);
        auto built = builder.build(desktop::testing::TestApp::default_context(),
            std::make_unique<desktop::PageHostBackend>(m_assets, limits));
        if (!built.ok())
            throw std::runtime_error(built.error().message);
        m_app.emplace(std::move(built).value());
        m_loop = std::thread([this] { desktop::run(*m_app); });
        std::smatch match;
        std::regex const address(R"(http://127\.0\.0\.1:(\d+)/#token=(\w+))");
        std::string text;
        if (!eventually([&] {
                text.clear();
                std::ifstream(m_root.path() / "address") >> text;
                return std::regex_search(text, match, address);
            }))
            throw std::runtime_error("the page host wrote no address");
        m_port = static_cast<uint16_t>(std::stoi(match[1]));
        m_token = match[2];
    }
    ~PageHostCore()
    {
        m_app->exit(0);
        m_loop.join();
        ::unsetenv("VELMORA_PAGE_ADDRESS_FILE");
    }

    std::filesystem::path project() const { return m_root.path() / "project"; }
    std::shared_ptr<AppState> state() { return m_app->try_state<AppState>(); }

    std::string head(std::string_view path, size_t body_bytes) const
    {
        auto host = "127.0.0.1:" + std::to_string(m_port);
        return std::string("POST ") + std::string(path) + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host
            + "\r\nX-Velmora-Token: " + m_token + "\r\nContent-Type: text/plain\r\nContent-Length: "
            + std::to_string(body_bytes) + "\r\n\r\n";
    }

    /// Sends a command as the page does; its answer goes to the page's stream.
    void call(uint64_t id, std::string const& command, Json const& args)
    {
        std::string body = Json { { "id", id }, { "cmd", command }, { "args", args } }.dump();
        auto reply = velmora::testing::raw_exchange(m_port, head("/__velmora/call", body.size()) + body);
        ASSERT_EQ(reply.status, 202) << reply.body;
    }

    uint16_t port() const { return m_port; }

private:
    velmora::testing::ScratchDir m_root;
    desktop::AssetTable m_assets { {}, {} };
    std::optional<desktop::App> m_app;
    std::thread m_loop;
    uint16_t m_port { 0 };
    std::string m_token;
};

// The page's stream, read a line at a time.
class PageStreamReader {
public:
    explicit PageStreamReader(PageHostCore const& host)
        : m_connection(host.port(), int(std::chrono::duration_cast<std::chrono::seconds>(velmora::testing::patience).count()))
    {
        m_connection.send(host.head("/__velmora/stream", 2) + "{}");
        if (!next_line_raw(true).starts_with("HTTP/1.1 200") || next() != Json { { "stream", "open" } })
            throw std::runtime_error("the page's stream did not open");
        m_bytes = 0;
    }

    /// The next message the page gets; keep-alive blank lines are skipped.
    Json next()
    {
        for (;;) {
            auto line = next_line_raw(false);
            if (!line.empty())
                return Json::parse(line);
        }
    }

    size_t bytes_read() const { return m_bytes; }

private:
    std::string next_line_raw(bool head)
    {
        std::string_view end = head ? "\r\n\r\n" : "\n";
        for (;;) {
            auto found = m_buffer.find(end);
            if (found != std::string::npos) {
                std::string line = m_buffer.substr(0, found);
                m_buffer.erase(0, found + end.size());
                m_bytes += head ? 0 : line.size();
                return line;
            }
            char bytes[65536];
            ssize_t got = ::recv(m_connection.fd(), bytes, sizeof bytes, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw std::runtime_error("the page's stream ended");
            m_buffer.append(bytes, size_t(got));
        }
    }

    velmora::testing::RawConnection m_connection;
    std::string m_buffer;
    size_t m_bytes { 0 };
};

TEST(PageAway, ATerminalFloodKeepsWhatWaitsWithinTheBytesAndThePageGetsEveryAnswerAndTheNewestOutput)
{
    constexpr size_t bound = size_t(2) << 20;
    PageHostCore host({ .bytes = bound, .messages = 100'000 });
    uint64_t next_id = 1;
    host.call(next_id++, "term_open", { { "team", "t" }, { "cols", 80 }, { "rows", 24 } });
    std::string id;
    ASSERT_TRUE(eventually([&] {
        auto state = host.state(); // none until start-up has run
        if (!state)
            return false;
        for (auto const& [open, session] : *state->terminal_sessions.lock())
            id = open;
        return !id.empty();
    }));
    // About 4.5 MB of output, twice the bound in events and more; then a line typed as
    // "FLOOD-$((6*7))" that only the shell's output spells "FLOOD-42".
    auto flag = host.project() / "flooded";
    host.call(next_id++, "term_write",
        { { "id", id }, { "data", "seq 1 600000; touch '" + flag.string() + "'; echo FLOOD-$((6*7))\n" } });
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(flag); }));
    for (int more = 0; more < 20; ++more)
        host.call(next_id++, "term_list", { { "team", "t" } });

    PageStreamReader page(host);
    auto first = page.next();
    EXPECT_EQ(first, (Json { { "event", "output_dropped" }, { "payload", { { "term", { id } } } } }));
    std::set<uint64_t> answered;
    std::string output;
    std::optional<uint64_t> first_start;
    uint64_t end = 0;
    while (output.find("FLOOD-42") == std::string::npos || answered.size() < next_id - 1) {
        auto message = page.next();
        if (message.contains("id")) {
            EXPECT_EQ(message["ok"], true) << message.dump();
            answered.insert(message["id"].get<uint64_t>());
            continue;
        }
        ASSERT_EQ(message["event"], "term") << message.dump();
        auto bytes = decode_base64(message["payload"]["data"].get<std::string>());
        ASSERT_TRUE(bytes.ok());
        uint64_t chunk_end = message["payload"]["end"];
        // Only the oldest output went: from the first chunk on, nothing is missing.
        if (first_start)
            EXPECT_EQ(chunk_end - bytes->size(), end);
        else
            first_start = chunk_end - bytes->size();
        end = chunk_end;
        output += *bytes;
    }
    EXPECT_EQ(answered.size(), next_id - 1);
    EXPECT_GT(*first_start, bound / 2) << "the oldest output gives way";
    // What waited is what the page got, less what came after it was back: one gathered chunk.
    EXPECT_LE(page.bytes_read(), bound + (size_t(128) << 10));
    EXPECT_NE(output.find("599999\r\n600000\r\n"), std::string::npos);
}

// Members' messages held past the project's hops, each of 256 KiB, while the page is away: only
// the newest events wait, the page is told first that events went (it then reads its state
// again), and every answer to its calls still arrives.
TEST(PageAway, HeldMemberMessagesKeepWhatWaitsWithinTheBytesAndThePageGetsEveryAnswer)
{
    constexpr size_t bound = size_t(2) << 20;
    PageHostCore host({ .bytes = bound, .messages = 100'000 },
        Json::array({ Json { { "id", "m" }, { "name", "m" } }, Json { { "id", "n" }, { "name", "n" } } }));
    uint64_t next_id = 1;
    host.call(next_id++, "get_state", Json::object());
    ASSERT_TRUE(eventually([&] { return host.state() != nullptr; }));
    auto state = host.state();
    // The sender's turn came from a teammate, so its own messages pass the project's one hop.
    (*state->member_runs.lock())[member_key("t", "m")].hop = 1;
    auto port = *state->bridge_port.lock();
    std::string const text(size_t(256) << 10, 'x');
    for (int message = 0; message < 24; ++message) {
        Json fields { { "token", current_member_credential(*state->config.lock(), state->bridge_token, "t", "m") }, { "team", "t" }, { "agent", "m" },
            { "to", "n" }, { "text", text } };
        auto reply = velmora::testing::raw_exchange(port, velmora::testing::member_request("POST", "/send", fields.dump()));
        ASSERT_EQ(Json::parse(reply.body)["ok"], true) << reply.body;
        host.call(next_id++, "term_list", { { "team", "t" } });
    }

    PageStreamReader page(host);
    EXPECT_EQ(page.next(), (Json { { "event", "events_dropped" }, { "payload", Json::object() } }));
    std::set<uint64_t> answered;
    size_t held = 0;
    while (answered.size() < next_id - 1) {
        auto message = page.next();
        if (message.contains("id")) {
            answered.insert(message["id"].get<uint64_t>());
            continue;
        }
        held += message["event"] == "event" && message["payload"]["kind"] == "held";
    }
    EXPECT_GE(held, 1u) << "the newest held messages wait for the page";
    EXPECT_LT(held, 24u) << "the oldest gave way";
    EXPECT_LE(page.bytes_read(), bound + (size_t(128) << 10));
}

} // namespace
} // namespace velmora
