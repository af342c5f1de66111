/*
 * Asks a PostgreSQL server whether it refuses TLS by sending the protocol's SSLRequest and reading
 * the one-byte reply. The public function resolves host and port, then tries each address in turn
 * on a non-blocking socket. Every wait uses the caller's one deadline, so the whole probe is
 * bounded, not each address. The first address that answers decides; addresses that fail or stay
 * silent are skipped.
 */
#include "db/sql/postgres_tls_probe.h"

#include "tools/unique_fd.h"

#include <array>
#include <cerrno>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on the socket until the deadline; false on time-out or error.
bool wait_for(int socket, short events, Clock::time_point deadline)
{
    while (true) {
        // The time left is worked out again on each pass, so a poll cut short by a signal cannot
        // stretch the wait past the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry { socket, events, 0 };
        int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return (entry.revents & events) != 0;
        // EINTR retries; any other poll error gives up.
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// The answer byte to an SSLRequest on one address: 'S', 'N', or 0 when there is none.
char ask_address(addrinfo const& address, Clock::time_point deadline)
{
    UniqueFd socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (!socket)
        return 0;
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) != 0) {
        // A non-blocking connect normally fails with EINPROGRESS; the socket turns writable when
        // the connect ends, and SO_ERROR then tells whether it worked.
        if (errno != EINPROGRESS || !wait_for(socket.get(), POLLOUT, deadline))
            return 0;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return 0;
    }
    // Length 8, then the request code 1234 5679.
    constexpr std::array<unsigned char, 8> ssl_request { 0, 0, 0, 8, 0x04, 0xD2, 0x16, 0x2F };
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a partial send counts as failure.
    if (::send(socket.get(), ssl_request.data(), ssl_request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ssl_request.size()))
        return 0;
    if (!wait_for(socket.get(), POLLIN, deadline))
        return 0;
    char answer = 0;
    return ::recv(socket.get(), &answer, 1, 0) == 1 ? answer : 0;
}

} // namespace

bool postgres_server_declines_tls(std::string const& host, std::string const& port, Clock::time_point deadline)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return false;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (addrinfo const* address = found; address; address = address->ai_next) {
        if (char answer = ask_address(*address, deadline); answer != 0)
            return answer == 'N';
    }
    // No address answered: an unreachable or silent server reports false.
    return false;
}

} // namespace velmora
