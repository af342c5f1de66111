#pragma once

#include <chrono>
#include <string>

namespace velmora {

/// Asks the PostgreSQL server at `host`:`port` whether it speaks TLS, with the same request
/// its client sends before every connection. True only when the server plainly answers no;
/// an unreachable server, a silent one or one that says yes gives false.
bool postgres_server_declines_tls(std::string const& host, std::string const& port,
    std::chrono::steady_clock::time_point deadline);

} // namespace velmora
