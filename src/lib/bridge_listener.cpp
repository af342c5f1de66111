/*
 * Opens the bridge's listening socket on the loopback address one system call at a time, turning
 * the first call that fails into an error naming that step with errno's text.
 */
#include "lib/bridge_listener.h"

#include "base/fs.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velmora {
namespace {

// Reads errno when it is called, so call it straight after the failing system call, before
// anything else can change errno.
Error step_failed(char const* step)
{
    return make_error(std::string(step) + ": " + os_error_text(errno));
}

} // namespace

Result<BridgeListener> BridgeListener::bind_loopback()
{
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return step_failed("socket");
    int on = 1;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return step_failed("setsockopt");

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back the chosen one, which
    // ntohs turns from network byte order.
    address.sin_port = 0;
    if (::bind(socket.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
        return step_failed("bind");
    if (::listen(socket.get(), 128) != 0)
        return step_failed("listen");

    sockaddr_in bound {};
    socklen_t length = sizeof bound;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return step_failed("getsockname");
    return BridgeListener(std::move(socket), ntohs(bound.sin_port));
}

} // namespace velmora
