/*
 * Tests bridge_call, which sends a tool's JSON body to the bridge over loopback and reads back ok
 * and text, against a OneShotPeer that plays the bridge. The peer binds a free loopback port and
 * then, on a background task, accepts one connection, reads until the body reaches its
 * Content-Length, writes a canned reply and closes. set_identity writes the port, token, project
 * and member into the environment, so each case calls it after its peer exists and before
 * bridge_call. The cases check the exact request bytes, how the reply is read, and the text given
 * when no connection can be made.
 */
#include "mcp_stdio/bridge_call.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

// A loopback peer on port 0 that takes one request, answers `reply` byte for byte and closes.
class OneShotPeer {
public:
    // The socket is bound and listening before the constructor returns, so port() is valid at
    // once. serve then runs on its own thread, and the future holds the request text it read.
    explicit OneShotPeer(std::string reply)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // sin_port is left at zero, so the kernel picks a free port, which getsockname reads back
        // below.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_socket, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The reply is moved into the lambda so that serve owns its copy on the other thread.
        // m_socket is already set by this point, as serve needs it.
        m_request = std::async(std::launch::async, [this, reply = std::move(reply)] { return serve(reply); });
    }
    // After this body runs, m_request is destroyed. The destructor of a future from std::async
    // waits for serve, so the thread never outlives the object.
    ~OneShotPeer() { ::close(m_socket); }

    uint16_t port() const { return m_port; }
    // Blocks until the exchange is over. It can be called only once, because get consumes the
    // future.
    std::string request() { return m_request.get(); }

private:
    std::string serve(std::string const& reply)
    {
        int connection = ::accept(m_socket, nullptr, nullptr);
        std::string request;
        char buffer[4096];
        for (;;) {
            // Reading stops once the head is complete and the body after it is at least
            // Content-Length long. For example, if the blank line starts at offset 150, the body
            // starts at 154, and a 70-byte body needs 224 bytes in all.
            auto end = request.find("\r\n\r\n");
            if (end != std::string::npos) {
                auto length_at = request.find("Content-Length: ");
                // The number starts 16 characters on, right after "Content-Length: ", and stoul
                // stops at the \r that follows it.
                auto length = std::stoul(request.substr(length_at + 16));
                if (request.size() >= end + 4 + length)
                    break;
            }
            // Zero (the client closed) or an error ends reading with whatever has arrived.
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
        }
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(connection);
        return request;
    }

    int m_socket { -1 };
    uint16_t m_port { 0 };
    std::future<std::string> m_request;
};

// The last argument, 1, overwrites any earlier value, so cases differ only in the port. The member
// name is multi-byte UTF-8.
void set_identity(std::string const& port)
{
    ::setenv("VELMORA_PORT", port.c_str(), 1);
    ::setenv("VELMORA_TOKEN", "c0ffee", 1);
    ::setenv("VELMORA_TEAM", "t1", 1);
    ::setenv("VELMORA_AGENT", "ผู้ช่วย", 1);
}

// The identity goes in the body, and in the head as well (the credential, the project and the
// member in hexadecimal), so the bridge knows the member before it reads the body.
TEST(BridgeCall, SendsOneHttp10PostWithTheIdentityAfterTheToolsOwnKeys)
{
    // This reply has no Content-Length, so the body runs to the end of the connection.
    OneShotPeer peer("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n{\"ok\":true,\"text\":\"ส่งแล้ว\"}");
    set_identity(std::to_string(peer.port()));
    auto answer = bridge_call("/send", Json { { "to", "bob" }, { "text", "hi" } });
    // The tool's keys come first in their given order, followed by token, team and agent.
    std::string body = R"({"to":"bob","text":"hi","token":"c0ffee","team":"t1","agent":"ผู้ช่วย"})";
    // Content-Length is the byte size of the body, so each Thai character counts three.
    EXPECT_EQ(peer.request(),
        "POST /send HTTP/1.0\r\nHost: 127.0.0.1\r\n"
        "X-Velmora-Member: 633066666565 7431 e0b89ce0b8b9e0b989e0b88ae0b988e0b8a7e0b8a2\r\n"
        "Content-Type: application/json\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "ส่งแล้ว");
}

TEST(BridgeCall, ReadsOkAndTextFromTheReplyBodyOnlyWhenTheyHaveTheirTypes)
{
    struct Case {
        std::string reply;
        bool ok;
        std::string text;
    };
    // ok is taken only when it is a boolean and text only when it is a string, each on its own. A
    // mistyped or missing text reads as "no reply". A non-2xx status, a head with no blank line,
    // an empty reply or a non-object body also give false with "no reply". A body with broken
    // UTF-8 gives the connection-failure prefix followed by the stream error.
    std::vector<Case> const cases {
        { "HTTP/1.1 200 OK\r\n\r\n{\"text\":\"t\",\"ok\":false}", false, "t" },
        { "HTTP/1.1 200 OK\r\n\r\n{\"ok\":true}", true, "no reply" },
        { "HTTP/1.1 200 OK\r\n\r\n{\"ok\":\"yes\",\"text\":5}", false, "no reply" },
        { "HTTP/1.1 200 OK\r\n\r\n[true,\"t\"]", false, "no reply" },
        { "HTTP/1.1 413 Payload Too Large\r\n\r\n", false, "no reply" },
        { "HTTP/1.1 200 OK\r\n{\"ok\":true,\"text\":\"no blank line\"}", false, "no reply" },
        { "", false, "no reply" },
        { "HTTP/1.1 200 OK\r\n\r\n{\"ok\":true,\"text\":\"\xe0\xb8\"}", false,
            "ติดต่อแอป Velmora ไม่ได้: stream did not contain valid UTF-8" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.reply);
        OneShotPeer peer(c.reply);
        set_identity(std::to_string(peer.port()));
        auto answer = bridge_call("/team", Json::object());
        // Waits for serve before the next case, so a peer's thread never overlaps the next case.
        peer.request();
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.text, c.text);
    }
}

TEST(BridgeCall, AnUnreachableBridgeGivesTheConnectionFailureText)
{
    // A port that was just free: bind, note it, close.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);

    struct Case {
        std::string port;
        std::string text;
    };
    // Only the first port exists, and it was just closed, so connecting is refused. The other
    // three cases cannot form an address: empty, non-numeric, and 65536, which is one past the
    // largest 16-bit port.
    std::vector<Case> const cases {
        { std::to_string(ntohs(address.sin_port)), "ติดต่อแอป Velmora ไม่ได้: Connection refused (os error 111)" },
        { "", "ติดต่อแอป Velmora ไม่ได้: invalid socket address" },
        { "http", "ติดต่อแอป Velmora ไม่ได้: invalid socket address" },
        { "65536", "ติดต่อแอป Velmora ไม่ได้: invalid socket address" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.port);
        set_identity(c.port);
        auto answer = bridge_call("/team", Json::object());
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.text);
    }
}

} // namespace
} // namespace velmora
