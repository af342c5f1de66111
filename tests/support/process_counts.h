#pragma once

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace velmora::testing {

/// The threads of this process now.
inline size_t threads_of_this_process()
{
    size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

/// The sockets of this process connected to `port` on the server's side: the connections a
/// server of this process holds open on that port.
inline size_t accepted_connections(uint16_t port)
{
    size_t count = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        sockaddr_storage local {};
        sockaddr_storage peer {};
        socklen_t size = sizeof local;
        socklen_t peer_size = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0
            || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 || local.ss_family != AF_INET)
            continue;
        if (ntohs(reinterpret_cast<sockaddr_in const&>(local).sin_port) == port)
            ++count;
    }
    return count;
}

} // namespace velmora::testing
