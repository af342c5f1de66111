#include "mcp_stdio/bridge_call.h"

#include "base/bounded_json.h"
#include "base/fs.h"
#include "base/member_credential_field.h"
#include "base/result.h"
#include "base/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

// A reply larger than this is no bridge reply; the cap keeps a stray listener on the port from
// filling memory.
constexpr size_t max_reply_bytes = 64u << 20;

std::string env_or_empty(char const* name)
{
    return env_text(name).value_or("");
}

Error os_failure(int error_number)
{
    return make_error(os_error_text(error_number) + " (os error " + std::to_string(error_number) + ")");
}

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(Socket const&) = delete;
    Socket& operator=(Socket const&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

Result<uint16_t> parse_port(std::string_view text)
{
    // Digits only: the port is written by the member launch, never with a sign.
    auto port = text.starts_with('+') ? std::nullopt : parse_unsigned(text);
    if (!port || *port > UINT16_MAX)
        return make_error("invalid socket address");
    return static_cast<uint16_t>(*port);
}

// Reads until the bridge closes. A bridge that closes on a request it did not read whole resets
// the connection after its answer: the answer read before the reset is the reply.
Result<std::string> read_reply(int socket)
{
    std::string reply;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ECONNRESET && !reply.empty())
                break;
            return os_failure(errno);
        }
        if (got == 0)
            break;
        if (reply.size() + static_cast<size_t>(got) > max_reply_bytes)
            return make_error("reply too large");
        reply.append(buffer, static_cast<size_t>(got));
    }
    if (!is_valid_utf8(reply))
        return make_error("stream did not contain valid UTF-8");
    return reply;
}

Result<std::string> exchange(std::string_view port_text, std::string_view request)
{
    auto port = TRY(parse_port(port_text));
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        return os_failure(errno);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (::connect(socket.fd(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) {
        if (errno != EINTR)
            return os_failure(errno);
    }
    // The bridge may answer before it has read the whole request (a body past its route's bound)
    // and close; the send then fails, but the answer stands on the socket and is what the member
    // must read. A failed send is told only when no answer came.
    int send_error = 0;
    while (!request.empty()) {
        // MSG_NOSIGNAL: a bridge that went away must give an error text, not kill the server.
        ssize_t sent = ::send(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            send_error = errno;
            break;
        }
        request.remove_prefix(static_cast<size_t>(sent));
    }
    auto reply = read_reply(socket.fd());
    if (send_error != 0 && (!reply || reply->empty()))
        return os_failure(send_error);
    return reply;
}

} // namespace

BridgeAnswer read_bridge_reply(std::string_view reply)
{
    auto separator = reply.find("\r\n\r\n");
    auto body = separator == std::string_view::npos ? std::string_view {} : reply.substr(separator + 4);
    auto json = parse_peer_json(body).value_or(nullptr);
    BridgeAnswer answer { false, "no reply" };
    if (!json.is_object())
        return answer;
    if (auto ok = json.find("ok"); ok != json.end() && ok->is_boolean())
        answer.ok = ok->get<bool>();
    if (auto text = json.find("text"); text != json.end() && text->is_string())
        answer.text = text->get<std::string>();
    return answer;
}

BridgeAnswer bridge_call(std::string_view path, Json body)
{
    MemberCredentialField member { env_or_empty("VELMORA_TEAM"), env_or_empty("VELMORA_AGENT"), env_or_empty("VELMORA_TOKEN") };
    body["token"] = member.credential;
    body["team"] = member.team;
    body["agent"] = member.agent;
    auto payload = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The credential goes in the head as well: the bridge reads a member's body before those of
    // callers that show none, however many of them wait.
    auto field = write_member_credential_field(member);

    std::string request;
    request.reserve(payload.size() + field.size() + 160);
    request += "POST ";
    request += path;
    request += " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    request += member_credential_field;
    request += ": ";
    request += field;
    request += "\r\nContent-Type: application/json\r\nContent-Length: ";
    request += std::to_string(payload.size());
    request += "\r\n\r\n";
    request += payload;

    auto reply = exchange(env_or_empty("VELMORA_PORT"), request);
    if (!reply)
        return { false, "ติดต่อแอป Velmora ไม่ได้: " + reply.error().message };
    return read_bridge_reply(*reply);
}

} // namespace velmora
