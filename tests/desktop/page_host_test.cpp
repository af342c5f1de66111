// The page host judges a request from its head: a caller without the page's Host, origin or
// token is answered before any byte of its body is read, whatever length it announces.
#include "bridge/raw_http.h"
#include "db/check_peak.h"
#include "desktop/app.h"
#include "desktop/assets/asset_table.h"
#include "desktop/page_host/page_host_backend.h"
#include "desktop/testing/test_app.h"
#include "support/patience.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>
#include <vector>

namespace velmora::desktop {
namespace {

// The page host with an empty page, on a thread that plays the main thread.
class PageHostApp {
public:
    PageHostApp()
    {
        auto folder = std::filesystem::temp_directory_path() / ("velmora-page-host-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        m_address_file = folder / "address";
        std::filesystem::remove(m_address_file);
        ::setenv("VELMORA_PAGE_ADDRESS_FILE", m_address_file.c_str(), 1);
        Builder builder;
        auto built = builder.build(testing::TestApp::default_context(), std::make_unique<PageHostBackend>(m_assets));
        if (!built.ok())
            throw std::runtime_error(built.error().message);
        m_app.emplace(std::move(built).value());
        m_loop = std::thread([this] { run(*m_app); });
        std::smatch match;
        std::regex const address(R"(http://127\.0\.0\.1:(\d+)/#token=)");
        std::string text;
        if (!velmora::testing::eventually([&] {
                text.clear();
                std::ifstream(m_address_file) >> text;
                return std::regex_search(text, match, address);
            }))
            throw std::runtime_error("the page host wrote no address");
        m_port = static_cast<uint16_t>(std::stoi(match[1]));
        m_token = text.substr(text.find("#token=") + 7);
    }
    ~PageHostApp()
    {
        m_app->exit(0);
        m_loop.join();
        ::unsetenv("VELMORA_PAGE_ADDRESS_FILE");
    }

    uint16_t port() const { return m_port; }

    /// A request of the page's own on its channel, with `body`.
    std::string page_request(std::string_view path, std::string_view body) const
    {
        std::string const own = "127.0.0.1:" + std::to_string(m_port);
        return "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + own + "\r\nOrigin: http://" + own
            + "\r\nX-Velmora-Token: " + m_token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
            + std::string(body);
    }

private:
    AssetTable m_assets { {}, {} };
    std::filesystem::path m_address_file;
    std::optional<App> m_app;
    std::thread m_loop;
    uint16_t m_port { 0 };
    std::string m_token;
};

// Reads the stream until a line holds `text`; false when the stream ends first.
bool stream_shows(velmora::testing::RawConnection& stream, std::string& seen, std::string_view text)
{
    char buffer[65536];
    while (seen.find(text) == std::string::npos) {
        ssize_t got = ::recv(stream.fd(), buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        seen.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

TEST(PageHost, AChannelCallWithoutThePagesHostOriginOrTokenIsRefusedBeforeItsBodyIsRead)
{
    PageHostApp host;
    std::string const own = "127.0.0.1:" + std::to_string(host.port());
    struct Case {
        char const* name;
        std::string fields;
        int status;
        std::string text;
    };
    std::vector<Case> const cases {
        { "no origin", "Host: " + own + "\r\n", 403, "wrong origin" },
        { "the page's origin, no token", "Host: " + own + "\r\nOrigin: http://" + own + "\r\n", 403, "wrong token" },
        { "the page's origin, a wrong token",
            "Host: " + own + "\r\nOrigin: http://" + own + "\r\nX-Velmora-Token: 00000000000000000000000000000000\r\n", 403,
            "wrong token" },
        { "another host", "Host: rebound.example:" + std::to_string(host.port()) + "\r\nOrigin: http://rebound.example\r\n", 421,
            "wrong host" },
    };
    std::string const piece(size_t(64) << 10, 'x');
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::testing::CheckPeak peak;
        std::vector<std::future<velmora::testing::RawReply>> callers;
        for (int i = 0; i < 4; ++i) {
            callers.push_back(std::async(std::launch::async, [&] {
                velmora::testing::RawConnection connection(host.port());
                connection.send("POST /__velmora/call HTTP/1.1\r\n" + c.fields
                    + "Content-Type: text/plain\r\nContent-Length: 200000000\r\n\r\n");
                // Answered before a byte of the body is sent; what is sent after is dropped.
                auto reply = connection.read_reply();
                for (size_t sent = 0; sent < (size_t(32) << 20) && connection.send(piece); sent += piece.size()) { }
                return reply;
            }));
        }
        for (auto& caller : callers) {
            auto reply = caller.get();
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(reply.body, c.text);
            EXPECT_EQ(reply.headers["connection"], "close");
        }
        EXPECT_LT(peak.rise_mib(), 16);
    }
}

// The page's stream lasts as long as the page, and holds no room for bodies meanwhile: the
// largest call the page sends, an attachment of 40 MiB as base64, is read beside it and
// answered on it, and so is the next call.
// The page's call that saves an attachment whose base64 text is `data`.
std::string attachment_call(int id, std::string const& data)
{
    return Json { { "id", id }, { "cmd", "save_attachment" }, { "args", { { "team", "t1" }, { "name", "big.bin" }, { "data", data } } } }
        .dump();
}

// The base64 text of an attachment of `mib` MiB, as the page sends it.
std::string attachment_data(size_t mib)
{
    return std::string(((mib << 20) + 2) / 3 * 4, 'A');
}

// Opens the page's stream on `stream`; whether it said it is open.
bool open_stream(PageHostApp const& host, velmora::testing::RawConnection& stream, std::string& seen)
{
    stream.send(host.page_request("/__velmora/stream", "{}"));
    return stream_shows(stream, seen, "{\"stream\":\"open\"}");
}

TEST(PageHost, TheLargestCallIsReadBesideAnOpenStream)
{
    PageHostApp host;
    velmora::testing::RawConnection stream(host.port(), 120);
    std::string seen;
    ASSERT_TRUE(open_stream(host, stream, seen));

    // Written whole before the connection opens, as a page has its call ready.
    auto const call = host.page_request("/__velmora/call", attachment_call(7, attachment_data(40)));
    velmora::testing::RawConnection caller(host.port(), 120);
    caller.send(call);
    EXPECT_EQ(caller.read_reply().status, 202);
    EXPECT_TRUE(stream_shows(stream, seen, "\"id\":7"));

    auto const next = velmora::testing::raw_exchange(host.port(), host.page_request("/__velmora/call", R"({"id":8,"cmd":"get_state"})"));
    EXPECT_EQ(next.status, 202);
    EXPECT_TRUE(stream_shows(stream, seen, "\"id\":8"));
}

// The owner's calls are few and the page's own: eight of the largest at once (two tabs, or a
// script) each wait their turn for room and are read and answered, none turned away unread.
TEST(PageHost, TheOwnersLargestCallsSideBySideAreEachReadAndAnswered)
{
    PageHostApp host;
    velmora::testing::RawConnection stream(host.port(), 600);
    std::string seen;
    ASSERT_TRUE(open_stream(host, stream, seen));

    auto const data = attachment_data(30);
    std::vector<std::future<velmora::testing::RawReply>> callers;
    for (int id = 1; id <= 8; ++id) {
        callers.push_back(std::async(std::launch::async, [&host, &data, id] {
            // Written whole before the connection opens, as a page has its call ready.
            auto const call = host.page_request("/__velmora/call", attachment_call(id, data));
            velmora::testing::RawConnection caller(host.port(), 600);
            caller.send(call);
            return caller.read_reply();
        }));
    }
    for (auto& caller : callers)
        EXPECT_EQ(caller.get().status, 202);
    for (int id = 1; id <= 8; ++id)
        EXPECT_TRUE(stream_shows(stream, seen, "\"id\":" + std::to_string(id) + ",")) << id;
}

} // namespace
} // namespace velmora::desktop
